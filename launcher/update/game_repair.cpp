#include "launcher/update/game_repair.h"

#include <wx/string.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "common/download/fetch.h"
#include "common/formats/release_index.h"
#include "common/trust/digest_stream.h"
#include "common/trust/signature.h"
#include "launcher/update/archive_index.h"
#include "launcher/update/install_journal.h"
#include "launcher/update/path_guard.h"
#include "platform/platform.h"

namespace launcher {
namespace {

// A release index lists a line for every file and record; a game of a few hundred thousand resources
// stays far below this.
constexpr curl_off_t kIndexByteLimit = 256ll * 1024 * 1024;
// Files and records are hashed through a buffer of this size, so that memory does not grow with them.
constexpr std::size_t kReadBlock = 1024 * 1024;
constexpr std::uint32_t kReportEveryMs = 200;

std::string Native(const std::string& gameDir, const std::string& relative) {
  return gameDir + platform::NativePath(relative);
}

// Reads runs of a file through one block, in the order they lie: many small records cost one read, as
// they would a digest of the whole file.
class BlockReader {
 public:
  BlockReader(platform::ReadableFile& file, std::vector<char>& block) : file_(file), block_(block) {}

  // Hands the size bytes at offset to take, piece by piece; false when they cannot all be read.
  bool Read(std::uint64_t offset, std::uint64_t size,
            const std::function<void(const char*, std::size_t)>& take) {
    while (size > 0) {
      if (offset < start_ || offset >= start_ + length_) {
        const std::optional<std::size_t> got = file_.ReadAt(offset, block_.data(), block_.size());
        if (!got || *got == 0) return false;
        start_ = offset;
        length_ = *got;
      }
      const std::size_t piece =
          static_cast<std::size_t>(std::min<std::uint64_t>(size, start_ + length_ - offset));
      take(block_.data() + (offset - start_), piece);
      offset += piece;
      size -= piece;
    }
    return true;
  }

 private:
  platform::ReadableFile& file_;
  std::vector<char>& block_;
  std::uint64_t start_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace

struct GameRepair::Plan {
  struct FileFix {
    std::string path;  // relative, "/" separated
    std::string sha256;
  };
  struct RecordFix {
    std::uint32_t number = 0;
    std::string sha256;
    std::uint32_t size = 0;
    // Where the broken bytes lie, when their entry is sound and they are overwritten in place;
    // otherwise the record's bytes are appended to the data file and its entry points there.
    bool inPlace = false;
    std::uint32_t offset = 0;
  };
  struct PairFix {
    std::string dataPath;  // relative
    // The index as it must be: the installed header when it is sound (else the store's), and every
    // record's entry, appended records filled in at installation.
    std::string header;
    std::string headerSha256;
    std::vector<IndexRecord> records;
    bool rewriteIndex = false;
    std::vector<RecordFix> fixes;
  };
  std::vector<FileFix> files;
  std::vector<PairFix> pairs;
  // The distinct objects to fetch, by SHA-256, with their sizes and how many places take each.
  struct Object {
    std::uint64_t size = 0;
    int uses = 0;
  };
  std::map<std::string, Object> objects;

  void Need(const std::string& sha256, std::uint64_t size) {
    Object& o = objects[sha256];
    o.size = size;
    ++o.uses;
  }
};

GameRepair::GameRepair(std::string gameDir, ReleaseSource source, const trust::TrustedKeys& keys)
    : gameDir_(std::move(gameDir)), source_(std::move(source)), keys_(keys) {}

bool GameRepair::Untouchable(const std::string& relative) {
  return formats::IsPlayersOwn(relative) || IsInstallerControlFile(relative);
}

std::string GameRepair::ObjectsFolder() const {
  return Native(gameDir_, kRepairFolder) + platform::kSep;
}

bool GameRepair::Fail(const std::string& why) {
  progress_.stage = RepairProgress::Stage::kFailed;
  progress_.error = why;
  Report(true);
  return false;
}

void GameRepair::Report(bool force) {
  const std::uint32_t now = platform::TickCount();
  if (!force && now - lastReport_ < kReportEveryMs) return;
  lastReport_ = now;
  if (report) report(progress_);
}

bool GameRepair::Stopped() {
  return stop && stop();
}

int GameRepair::OnTransfer(void* self, double, double now, double, double) {
  auto* repair = static_cast<GameRepair*>(self);
  if (repair->Stopped()) return 1;
  if (repair->progress_.stage == RepairProgress::Stage::kFetching && now > 0) {
    repair->progress_.bytesFetched = repair->fetchedBefore_ + static_cast<std::uint64_t>(now);
    repair->Report(false);
  }
  return 0;
}

bool GameRepair::FetchIndex(std::string* text) {
  const std::string folder = gameDir_ + "temp";
  const bool made = !platform::DirExists(folder);
  if (!platform::CreateDirs(folder)) return Fail("cannot create " + folder);
  // The index and its signature are read into memory; the folder goes again when this repair made it.
  struct Tidy {
    const std::string& folder;
    bool made;
    ~Tidy() {
      if (made && platform::IsDirEmpty(folder)) platform::DeleteTree(folder);
    }
  } tidy{folder, made};
  const std::string path = folder + platform::kSep + "release.idx";
  Transfer transfer;
  transfer.progress = &GameRepair::OnTransfer;
  transfer.progressData = this;
  transfer.limits.maxBytes = kIndexByteLimit;
  trust::DigestStream sha256(trust::DigestKind::kSha256);
  const bool fetched =
      DownloadResuming(wxString::FromUTF8(source_.indexUrl), path, transfer, Digests{nullptr, &sha256}, 0);
  std::optional<std::string> bytes = fetched ? platform::ReadWholeFile(path) : std::nullopt;
  platform::RemoveFile(path);
  if (transfer.cancelled) return Fail("stopped");
  if (!fetched) return Fail("cannot fetch the release index " + source_.indexUrl);
  if (!bytes || bytes->size() != sha256.bytes() || !sha256.Matches(source_.indexSha256))
    return Fail("the release index " + source_.indexUrl + " does not match the SHA-256 the manifest names");
  if (keys_.signedMode) {
    const std::string signature = FetchSignature(wxString::FromUTF8(source_.indexUrl), path, transfer);
    if (transfer.cancelled) return Fail("stopped");
    if (!keys_.Verify(trust::DocumentKind::kRelease, *bytes, signature))
      return Fail("the release index " + source_.indexUrl + " is not signed by a trusted key");
  }
  *text = std::move(*bytes);
  return true;
}

bool GameRepair::MeasureIndex(const std::string& index) {
  std::string version;
  formats::ReleaseIndexReader count;
  count.version = [&](const std::string& v) {
    version = v;
    return true;
  };
  count.file = [&](const formats::ReleaseFile& f) {
    ++progress_.filesTotal;
    progress_.bytesTotal += f.size;
    return true;
  };
  count.pair = [&](const formats::ReleasePair&) {
    ++progress_.filesTotal;
    return true;
  };
  count.record = [&](const formats::ReleasePair&, const formats::ReleaseRecord& r) {
    if (!r.sha256.empty()) progress_.bytesTotal += r.size;
    return true;
  };
  const std::string problem = formats::ReadReleaseIndex(index, count);
  if (!problem.empty()) return Fail("the release index does not read: " + problem);
  if (version != source_.version)
    return Fail("the release index is of version " + version + ", not " + source_.version);
  return true;
}

// The installed files against the index, a file or an archive pair at a time as the index lists them:
// what is broken goes into the plan, and the progress counts what was read. Every step is false once the
// repair is asked to stop.
class GameRepair::Checker {
 public:
  Checker(GameRepair& repair, Plan& plan)
      : repair_(repair), plan_(plan), buffer_(kReadBlock), sha256_(trust::DigestKind::kSha256) {}

  bool File(const formats::ReleaseFile& f);
  // A pair is checked once its records are all read: BeginPair, a record at a time, then EndPair
  // (which the next file or pair, or the end of the index, calls).
  bool BeginPair(const formats::ReleasePair& p);
  void AddRecord(const formats::ReleasePair& p, const formats::ReleaseRecord& r) {
    if (pair_.dataPath == p.dataPath) records_.push_back(r);
  }
  bool EndPair();
  bool stopped() const { return stopped_; }

 private:
  bool Stop() { return !(stopped_ = true); }
  // What the index names but no repair may touch: the player's own files, and a path that a link in the
  // game folder leads out of it.
  bool LeftAlone(const std::string& path);
  // Hashes size bytes from offset (a whole file: from 0 to its end), counting them as checked.
  bool Hash(BlockReader& reader, std::uint64_t offset, std::uint64_t size);
  // The entry every record must have in the pair's index, against the installed one; returns the records
  // whose entries are sound and whose bytes lie inside the data file: their bytes decide.
  std::vector<std::uint32_t> PlanEntries(Plan::PairFix& fix, const std::string& installed,
                                         std::uint64_t dataSize);
  // Hashes those records in the order they lie in the data file; one whose bytes differ is mended in
  // place, or at the end when another record shares part of its bytes.
  bool HashRecords(Plan::PairFix& fix, std::vector<std::uint32_t> toHash, BlockReader& reader);

  GameRepair& repair_;
  Plan& plan_;
  std::vector<char> buffer_;
  trust::DigestStream sha256_;
  bool stopped_ = false;
  formats::ReleasePair pair_;
  std::vector<formats::ReleaseRecord> records_;
};

bool GameRepair::Checker::LeftAlone(const std::string& path) {
  const char* why = Untouchable(path) ? "which is the player's"
                    : !StaysInside(repair_.gameDir_, platform::FolderOf(Native(repair_.gameDir_, path)))
                        ? "which a link leads out of the game folder"
                        : nullptr;
  if (why && repair_.log) repair_.log("the release index names " + path + ", " + why + ": left as it is");
  return why != nullptr;
}

bool GameRepair::Checker::Hash(BlockReader& reader, std::uint64_t offset, std::uint64_t size) {
  sha256_.Restart();
  return reader.Read(offset, size, [&](const char* data, std::size_t piece) {
    sha256_.Add(data, piece);
    repair_.progress_.bytesChecked += piece;
    repair_.Report(false);
  });
}

bool GameRepair::Checker::File(const formats::ReleaseFile& f) {
  RepairProgress& progress = repair_.progress_;
  if (repair_.Stopped()) return Stop();
  if (LeftAlone(f.path)) {
    progress.bytesChecked += f.size;
  } else {
    const std::string full = Native(repair_.gameDir_, f.path);
    const std::uint64_t before = progress.bytesChecked;
    platform::ReadableFile file;
    BlockReader reader(file, buffer_);
    const bool sound = platform::FileSize(full) == f.size && file.Open(full) && Hash(reader, 0, f.size) &&
                       sha256_.Matches(f.sha256);
    progress.bytesChecked = before + f.size;
    if (!sound) {
      plan_.files.push_back({f.path, f.sha256});
      plan_.Need(f.sha256, f.size);
      ++progress.broken;
    }
  }
  ++progress.filesChecked;
  repair_.Report(false);
  return true;
}

bool GameRepair::Checker::BeginPair(const formats::ReleasePair& p) {
  if (LeftAlone(p.dataPath) || LeftAlone(p.dataPath + ".i")) {
    ++repair_.progress_.filesChecked;
    return true;
  }
  pair_ = p;
  records_.reserve(p.records);
  return true;
}

bool GameRepair::Checker::EndPair() {
  if (pair_.dataPath.empty()) return true;
  if (repair_.Stopped()) return Stop();
  RepairProgress& progress = repair_.progress_;
  Plan::PairFix fix;
  fix.dataPath = pair_.dataPath;
  fix.headerSha256 = pair_.headerSha256;
  const std::string data = Native(repair_.gameDir_, pair_.dataPath);
  const std::string installed = platform::ReadWholeFile(data + ".i").value_or(std::string());
  if (installed.size() >= kIndexHeaderSize &&
      trust::Sha256Hex(installed.substr(0, kIndexHeaderSize)) == pair_.headerSha256) {
    fix.header = installed.substr(0, kIndexHeaderSize);
  } else {
    plan_.Need(pair_.headerSha256, kIndexHeaderSize);
  }
  // The index is written anew when anything of it differs from what it must be: the header, the
  // number of records, an entry, or a record's place.
  fix.rewriteIndex = fix.header.empty() ||
                     installed.size() != static_cast<std::uint64_t>(InstalledRecordPosition(pair_.records));
  platform::ReadableFile file;
  const std::uint64_t dataSize = file.Open(data) ? file.Size().value_or(0) : 0;
  BlockReader reader(file, buffer_);
  std::vector<std::uint32_t> toHash = PlanEntries(fix, installed, dataSize);
  for (const Plan::RecordFix& f : fix.fixes) progress.bytesChecked += f.size;
  if (!HashRecords(fix, std::move(toHash), reader)) return false;
  std::sort(fix.fixes.begin(), fix.fixes.end(),
            [](const Plan::RecordFix& a, const Plan::RecordFix& b) { return a.number < b.number; });
  for (const Plan::RecordFix& f : fix.fixes) plan_.Need(f.sha256, f.size);
  progress.broken += fix.fixes.size() + (fix.fixes.empty() && fix.rewriteIndex ? 1 : 0);
  if (fix.rewriteIndex || !fix.fixes.empty()) plan_.pairs.push_back(std::move(fix));
  ++progress.filesChecked;
  repair_.Report(false);
  pair_ = formats::ReleasePair();
  records_.clear();
  return true;
}

std::vector<std::uint32_t> GameRepair::Checker::PlanEntries(Plan::PairFix& fix, const std::string& installed,
                                                            std::uint64_t dataSize) {
  const std::uint64_t have =
      installed.size() < kIndexHeaderSize ? 0 : (installed.size() - kIndexHeaderSize) / kInstalledRecordSize;
  std::vector<std::uint32_t> toHash;
  fix.records.resize(records_.size());
  for (const formats::ReleaseRecord& r : records_) {
    IndexRecord want;
    want.size = r.size;
    want.attr1 = r.attr1;
    want.attr2 = r.attr2;
    want.attr3 = r.attr3;
    want.attr4 = r.attr4;
    want.offset = kNoLocalData;
    std::optional<IndexRecord> got;
    if (r.number < have)
      got = DecodeIndexRecord(
          reinterpret_cast<const unsigned char*>(installed.data()) + InstalledRecordPosition(r.number),
          kInstalledRecordSize);
    // An entry pointing to as many bytes as the record has, inside the data file, keeps its place (its
    // other attributes are written anew); its bytes decide whether they need fetching.
    bool appended = false;
    if (!r.sha256.empty()) {
      if (got && got->size == want.size && got->offset != kNoLocalData &&
          static_cast<std::uint64_t>(got->offset) + got->size <= dataSize) {
        want.offset = got->offset;
        toHash.push_back(r.number);
      } else {
        appended = true;
        fix.fixes.push_back({r.number, r.sha256, r.size, false, 0});
      }
    }
    const bool sameEntry = got && got->offset == want.offset && got->size == want.size &&
                           got->attr1 == want.attr1 && got->attr2 == want.attr2 && got->attr3 == want.attr3 &&
                           got->attr4 == want.attr4;
    // A record appended below gets a new place in any case.
    fix.rewriteIndex = fix.rewriteIndex || appended || !sameEntry;
    fix.records[r.number] = want;
  }
  return toHash;
}

bool GameRepair::Checker::HashRecords(Plan::PairFix& fix, std::vector<std::uint32_t> toHash,
                                      BlockReader& reader) {
  std::sort(toHash.begin(), toHash.end(),
            [&](std::uint32_t a, std::uint32_t b) { return fix.records[a].offset < fix.records[b].offset; });
  for (std::size_t i = 0; i < toHash.size(); ++i) {
    const std::uint32_t n = toHash[i];
    const IndexRecord& r = fix.records[n];
    if (!Hash(reader, r.offset, r.size) || !sha256_.Matches(records_[n].sha256)) {
      // Bytes that another record shares in part belong to both: mended in place they would break the
      // other, so they go to the end instead.
      const auto overlaps = [&](std::size_t j) {
        const IndexRecord& o = fix.records[toHash[j]];
        const bool same = o.offset == r.offset && o.size == r.size;
        return !same && o.offset < r.offset + r.size && r.offset < o.offset + o.size;
      };
      const bool shared = (i > 0 && overlaps(i - 1)) || (i + 1 < toHash.size() && overlaps(i + 1));
      fix.fixes.push_back({n, records_[n].sha256, r.size, !shared, r.offset});
      fix.rewriteIndex = fix.rewriteIndex || shared;
    }
    if (repair_.Stopped()) return Stop();
  }
  return true;
}

bool GameRepair::Check(const std::string& index, Plan& plan) {
  // First the whole index is read for its extent, so that the strip can count towards it; a malformed
  // index changes nothing.
  if (!MeasureIndex(index)) return false;
  progress_.stage = RepairProgress::Stage::kChecking;
  Report(true);
  Checker check(*this, plan);
  formats::ReleaseIndexReader reader;
  reader.file = [&](const formats::ReleaseFile& f) { return check.EndPair() && check.File(f); };
  reader.pair = [&](const formats::ReleasePair& p) { return check.EndPair() && check.BeginPair(p); };
  reader.record = [&](const formats::ReleasePair& p, const formats::ReleaseRecord& r) {
    check.AddRecord(p, r);
    return true;
  };
  formats::ReadReleaseIndex(index, reader);
  if (!check.stopped()) check.EndPair();
  if (check.stopped()) return Fail("stopped");
  return true;
}

bool GameRepair::FetchObjects(Plan& plan) {
  progress_.stage = RepairProgress::Stage::kFetching;
  for (const auto& [sha, object] : plan.objects) progress_.fetchTotal += object.size;
  progress_.objectsTotal = plan.objects.size();
  Report(true);
  const std::string folder = ObjectsFolder();
  madeDataFolder_ = !platform::DirExists(platform::FolderOf(Native(gameDir_, kRepairFolder)));
  if (!platform::CreateDirs(folder)) return Fail("cannot create " + folder);
  for (const auto& entry : plan.objects) {
    // Named references, not a structured binding: the lambda below captures them.
    const std::string& sha = entry.first;
    const auto& object = entry.second;
    const std::string part = folder + sha;
    trust::DigestStream sha256(trust::DigestKind::kSha256);
    // What an earlier repair fetched of the object is taken where it left off; an object is named by
    // its digest, so a part of another one cannot be there.
    std::uint64_t have = platform::FileSize(part).value_or(0);
    if (have > object.size) {
      platform::RemoveFile(part);
      have = 0;
    }
    const auto verified = [&] { return sha256.bytes() == object.size && sha256.Matches(sha); };
    bool fetched = false;
    bool cancelled = false;
    bool diskFull = false;
    bool wrong = false;  // arrived whole, and is not the object
    if (have > 0 && have == object.size) {
      // A whole part: taken when it is the object, else fetched anew.
      fetched = sha256.AddFile(part) && verified();
      if (!fetched) {
        platform::RemoveFile(part);
        have = 0;
        sha256.Restart();
      }
    }
    if (!fetched && object.size == 0) {
      fetched = platform::WriteFileDurably(part, std::string());
    } else if (!fetched) {
      const wxString url = wxString::FromUTF8(formats::StoreObjectPath(source_.storeUrl, sha));
      for (int pass = 0; pass < 2 && !fetched; ++pass) {
        Transfer transfer;
        transfer.progress = &GameRepair::OnTransfer;
        transfer.progressData = this;
        transfer.limits.maxBytes = static_cast<curl_off_t>(object.size);
        const bool arrived =
            DownloadResuming(url, part, transfer, Digests{nullptr, &sha256}, pass == 0 ? have : 0);
        fetched = arrived && verified();
        wrong = arrived && !fetched;
        cancelled = transfer.cancelled;
        diskFull = transfer.diskFull;
        // A part from before that does not lead to the object is fetched once more from its start.
        if (fetched || cancelled || diskFull || !transfer.resumed) break;
      }
    }
    if (!fetched) {
      if (cancelled) return Fail("stopped");
      // What arrived of an object the network broke off is kept for the next repair; a wrong one, or
      // one that met a full disk, goes.
      if (wrong || diskFull) platform::RemoveFile(part);
      if (diskFull) return Fail("the disk is full: " + part);
      return Fail("the store did not give the object " + sha + " whole and matching its SHA-256");
    }
    fetchedBefore_ += object.size;
    progress_.bytesFetched = fetchedBefore_;
    ++progress_.objectsFetched;
    Report(false);
  }
  return true;
}

bool GameRepair::Install(Plan& plan) {
  progress_.stage = RepairProgress::Stage::kInstalling;
  Report(true);
  const std::string objects = ObjectsFolder();
  InstallJournal journal(gameDir_);
  if (!journal.Begin()) return Fail(journal.error());
  // The last place that takes an object gets it by a rename; the ones before get copies.
  const auto place = [&](const std::string& sha, const std::string& destination) {
    Plan::Object& o = plan.objects[sha];
    return --o.uses == 0 ? journal.MoveFile(objects + sha, destination)
                         : journal.CopyFile(objects + sha, destination);
  };
  const auto done = [&](const std::string& what) {
    ++progress_.repaired;
    if (log) log("repaired " + what);
  };
  // A failure that is not the journal's own, which error() says otherwise.
  std::string problem;
  bool ok = true;
  for (const Plan::FileFix& f : plan.files) {
    const std::string full = Native(gameDir_, f.path);
    ok = journal.CreateFolder(platform::FolderOf(full)) && place(f.sha256, full);
    if (!ok) break;
    done(f.path);
  }
  for (Plan::PairFix& p : plan.pairs) {
    if (!ok) break;
    const std::string data = Native(gameDir_, p.dataPath);
    if (!platform::FileExists(data)) {
      ok = journal.CreateFolder(platform::FolderOf(data)) && journal.WriteFile(data, std::string());
      if (!ok) break;
    }
    std::uint64_t end = platform::FileSize(data).value_or(0);
    for (const Plan::RecordFix& f : p.fixes) {
      std::uint64_t at = f.offset;
      if (!f.inPlace) {
        // An archive's offsets are 32 bits: a data file cannot grow past them.
        if (end + f.size >= kNoLocalData) {
          ok = false;
          problem = p.dataPath + " would grow past the largest offset of its index";
          break;
        }
        at = end;
        p.records[f.number].offset = static_cast<std::uint32_t>(end);
        end += f.size;
      }
      if (f.size > 0) {
        const std::vector<InstallJournal::Copy> copy{{at, 0, f.size}};
        ok = journal.PatchFile(data, objects + f.sha256, copy);
        if (!ok) break;
      }
      --plan.objects[f.sha256].uses;
      done(p.dataPath + " record " + std::to_string(f.number));
    }
    if (!ok || !p.rewriteIndex) continue;
    std::string index = p.header;
    if (index.empty()) {
      index = platform::ReadWholeFile(objects + p.headerSha256).value_or(std::string());
      --plan.objects[p.headerSha256].uses;
    }
    if (index.size() != kIndexHeaderSize) {
      ok = false;
      problem = "cannot read the index header " + p.headerSha256;
      break;
    }
    index.resize(InstalledRecordPosition(static_cast<std::uint32_t>(p.records.size())));
    for (std::size_t n = 0; n < p.records.size(); ++n)
      EncodeIndexRecord(
          p.records[n], kInstalledRecordSize,
          reinterpret_cast<unsigned char*>(&index[InstalledRecordPosition(static_cast<std::uint32_t>(n))]));
    ok = journal.WriteFile(data + ".i", index);
    if (!ok) break;
    // An index rewritten for records appended above was counted with them.
    if (p.fixes.empty()) {
      done(p.dataPath + ".i");
    } else if (log) {
      log("repaired " + p.dataPath + ".i");
    }
  }
  if (ok) ok = journal.Commit(source_.version, launcherVersion) && journal.Finish();
  if (!ok) {
    const std::string why = problem.empty() ? journal.error() : problem;
    journal.Rollback();
    progress_.repaired = 0;
    return Fail(why);
  }
  return true;
}

bool GameRepair::Run() {
  progress_ = RepairProgress();
  Report(true);
  std::string index;
  if (!FetchIndex(&index)) return false;
  Plan plan;
  if (!Check(index, plan)) return false;
  index.clear();
  index.shrink_to_fit();
  if (!plan.objects.empty() && !FetchObjects(plan)) return false;
  if ((!plan.files.empty() || !plan.pairs.empty()) && !Install(plan)) return false;
  // The objects are in place; their folder goes, and the one above it when the repair made it.
  platform::DeleteTree(ObjectsFolder());
  const std::string above = platform::FolderOf(Native(gameDir_, kRepairFolder));
  if (madeDataFolder_ && platform::IsDirEmpty(above)) platform::DeleteTree(above);
  progress_.stage = RepairProgress::Stage::kDone;
  Report(true);
  return true;
}

}  // namespace launcher
