// Every step of an installation interrupted: the file layer's fault seam fails, or freezes as a crash
// would, the N-th file operation of an update from 1.0 to 1.2, for every N. After the next start the game
// folder must be exactly the version version.ini names, and after the next session exactly what an
// uninterrupted update makes, byte for byte.
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>

#include "engine_fixture.h"
#include "launcher/update/install_journal.h"
#include "support/temp_dir.h"
#include "tools/mkpatch/archive_pair.h"
#include "tools/mkpatch/package_builder.h"

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

// Game folders of three versions and the two packages between them, made by the operator tool.
struct Site {
  testing_support::TempDir dir;

  static void Fill(const std::string& path, const std::string& text, std::size_t size) {
    fs::create_directories(fs::path(path).parent_path());
    std::string bytes;
    while (bytes.size() < size) bytes += text;
    bytes.resize(size);
    WriteFile(path, bytes);
  }
  static void MapIndex(const std::string& path, std::vector<std::uint32_t> sizes) {
    mkpatch::IndexFile index;
    index.header = std::string(mkpatch::kHeaderSize, 'M');
    for (std::uint32_t i = 0; i < sizes.size(); ++i) {
      mkpatch::Record r;
      r.offset = mkpatch::kNoLocalData;
      r.size = sizes[i];
      r.attr1 = static_cast<std::uint16_t>(i);
      index.records.push_back(r);
    }
    mkpatch::WriteIndex(path, index, mkpatch::kInstalledRecord);
  }
  // A version's work folder (resources as folders) packed into the game folder players have.
  void Pack(const std::string& version) {
    const std::string work = dir / ("work/" + version);
    const std::string game = dir / ("v" + version);
    fs::create_directories(game);
    for (const auto& e : fs::directory_iterator(work)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("res", 0) == 0) {
        std::string error;
        ASSERT_TRUE(mkpatch::PackArchive(e.path().string(), game + "/" + name.substr(3) + ".dat", &error))
            << error;
      } else {
        fs::copy(e.path(), game + "/" + name, fs::copy_options::recursive);
      }
    }
  }

  Site() {
    const std::string w10 = dir / "work/1.0";
    Fill(w10 + "/readme.txt", "Tarn client 1.0\n", 16);
    Fill(w10 + "/quest/a.txt", "quest text a ", 300);
    Fill(w10 + "/sound/wind.wav", "whoosh ", 4000);
    for (int i = 1; i <= 5; ++i)
      Fill(w10 + "/res0/r" + std::to_string(i), "resource-0-" + std::to_string(i), 100 * i);
    for (int i = 1; i <= 3; ++i)
      Fill(w10 + "/res1/r" + std::to_string(i), "model-1-" + std::to_string(i), 250 * i);
    MapIndex(w10 + "/Map.i", {10, 20, 30});

    // 1.1: resources changed in place (one of them smaller), one grown, one new; a new pair; an
    // index-only update; a file removed; a new file and a new folder.
    const std::string w11 = dir / "work/1.1";
    fs::copy(w10, w11, fs::copy_options::recursive);
    Fill(w11 + "/readme.txt", "Tarn client 1.1\n", 16);
    Fill(w11 + "/res0/r2", "RESOURCE-0-2 v1.1 ", 200);
    Fill(w11 + "/res0/r4", "RESOURCE-0-4 v1.1 ", 400);
    Fill(w11 + "/res0/r5", "RESOURCE-0-5 v1.1 ", 480);
    Fill(w11 + "/res0/r3", "resource-0-3 grown ", 900);
    Fill(w11 + "/res0/r6", "resource-0-6 new ", 450);
    for (int i = 1; i <= 2; ++i)
      Fill(w11 + "/res2/r" + std::to_string(i), "terrain-2-" + std::to_string(i), 700 * i);
    MapIndex(w11 + "/Map.i", {10, 25, 30, 40});
    fs::remove(w11 + "/quest/a.txt");
    Fill(w11 + "/quest/b.txt", "quest text b ", 500);
    Fill(w11 + "/music/town/theme.ogg", "la ", 1200);

    // 1.2: another change in place and a smaller model.
    const std::string w12 = dir / "work/1.2";
    fs::copy(w11, w12, fs::copy_options::recursive);
    Fill(w12 + "/readme.txt", "Tarn client 1.2\n", 16);
    Fill(w12 + "/res0/r1", "resource-0-1 v1.2 ", 100);
    Fill(w12 + "/res1/r2", "model-1-2 v1.2 ", 300);

    for (const char* v : {"1.0", "1.1", "1.2"}) Pack(v);
    std::string error;
    mkpatch::BuildReport report;
    EXPECT_TRUE(mkpatch::BuildDiff(dir / "v1.0", dir / "v1.1", dir / "c11.upd", {}, &report, &error))
        << error;
    EXPECT_TRUE(report.treePackage.empty());
    EXPECT_TRUE(mkpatch::BuildDiff(dir / "v1.1", dir / "v1.2", dir / "c12.upd", {}, &report, &error))
        << error;
  }
};

using Snapshot = std::map<std::string, std::string>;

// Every file and folder below dir with its content; the download folder and version.ini apart.
Snapshot Take(const std::string& dir) {
  Snapshot s;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), dir).string();
    if (rel == "temp") {
      it.disable_recursion_pending();
      continue;
    }
    if (rel == "version.ini") continue;
    s[rel] = it->is_directory() ? "<folder>" : ReadFile(it->path().string());
  }
  return s;
}

// Thousands of flushes: on a memory file system where there is one, so that they cost nothing.
std::string ScratchBase() {
  return platform::DirExists("/dev/shm") ? "/dev/shm" : "/tmp";
}

// The paths whose presence or content differ, for a readable failure.
std::string Differences(const Snapshot& actual, const Snapshot& expected) {
  std::string out;
  for (const auto& [path, bytes] : actual) {
    auto it = expected.find(path);
    if (it == expected.end()) {
      out += " unexpected " + path + ";";
    } else if (it->second != bytes) {
      out += " differs " + path + ";";
    }
  }
  for (const auto& [path, bytes] : expected) {
    if (!actual.count(path)) out += " missing " + path + ";";
  }
  return out;
}

}  // namespace

class InstallFaultTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site_ = new Site;
    // The old bytes of each resource overwritten in place go to the journal under a flush of their own,
    // so that the crashes fall between batches too.
    launcher::InstallJournal::SetBatchBytesForTesting(64);
  }
  static void TearDownTestSuite() {
    launcher::InstallJournal::SetBatchBytesForTesting(0);
    delete site_;
    site_ = nullptr;
  }
  void SetUp() override { launcher::ResetStopForTesting(); }
  void TearDown() override {
    platform::SetFileFaultForTesting(platform::FileFault::kNone);
    // The process's library client outlives the test; the scripted object does not.
    if (engine_) {
      if (auto* client = engine_->patchClient.load()) client->patch = nullptr;
    }
    engine_.reset();
  }

  // A game folder at 1.0, as a player has it.
  void Fresh() {
    engine_.reset();
    dir_ = std::make_unique<testing_support::TempDir>(ScratchBase());
    fs::copy(site_->dir / "v1.0", dir_->path(), fs::copy_options::recursive);
    WriteFile(*dir_ / "version.ini", "[Version]\nVersion=1.0\nLVersion=1.0\n");
    for (const char* f : tidemend::kProtectionFiles) WriteFile(*dir_ / f, "guard");
  }

  // A start of the launcher: the records read again, the interrupted installation recovered, the check.
  bool Start() {
    engine_.reset();
    view_ = std::make_unique<RecordingView>();
    launcher::VersionInfo::Instance().ResetForTesting();
    launcher::VersionInfo::Instance().Load(wxString::FromUTF8(*dir_ / "version.ini"));
    engine_ = std::make_unique<launcher::UpdateEngine>();
    engine_->instanceDir = dir_->path();
    engine_->view = view_.get();
    engine_->installer.instanceDir = engine_->instanceDir;
    engine_->updateVersionUrl1 = "http://127.0.0.1:9/good/version.xml";
    engine_->loadLibrary = [this](launcher::PatchLibraryClient& client) {
      client.patch = &patch_;
      return true;
    };
    patch_.patchVersion = "1.2";
    const bool recovered = engine_->patches.RecoverInstallation();
    EXPECT_TRUE(engine_->CheckVersion());
    return recovered;
  }

  // What the patch library does in a session: every due patch's package into its own download folder,
  // a file notification, the patch notification; then the end notification.
  void Session(const std::string& upTo = "1.2") {
    for (const auto& [version, package] :
         {std::pair<std::string, std::string>{"1.1", "c11.upd"}, {"1.2", "c12.upd"}}) {
      if (launcher::CompareVersions(wxString(version), launcher::VersionInfo::Instance().version) <= 0)
        continue;
      if (launcher::CompareVersions(wxString(version), wxString(upTo)) > 0) continue;
      // Placed as the library would, outside the seam's count.
      const std::string folder = *dir_ / ("temp/" + version);
      fs::create_directories(folder);
      fs::copy_file(site_->dir / package, folder + "/" + package, fs::copy_options::overwrite_existing);
      const wxString path = wxString::FromUTF8(folder + "/" + package);
      patch_.Notify(path.wc_str(), true);
      patch_.reached = version;
      patch_.Notify(nullptr, false);
    }
    patch_.Notify(nullptr, true);
  }

  std::string RecordedVersion() {
    return platform::GetProfileString(*dir_ / "version.ini", "Version", "Version", "");
  }

  void MakeReferences() {
    for (const char* v : {"1.0", "1.1", "1.2"}) {
      Fresh();
      EXPECT_TRUE(Start());
      Session(v);
      EXPECT_EQ(RecordedVersion(), v);
      references_[v] = Take(dir_->path());
    }
    EXPECT_NE(references_["1.0"], references_["1.1"]);
    EXPECT_NE(references_["1.1"], references_["1.2"]);
  }

  // The operations of one uninterrupted session from 1.0.
  std::uint64_t CountOperations() {
    Fresh();
    Start();
    platform::SetFileFaultForTesting(platform::FileFault::kNone);
    Session();
    return platform::FileOperationsForTesting();
  }

  // After an interruption: the next start leaves the folder at the version it records, and the next
  // session completes the update.
  void ExpectRecovered(const std::string& what) {
    platform::SetFileFaultForTesting(platform::FileFault::kNone);
    ASSERT_TRUE(Start()) << what;
    const std::string version = RecordedVersion();
    ASSERT_TRUE(references_.count(version)) << what << ": version.ini says " << version;
    EXPECT_EQ(Differences(Take(dir_->path()), references_[version]), "")
        << what << ": the folder is not version " << version;
    Session();
    EXPECT_EQ(RecordedVersion(), "1.2") << what;
    EXPECT_EQ(Differences(Take(dir_->path()), references_["1.2"]), "")
        << what << ": the finished update differs";
  }

  static Site* site_;
  std::unique_ptr<testing_support::TempDir> dir_;
  std::unique_ptr<RecordingView> view_;
  ScriptedPatch patch_;
  std::unique_ptr<launcher::UpdateEngine> engine_;
  std::map<std::string, Snapshot> references_;
};

Site* InstallFaultTest::site_ = nullptr;

TEST_F(InstallFaultTest, ACrashAtAnyFileOperationIsUndoneOrFinishedAtTheNextStart) {
  MakeReferences();
  const std::uint64_t total = CountOperations();
  ASSERT_GT(total, 20u);
  for (std::uint64_t n = 1; n <= total && !HasFailure(); ++n) {
    Fresh();
    Start();
    platform::SetFileFaultForTesting(platform::FileFault::kCrash, n);
    Session();
    ExpectRecovered("crash at file operation " + std::to_string(n) + " of " + std::to_string(total));
  }
}

TEST_F(InstallFaultTest, AFailedFileOperationFailsTheInstallationAndRecordsNoVersion) {
  MakeReferences();
  const std::uint64_t total = CountOperations();
  int failures = 0;
  for (std::uint64_t n = 1; n <= total && !HasFailure(); ++n) {
    Fresh();
    Start();
    platform::SetFileFaultForTesting(platform::FileFault::kFail, n);
    Session();
    platform::SetFileFaultForTesting(platform::FileFault::kNone);
    const std::string what = "failure at file operation " + std::to_string(n);
    if (engine_->patches.installFailed()) {
      ++failures;
      // The player was told, the button is free for the installed version, and nothing claims more.
      const auto events = view_->Events();
      EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const std::string& e) {
        return e.rfind("error:", 0) == 0;
      })) << what;
      EXPECT_FALSE(engine_->updatePending) << what;
      // What the launcher goes on with is what version.ini says (a failure after the last version was
      // recorded, in removing the journal, leaves that version true).
      EXPECT_EQ(std::string(launcher::VersionInfo::Instance().version.utf8_str()), RecordedVersion()) << what;
    }
    ExpectRecovered(what);
  }
  EXPECT_GT(failures, 0);
}

TEST_F(InstallFaultTest, AFullDiskIsReportedWithTheSpaceNeededAndTheNextStartSucceeds) {
  MakeReferences();
  Fresh();
  Start();
  // The disk fills at the tenth change.
  platform::SetFileFaultForTesting(platform::FileFault::kCrash, 10, ENOSPC);
  Session();
  platform::SetFileFaultForTesting(platform::FileFault::kNone);
  EXPECT_TRUE(engine_->patches.installFailed());
  const auto events = view_->Events();
  const auto error = std::find_if(events.begin(), events.end(),
                                  [](const std::string& e) { return e.rfind("error:", 0) == 0; });
  ASSERT_NE(error, events.end());
  EXPECT_NE(error->find("磁盘空间不足"), std::string::npos) << *error;
  EXPECT_NE(error->find(" MB"), std::string::npos) << *error;
  EXPECT_EQ(RecordedVersion(), "1.0");
  // Space freed: the next start brings the folder back and the update completes.
  ExpectRecovered("after the disk was full");
}

TEST_F(InstallFaultTest, ACrashWhileRecoveringIsRecoveredAgain) {
  MakeReferences();
  const std::uint64_t total = CountOperations();
  // Crashes late in the first patch and in the second, then again at each step of the recovery.
  for (std::uint64_t n : {total / 3, total - 3}) {
    for (std::uint64_t m = 1; m <= 12 && !HasFailure(); ++m) {
      Fresh();
      Start();
      platform::SetFileFaultForTesting(platform::FileFault::kCrash, n);
      Session();
      platform::SetFileFaultForTesting(platform::FileFault::kCrash, m);
      Start();
      ExpectRecovered("crash at " + std::to_string(n) + ", then at " + std::to_string(m) +
                      " of the recovery");
    }
  }
}
