// The next file of a session, downloaded on a thread of its own while the caller installs the one
// before it. The thread only writes the file's part in the library's folder of parts and feeds its
// digests; it never calls the caller's functions. What it has fetched so far is read through atomics by
// the thread that runs the session, which turns it into the caller's progress calls when the file's turn
// comes, and whose progress function alone can stop it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "tidemend/fetch.h"
#include "tidemend/file_digest.h"

namespace tidemend {

// The digests a file is checked with, fed as its body arrives.
struct FileDigests {
  Md5Stream md5;
  trust::DigestStream sha256{trust::DigestKind::kSha256};
};

// One file's download as FetchVerified would start it: into its part, going on from the bytes already
// there, bounded as the file's item bounds it.
struct PrefetchRequest {
  wxString address;
  std::string partial;
  std::uint64_t startFrom = 0;
  TransferLimits limits;
  bool md5 = false;
  bool sha256 = false;
};

class Prefetch {
 public:
  // Starts the download at once.
  explicit Prefetch(PrefetchRequest request);
  // Stops the download if it still runs and waits for its thread; the part stays where it is.
  ~Prefetch();
  Prefetch(const Prefetch&) = delete;
  Prefetch& operator=(const Prefetch&) = delete;

  const PrefetchRequest& request() const { return request_; }

  // Stops the download if it still runs and waits until it has ended.
  void Stop();

  // Waits until the download has ended. Meanwhile report is called on this thread with the file's
  // figures (total, done) whenever they change, at least every few tenths of a second, and at least
  // once; a non-zero answer stops the download, which then ends as cancelled.
  void Finish(const std::function<int(double total, double now)>& report);

  // After Finish or Stop: as DownloadResuming left them.
  bool fetched() const { return fetched_; }
  Transfer& transfer() { return transfer_; }
  FileDigests& digests() { return digests_; }

 private:
  static int OnProgress(void* self, double total, double now, double, double);
  void Run();

  PrefetchRequest request_;
  Transfer transfer_;
  FileDigests digests_;
  bool fetched_ = false;

  std::atomic<bool> stop_{false};
  std::atomic<double> total_{0};
  std::atomic<double> now_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t changes_ = 0;  // under mutex_
  bool ended_ = false;         // under mutex_
  std::thread thread_;
};

}  // namespace tidemend
