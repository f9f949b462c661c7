// Checking a game folder against its release and mending it: a release made by the operator tool from
// a sound copy of the folder, served with its content store by a loopback server, and the folder
// damaged in the ways disks, crashes and players damage it.
#include "launcher/update/game_repair.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/download/backoff.h"
#include "common/formats/archive_index.h"
#include "common/formats/release_index.h"
#include "common/trust/digest_stream.h"
#include "common/trust/signature.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "tools/mkpatch/release_index.h"
#include "update/archive_fixture.h"

namespace {

namespace fs = std::filesystem;
using launcher::GameRepair;
using launcher::RepairProgress;
using testing_support::ReadFile;
using testing_support::WriteFile;

// Every resource of a pair as its index and data file give it: size, attributes and bytes, in index
// order. Offsets are left out: a mended pair may lay its data out differently.
std::vector<std::string> Resources(const std::string& dataPath) {
  std::vector<std::string> out;
  const auto index = mkpatch::ReadIndex(dataPath + ".i", mkpatch::kInstalledRecord);
  if (!index) return {"no index"};
  const std::string data = ReadFile(dataPath);
  out.push_back(index->header);
  for (const mkpatch::Record& r : index->records) {
    std::string line = std::to_string(r.size) + " " + std::to_string(r.attr1) + " " +
                       std::to_string(r.attr2) + " " + std::to_string(r.attr3) + " " +
                       std::to_string(r.attr4) + " ";
    line += r.offset == formats::kNoLocalData  ? std::string("none")
            : r.offset + r.size <= data.size() ? data.substr(r.offset, r.size)
                                               : std::string("outside");
    out.push_back(line);
  }
  return out;
}

// The folder as the player sees it: plain files byte for byte, pairs resource by resource. What a
// repair keeps of its downloads for the next one (data/repair) is not part of the game.
std::map<std::string, std::vector<std::string>> Contents(const std::string& dir) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const std::string rel = fs::relative(e.path(), dir).generic_string();
    if (rel.rfind("data/repair/", 0) == 0) continue;
    if (rel.size() > 2 && rel.compare(rel.size() - 2, 2, ".i") == 0) continue;
    if (fs::exists(e.path().string() + ".i")) {
      out[rel] = Resources(e.path().string());
    } else {
      out[rel] = {ReadFile(e.path().string())};
    }
  }
  return out;
}

class GameRepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Failed attempts are tried again at once: a store that is gone fails within the test's time.
    SetBackoffForTesting(1, 5);
    ASSERT_TRUE(server_.running());
    release_ = temp_ / "release/";
    game_ = temp_ / "game/";
    fs::create_directories(release_ + "sub");
    WriteFile(release_ + "readme.txt", "Tarn client 1.0\n");
    WriteFile(release_ + "sub/model.bin", std::string(3000, 'm'));
    update_testing::WriteInstalledPair(release_ + "0.dat", 5);
    update_testing::WriteInstalledPair(release_ + "1.dat", 3);
    std::string error;
    mkpatch::ReleaseStats stats;
    const auto index = mkpatch::BuildReleaseIndex(release_, "1.0", temp_ / "site/store/", &stats, &error);
    ASSERT_TRUE(index) << error;
    index_ = *index;
    Publish(index_);
    for (const auto& e : fs::recursive_directory_iterator(temp_ / "site/store")) {
      if (!e.is_regular_file()) continue;
      const std::string name = e.path().filename().string();
      server_.Serve("/store/" + name.substr(0, 2) + "/" + name, ReadFile(e.path().string()));
    }
    fs::copy(release_, game_, fs::copy_options::recursive);
  }

  void TearDown() override { ResetBackoffForTesting(); }

  void Publish(const std::string& index) { server_.Serve("/release.idx", index); }

  int StoreRequests() const {
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(temp_ / "site/store")) {
      if (!e.is_regular_file()) continue;
      const std::string name = e.path().filename().string();
      n += server_.Requests("/store/" + name.substr(0, 2) + "/" + name);
    }
    return n;
  }

  launcher::ReleaseSource Source(const std::string& index) const {
    return {"1.0", server_.Url("/release.idx"), trust::Sha256Hex(index), server_.Url("/store/")};
  }

  bool Repair(const trust::TrustedKeys& keys = trust::TrustedKeys()) {
    GameRepair repair(game_, Source(index_), keys);
    repair.log = [this](const std::string& line) { log_.push_back(line); };
    repair.stop = [this] { return stop_; };
    const bool ok = repair.Run();
    last_ = repair.progress();
    return ok;
  }

  testing_support::LoopbackServer server_;
  testing_support::TempDir temp_;
  std::string release_;
  std::string game_;
  std::string index_;
  std::vector<std::string> log_;
  RepairProgress last_;
  bool stop_ = false;
};

// Byte b of resource n of a pair of the fixture lies at 100 n + b.
void ChangeByte(const std::string& path, std::uint64_t at) {
  std::string bytes = ReadFile(path);
  bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
  WriteFile(path, bytes);
}

void Cut(const std::string& path, std::uint64_t bytes) {
  fs::resize_file(path, fs::file_size(path) - bytes);
}

TEST_F(GameRepairTest, ASoundFolderFetchesOnlyTheIndexAndChangesNothing) {
  const auto before = Contents(game_);
  const auto sizes = fs::file_size(game_ + "0.dat");
  ASSERT_TRUE(Repair()) << last_.error;
  EXPECT_EQ(server_.Requests("/release.idx"), 1);
  EXPECT_EQ(StoreRequests(), 0);
  EXPECT_EQ(last_.repaired, 0u);
  EXPECT_EQ(last_.filesChecked, last_.filesTotal);
  EXPECT_EQ(last_.bytesChecked, last_.bytesTotal);
  EXPECT_EQ(Contents(game_), before);
  EXPECT_EQ(fs::file_size(game_ + "0.dat"), sizes);
  EXPECT_FALSE(fs::exists(game_ + "temp"));
  EXPECT_FALSE(fs::exists(game_ + "data"));
}

// Each kind of damage, alone: after the repair the folder is the release again, and the store was asked
// for the broken objects only.
TEST_F(GameRepairTest, EachKindOfDamageIsMendedFromItsObjectsAlone) {
  const struct {
    const char* name;
    std::function<void(const std::string& game)> damage;
    int objects;
    std::uint64_t repaired;
  } cases[] = {
      {"a deleted file", [](const std::string& g) { fs::remove(g + "readme.txt"); }, 1, 1},
      {"a file cut short", [](const std::string& g) { Cut(g + "sub/model.bin", 10); }, 1, 1},
      {"a changed byte in a file", [](const std::string& g) { ChangeByte(g + "sub/model.bin", 2999); }, 1, 1},
      {"a deleted folder", [](const std::string& g) { fs::remove_all(g + "sub"); }, 1, 1},
      {"a changed byte inside a record", [](const std::string& g) { ChangeByte(g + "0.dat", 205); }, 1, 1},
      {"a cut index", [](const std::string& g) { Cut(g + "1.dat.i", 7); }, 1, 1},
      {"a record's attribute changed",
       [](const std::string& g) { ChangeByte(g + "0.dat.i", formats::InstalledRecordPosition(3) + 9); }, 0,
       1},
      {"a damaged index header", [](const std::string& g) { ChangeByte(g + "1.dat.i", 3); }, 1, 1},
      {"a deleted data file", [](const std::string& g) { fs::remove(g + "1.dat"); }, 3, 3},
      {"a deleted index", [](const std::string& g) { fs::remove(g + "1.dat.i"); }, 4, 3},
  };
  const auto sound = Contents(release_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(game_);
    fs::copy(release_, game_, fs::copy_options::recursive);
    const int asked = StoreRequests();
    c.damage(game_);
    ASSERT_NE(Contents(game_), sound);
    ASSERT_TRUE(Repair()) << last_.error;
    EXPECT_EQ(Contents(game_), sound);
    EXPECT_EQ(StoreRequests() - asked, c.objects);
    EXPECT_EQ(last_.repaired, c.repaired);
    EXPECT_FALSE(fs::exists(game_ + "data/repair"));
    EXPECT_FALSE(fs::exists(game_ + "install.journal"));
    // Mended, the folder is sound for the next check.
    const int after = StoreRequests();
    ASSERT_TRUE(Repair()) << last_.error;
    EXPECT_EQ(last_.repaired, 0u);
    EXPECT_EQ(StoreRequests(), after);
  }
}

// A record whose bytes are damaged is mended where it lies: the data file keeps its size.
TEST_F(GameRepairTest, ADamagedRecordIsMendedInPlace) {
  ChangeByte(game_ + "0.dat", 205);
  const auto size = fs::file_size(game_ + "0.dat");
  const std::string index = ReadFile(game_ + "0.dat.i");
  ASSERT_TRUE(Repair()) << last_.error;
  EXPECT_EQ(fs::file_size(game_ + "0.dat"), size);
  EXPECT_EQ(ReadFile(game_ + "0.dat.i"), index);
  EXPECT_EQ(ReadFile(game_ + "0.dat"), ReadFile(release_ + "0.dat"));
  EXPECT_NE(std::find(log_.begin(), log_.end(), "repaired 0.dat record 2"), log_.end());
}

// What the index does not name, and the settings the launcher seeds, stay as the player has them, even
// when an index names them.
TEST_F(GameRepairTest, ThePlayersFilesAndSettingsAreNeverTouched) {
  WriteFile(game_ + "my-notes.txt", "mine");
  WriteFile(game_ + "tarn.ini", "[Setup]\r\nLanguage=en\r\n");
  WriteFile(game_ + "version.ini", "[Version]\r\nVersion=1.0\r\n");
  fs::remove(game_ + "readme.txt");
  std::string index = index_;
  index += formats::ReleaseFileLine({4, trust::Sha256Hex("evil"), "tarn.ini"});
  index += formats::ReleaseFileLine({4, trust::Sha256Hex("evil"), "Version.ini"});
  index_ = index;
  Publish(index);
  ASSERT_TRUE(Repair()) << last_.error;
  EXPECT_EQ(ReadFile(game_ + "my-notes.txt"), "mine");
  EXPECT_EQ(ReadFile(game_ + "tarn.ini"), "[Setup]\r\nLanguage=en\r\n");
  EXPECT_EQ(ReadFile(game_ + "version.ini"), "[Version]\r\nVersion=1.0\r\n");
  EXPECT_EQ(ReadFile(game_ + "readme.txt"), "Tarn client 1.0\n");
  EXPECT_EQ(last_.repaired, 1u);
  EXPECT_EQ(std::count_if(
                log_.begin(), log_.end(),
                [](const std::string& l) { return l.find("which is the player's") != std::string::npos; }),
            2);
}

// A link in the game folder does not lead a repair out of it: what lies behind it is neither read nor
// written.
TEST_F(GameRepairTest, ALinkOutOfTheFolderIsNotFollowed) {
  const std::string outside = temp_ / "outside/";
  fs::create_directories(outside);
  WriteFile(outside + "model.bin", "not the release's");
  fs::remove_all(game_ + "sub");
  fs::create_directory_symlink(outside, game_ + "sub");
  ASSERT_TRUE(Repair()) << last_.error;
  EXPECT_EQ(ReadFile(outside + "model.bin"), "not the release's");
  EXPECT_EQ(last_.repaired, 0u);
  EXPECT_EQ(StoreRequests(), 0);
  EXPECT_EQ(std::count_if(log_.begin(), log_.end(),
                          [](const std::string& l) {
                            return l ==
                                   "the release index names sub/model.bin, which a link leads out of the "
                                   "game folder: left as it is";
                          }),
            1);
}

// What does not come whole from the operator changes nothing: the folder stays as it was, damage and
// all, and the reason is given.
TEST_F(GameRepairTest, WhatIsNotTheOperatorsChangesNothing) {
  const struct {
    const char* name;
    std::function<void()> serve;
    std::function<trust::TrustedKeys()> keys;
    const char* reason;
  } cases[] = {
      {"an index that is not the pinned one", [this] { Publish(index_ + "\n"); },
       [] { return trust::TrustedKeys(); }, "does not match the SHA-256"},
      {"a cut index", [this] { Publish(index_.substr(0, index_.size() / 2)); },
       [] { return trust::TrustedKeys(); }, "does not match the SHA-256"},
      {"an object that is not its digest's",
       [this] {
         const std::string sha = trust::Sha256Hex(ReadFile(release_ + "readme.txt"));
         server_.Serve("/store/" + sha.substr(0, 2) + "/" + sha, "Tarn client 6.6\n");
       },
       [] { return trust::TrustedKeys(); }, "matching its SHA-256"},
      {"a store that is gone",
       [this] {
         const std::string sha = trust::Sha256Hex(ReadFile(release_ + "readme.txt"));
         server_.Serve("/store/" + sha.substr(0, 2) + "/" + sha, "gone", 404);
       },
       [] { return trust::TrustedKeys(); }, "the store did not give"},
      {"an unsigned index where releases are signed", [] {},
       [] {
         trust::TrustedKeys keys;
         keys.signedMode = true;
         keys.keys.push_back(trust::GenerateKeyPair()->publicKey);
         return keys;
       },
       "not signed by a trusted key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The release served as it should be, and a fresh copy of the folder to damage.
    fs::remove_all(game_);
    SetUp();
    fs::remove(game_ + "readme.txt");
    ChangeByte(game_ + "0.dat", 105);
    const auto damaged = Contents(game_);
    c.serve();
    EXPECT_FALSE(Repair(c.keys()));
    EXPECT_EQ(last_.stage, RepairProgress::Stage::kFailed);
    EXPECT_NE(last_.error.find(c.reason), std::string::npos) << last_.error;
    EXPECT_EQ(Contents(game_), damaged);
    EXPECT_FALSE(fs::exists(game_ + "install.journal"));
  }
}

TEST_F(GameRepairTest, ASignedIndexIsTakenWhereReleasesAreSigned) {
  const auto pair = trust::GenerateKeyPair();
  ASSERT_TRUE(pair);
  server_.Serve("/release.idx.sig",
                *trust::SignDocument(pair->privatePem, trust::DocumentKind::kRelease, index_));
  trust::TrustedKeys keys;
  keys.signedMode = true;
  keys.keys.push_back(pair->publicKey);
  fs::remove(game_ + "readme.txt");
  ASSERT_TRUE(Repair(keys)) << last_.error;
  EXPECT_EQ(ReadFile(game_ + "readme.txt"), "Tarn client 1.0\n");
  // A signature made for another kind of document does not pass for a release index's.
  server_.Serve("/release.idx.sig",
                *trust::SignDocument(pair->privatePem, trust::DocumentKind::kList, index_));
  fs::remove(game_ + "readme.txt");
  EXPECT_FALSE(Repair(keys));
  EXPECT_FALSE(fs::exists(game_ + "readme.txt"));
}

// A repair cut off while it fetches leaves the folder as it was; the next one finishes, taking up what
// the first fetched.
TEST_F(GameRepairTest, AnInterruptedRepairIsFinishedByTheNext) {
  fs::remove(game_ + "sub/model.bin");
  const std::string sha = trust::Sha256Hex(std::string(3000, 'm'));
  const std::string path = "/store/" + sha.substr(0, 2) + "/" + sha;
  testing_support::Answer cut;
  cut.body = std::string(3000, 'm');
  cut.ranges = true;
  cut.cutFirst = 100;  // every request of the first repair breaks off
  cut.cutAt = 1200;
  server_.Set(path, cut);
  const auto damaged = Contents(game_);
  // The player closes the launcher once the object has been asked for twice: the repair ends midway.
  GameRepair first(game_, Source(index_), trust::TrustedKeys());
  first.stop = [&] { return server_.Requests(path) >= 2; };
  EXPECT_FALSE(first.Run());
  EXPECT_TRUE(fs::exists(game_ + "data/repair/" + sha));
  EXPECT_EQ(Contents(game_), damaged);
  cut.cutFirst = 0;
  server_.Set(path, cut);
  ASSERT_TRUE(Repair()) << last_.error;
  EXPECT_EQ(ReadFile(game_ + "sub/model.bin"), std::string(3000, 'm'));
  const std::vector<std::string> ranges = server_.RangesAsked(path);
  ASSERT_FALSE(ranges.empty());
  EXPECT_NE(ranges.back(), "");  // went on from the part the first repair left
}

}  // namespace
