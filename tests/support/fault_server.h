// An HTTP server on 127.0.0.1 that misbehaves on purpose, per path: it stalls after the headers,
// trickles one byte at a time, sends a body without end, closes short of the announced length, or
// sends half a file and then nothing. Written on plain sockets so that every fault is exact. Every
// wait inside it ends when the server is destroyed, so a test never hangs on it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

enum class Fault {
  kNone,               // 200 with the body and its length
  kStallAfterHeaders,  // 200 announcing the body's length, then silence
  kTrickle,            // 200 announcing the body's length, then one byte per trickleMs
  kEndless,            // 200 without a length, then bytes for as long as the client reads
  kShortBody,          // 200 announcing twice the body's length, the body, then the connection closes
  kHalfThenSilence,    // 200 announcing the body's length, its first half, then silence
};

struct FaultAnswer {
  Fault fault = Fault::kNone;
  std::string body;
  int trickleMs = 1000;
};

class FaultServer {
 public:
  FaultServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ >= 0 && ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listener_, 16) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
      acceptor_ = std::thread([this] { AcceptLoop(); });
    }
  }
  ~FaultServer() {
    stopping_ = true;
    wake_.notify_all();
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> workers;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      workers.swap(workers_);
    }
    for (std::thread& worker : workers) worker.join();
    if (listener_ >= 0) ::close(listener_);
  }
  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;

  bool running() const { return port_ > 0; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  void Set(const std::string& path, FaultAnswer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[path] = std::move(answer);
  }
  int Requests(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = counts_.find(path);
    return it == counts_.end() ? 0 : it->second;
  }
  // Waits up to timeoutMs for the count of requests for path to reach count.
  bool WaitForRequests(const std::string& path, int count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return wake_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      auto it = counts_.find(path);
      return it != counts_.end() && it->second >= count;
    });
  }

 private:
  void AcceptLoop() {
    while (!stopping_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      workers_.emplace_back([this, client] {
        Serve(client);
        ::close(client);
      });
    }
  }

  // Sleeps up to ms, less when the server stops; false once it stops.
  bool Nap(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
  }

  // True once the client has closed the connection (it reads as end of file).
  static bool ClientGone(int client) {
    pollfd p{client, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char byte;
    return ::recv(client, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
  }

  // Gives up when the client has gone or the server stops, never blocking on a full socket.
  bool Send(int client, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      if (stopping_) return false;
      pollfd p{client, POLLOUT, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      if (p.revents & (POLLERR | POLLHUP)) return false;
      const ssize_t n = ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  static std::string Headers(const std::string& length) {
    std::string headers =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
    if (!length.empty()) headers += "Content-Length: " + length + "\r\n";
    return headers + "\r\n";
  }

  void HoldUntilGone(int client) {
    while (!ClientGone(client) && Nap(20)) {
    }
  }

  void Serve(int client) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      pollfd p{client, POLLIN, 0};
      if (stopping_) return;
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t start = request.find(' ') + 1;
    std::string path = request.substr(start, request.find(' ', start) - start);
    path = path.substr(0, path.find('?'));
    FaultAnswer answer;
    bool known = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++counts_[path];
      auto it = answers_.find(path);
      if (it != answers_.end()) {
        answer = it->second;
        known = true;
      }
    }
    wake_.notify_all();
    if (!known) {
      Send(client, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    const std::string& body = answer.body;
    switch (answer.fault) {
      case Fault::kNone:
        Send(client, Headers(std::to_string(body.size())) + body);
        return;
      case Fault::kStallAfterHeaders:
        if (Send(client, Headers(std::to_string(std::max<std::size_t>(body.size(), 1)))))
          HoldUntilGone(client);
        return;
      case Fault::kTrickle:
        if (!Send(client, Headers(std::to_string(body.size())))) return;
        for (std::size_t i = 0; i < body.size() && Nap(answer.trickleMs); ++i) {
          if (!Send(client, body.substr(i, 1))) return;
        }
        return;
      case Fault::kEndless: {
        if (!Send(client, Headers(""))) return;
        const std::string chunk(64 * 1024, 'x');
        while (!stopping_ && Send(client, chunk)) {
        }
        return;
      }
      case Fault::kShortBody:
        Send(client, Headers(std::to_string(body.size() * 2 + 1)) + body);
        return;
      case Fault::kHalfThenSilence:
        if (Send(client, Headers(std::to_string(body.size())) + body.substr(0, body.size() / 2)))
          HoldUntilGone(client);
        return;
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  mutable std::condition_variable wake_;
  std::vector<std::thread> workers_;
  std::map<std::string, FaultAnswer> answers_;
  std::map<std::string, int> counts_;
};

}  // namespace testing_support
