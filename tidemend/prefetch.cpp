#include "tidemend/prefetch.h"

#include <chrono>
#include <utility>

namespace tidemend {
namespace {

// libcurl asks the progress function about once a second even while nothing arrives; the session's
// thread asks its caller at least this often, so that the launcher's phase limit and its closing reach
// the download without waiting for data.
constexpr std::chrono::milliseconds kReportEvery{250};

}  // namespace

Prefetch::Prefetch(PrefetchRequest request) : request_(std::move(request)) {
  transfer_.progress = &Prefetch::OnProgress;
  transfer_.progressData = this;
  transfer_.limits = request_.limits;
  thread_ = std::thread([this] { Run(); });
}

Prefetch::~Prefetch() {
  Stop();
}

void Prefetch::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void Prefetch::Run() {
  // Nothing may leave a thread's body: a failure is a failed download, as it would be on the caller's.
  try {
    const Digests digests{request_.md5 ? &digests_.md5 : nullptr,
                          request_.sha256 ? &digests_.sha256 : nullptr};
    // The session's thread reads the request while this one runs: this thread works on copies, so that
    // nothing a string keeps for itself is shared.
    const wxString address(request_.address);
    const std::string partial(request_.partial);
    fetched_ = DownloadResuming(address, partial, transfer_, digests, request_.startFrom);
  } catch (...) {
    fetched_ = false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

int Prefetch::OnProgress(void* self, double total, double now, double, double) {
  Prefetch* prefetch = static_cast<Prefetch*>(self);
  // Zeros come between attempts: what arrived of the file is still there, as the caller's figures keep it.
  if (total > 0 || now > 0) {
    prefetch->total_ = total;
    prefetch->now_ = now;
  }
  {
    std::lock_guard<std::mutex> lock(prefetch->mutex_);
    ++prefetch->changes_;
  }
  prefetch->changed_.notify_all();
  return prefetch->stop_ ? 1 : 0;
}

void Prefetch::Finish(const std::function<int(double total, double now)>& report) {
  // The caller hears of the file at least once, as it would of its own download, even when it has
  // already arrived: its figures move on, and it may still stop the session here.
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    const bool ended = ended_;
    const std::uint64_t seen = changes_;
    lock.unlock();
    if (!stop_ && report(total_, now_) != 0) stop_ = true;
    lock.lock();
    if (ended) break;
    changed_.wait_for(lock, kReportEvery, [&] { return ended_ || changes_ != seen; });
  }
  lock.unlock();
  thread_.join();
  // Asked to stop after the last byte: the file counts as stopped, as a download of its own would
  // have been at its last report.
  if (stop_ && !transfer_.cancelled) {
    transfer_.cancelled = true;
    fetched_ = false;
  }
}

}  // namespace tidemend
