// Checking the installed game against its release and mending it. The release index (fetched, pinned by
// the manifest's SHA-256 and, in a signed release, signed) lists every file and, for each archive pair,
// every record; what is missing or differs is fetched from the content store by its SHA-256 and put in
// place under the install journal. Files the index does not name, and the settings the launcher seeds,
// are never touched.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/trust/trusted_keys.h"

namespace launcher {

// Where a release is: its index (absolute address and pin) and the content store (absolute, ending
// with "/"), for the version that is installed.
struct ReleaseSource {
  std::string version;
  std::string indexUrl;
  std::string indexSha256;
  std::string storeUrl;
};

// How far a repair is, for the strip.
struct RepairProgress {
  enum class Stage { kIndex, kChecking, kFetching, kInstalling, kDone, kFailed };
  Stage stage = Stage::kIndex;
  // Files of the index, an archive pair counted once.
  std::uint64_t filesChecked = 0;
  std::uint64_t filesTotal = 0;
  std::uint64_t bytesChecked = 0;
  std::uint64_t bytesTotal = 0;
  // Files and records found broken, and put right.
  std::uint64_t broken = 0;
  std::uint64_t repaired = 0;
  // The objects to fetch from the store, by count and size.
  std::uint64_t objectsFetched = 0;
  std::uint64_t objectsTotal = 0;
  std::uint64_t bytesFetched = 0;
  std::uint64_t fetchTotal = 0;
  // With kFailed: why, in run.log's terms.
  std::string error;
};

// The folder that keeps the store's objects of a repair until they are installed: a download broken
// off goes on from there at the next repair. Relative to the game folder.
constexpr const char* kRepairFolder = "data/repair";

class GameRepair {
 public:
  // gameDir ends with the separator.
  GameRepair(std::string gameDir, ReleaseSource source, const trust::TrustedKeys& keys);

  // Called on the repairing thread: progress as it moves (a few times a second at most while checking
  // and fetching), each repaired file or record for run.log, and whether the repair should stop.
  std::function<void(const RepairProgress&)> report;
  std::function<void(const std::string& line)> log;
  std::function<bool()> stop;
  // The versions the folder is at, recorded by the journal's commit as they are.
  std::string launcherVersion;

  // Checks the whole folder and mends what is broken. False when the repair could not finish: the
  // folder is then no worse than before, and progress().error says why.
  bool Run();
  const RepairProgress& progress() const { return progress_; }

  // A file of the game folder that no release may change: the settings the launcher seeds and what the
  // launcher and its library keep as they run.
  static bool Untouchable(const std::string& relative);

 private:
  struct Plan;
  class Checker;
  bool FetchIndex(std::string* text);
  // The index's extent for the progress, and its version against the release's.
  bool MeasureIndex(const std::string& index);
  // Checks the game folder against the index; what is broken goes into plan.
  bool Check(const std::string& index, Plan& plan);
  bool FetchObjects(Plan& plan);
  bool Install(Plan& plan);
  bool Fail(const std::string& why);
  // Where the store's objects wait until they are installed, with its separator.
  std::string ObjectsFolder() const;
  void Report(bool force);
  bool Stopped();
  // The curl progress function of the store's transfers.
  static int OnTransfer(void* self, double total, double now, double, double);

  std::string gameDir_;
  ReleaseSource source_;
  trust::TrustedKeys keys_;  // a copy: the caller's may not outlive the repair
  RepairProgress progress_;
  std::uint32_t lastReport_ = 0;
  std::uint64_t fetchedBefore_ = 0;  // bytes of the objects fetched before the current one
  bool madeDataFolder_ = false;
};

}  // namespace launcher
