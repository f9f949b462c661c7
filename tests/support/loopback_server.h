// An HTTP server on 127.0.0.1 inside the test process, on a free port, with per-path answers and a
// request count. Stops when it goes out of scope.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace testing_support {

class LoopbackServer {
 public:
  LoopbackServer() {
    server_.set_keep_alive_max_count(1);
    server_.Get(R"(.*)", [this](const httplib::Request& req, httplib::Response& res) { Answer(req, res); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~LoopbackServer() {
    server_.stop();
    thread_.join();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // Serves body with status for path. Unknown paths answer 404 with an empty body.
  void Serve(const std::string& path, const std::string& body, int status = 200,
             const std::string& contentType = "text/xml") {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = Route{body, status, contentType};
  }
  int Requests(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = counts_.find(path);
    return it == counts_.end() ? 0 : it->second;
  }
  int TotalRequests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    int total = 0;
    for (const auto& c : counts_) total += c.second;
    return total;
  }

 private:
  struct Route {
    std::string body;
    int status = 200;
    std::string contentType;
  };

  void Answer(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_[req.path];
    auto it = routes_.find(req.path);
    if (it == routes_.end()) {
      res.status = 404;
      return;
    }
    res.status = it->second.status;
    res.set_content(it->second.body, it->second.contentType.c_str());
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::map<std::string, int> counts_;
};

}  // namespace testing_support
