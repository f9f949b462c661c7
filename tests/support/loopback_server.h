// An HTTP server on 127.0.0.1 inside the test process, on a free port: canned answers per path (any
// status, a body, a redirect, a connection dropped in the middle of the body), and a count of the
// requests it got, with the time each arrived. Unknown paths answer 404. Stops when it goes out of scope.
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct Answer {
  int status = 200;
  std::string body;
  std::string location;  // sent as Location when not empty
  bool drop = false;     // announce more than the body and close the connection after it
  bool ranges = false;   // "Range: bytes=N-" gets 206 and the body from byte N (416 past its end);
                         // without it a range is ignored: the whole body with the status above
  int cutFirst = 0;      // the first cutFirst requests get only cutAt bytes before the connection closes
  size_t cutAt = 0;
  // Called on the server's thread for every request of the path before it is answered: the client
  // is then waiting with its file open, so a test can make its next file operation fail.
  std::function<void()> beforeAnswer{};
};

class LoopbackServer {
 public:
  LoopbackServer() {
    server_.Get(R"(.*)", [this](const httplib::Request& request, httplib::Response& response) {
      Respond(request, response);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 1000 && !server_.is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ~LoopbackServer() {
    server_.stop();
    thread_.join();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool running() const { return port_ > 0 && server_.is_running(); }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  void Set(const std::string& path, Answer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[path] = std::move(answer);
  }
  void Serve(const std::string& path, const std::string& body, int status = 200) {
    Set(path, Answer{status, body, "", false});
  }

  int Requests(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = counts_.find(path);
    return it == counts_.end() ? 0 : it->second;
  }
  // The Range header of each request for path, "" for none.
  std::vector<std::string> RangesAsked(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = rangesAsked_.find(path);
    return it == rangesAsked_.end() ? std::vector<std::string>{} : it->second;
  }
  // Body bytes handed to the connection for path, over all requests.
  size_t BytesSent(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = bytesSent_.find(path);
    return it == bytesSent_.end() ? 0 : it->second;
  }
  // When each request for path arrived, in order.
  std::vector<std::chrono::steady_clock::time_point> RequestTimes(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = requestTimes_.find(path);
    return it == requestTimes_.end() ? std::vector<std::chrono::steady_clock::time_point>{} : it->second;
  }
  int TotalRequests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    int total = 0;
    for (const auto& count : counts_) total += count.second;
    return total;
  }

 private:
  void Respond(const httplib::Request& request, httplib::Response& response) {
    Answer answer;
    int number = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      number = ++counts_[request.path];
      requestTimes_[request.path].push_back(std::chrono::steady_clock::now());
      rangesAsked_[request.path].push_back(request.get_header_value("Range"));
      auto it = answers_.find(request.path);
      if (it == answers_.end()) {
        response.status = 404;
        return;
      }
      answer = it->second;
    }
    if (answer.beforeAnswer) answer.beforeAnswer();
    // Every request with a range comes here too: this server's own range handling would cut the body
    // of an answer that claims to be whole.
    if (answer.ranges || answer.cutFirst > 0 || request.has_header("Range")) {
      RespondInPieces(request, response, answer, number);
      return;
    }
    AddSent(request.path, answer.body.size());
    response.status = answer.status;
    if (!answer.location.empty()) response.set_header("Location", answer.location);
    if (answer.drop) {
      const std::string body = answer.body;
      response.set_content_provider(body.size() + 1000, "application/octet-stream",
                                    [body](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset == 0 && !body.empty()) sink.write(body.data(), body.size());
                                      return false;  // closes the connection short of the announced length
                                    });
      return;
    }
    response.set_content(answer.body, "application/octet-stream");
  }

  void AddSent(const std::string& path, size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    bytesSent_[path] += bytes;
  }

  void RespondInPieces(const httplib::Request& request, httplib::Response& response, const Answer& answer,
                       int number) {
    const std::string range = request.get_header_value("Range");
    size_t from = 0;
    if (answer.ranges && range.rfind("bytes=", 0) == 0 && range.back() == '-') {
      from = std::stoul(range.substr(6));
      if (from >= answer.body.size()) {
        response.status = 416;
        response.set_header("Content-Range", "bytes */" + std::to_string(answer.body.size()));
        return;
      }
    }
    response.status = from > 0 ? 206 : answer.status;
    if (from > 0) {
      response.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                               std::to_string(answer.body.size() - 1) + "/" +
                                               std::to_string(answer.body.size()));
    }
    const std::string piece = answer.body.substr(from);
    const bool cut = number <= answer.cutFirst;
    const size_t sent = cut ? std::min(answer.cutAt, piece.size()) : piece.size();
    AddSent(request.path, sent);
    // Sent in chunks, which the server leaves alone instead of cutting ranges out of them itself.
    response.set_chunked_content_provider("application/octet-stream",
                                          [piece, sent, cut](size_t offset, httplib::DataSink& sink) {
                                            if (offset < sent) {
                                              sink.write(piece.data() + offset, sent - offset);
                                              return true;
                                            }
                                            if (cut) return false;
                                            sink.done();
                                            return true;
                                          });
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, int> counts_;
  std::map<std::string, std::vector<std::string>> rangesAsked_;
  std::map<std::string, std::vector<std::chrono::steady_clock::time_point>> requestTimes_;
  std::map<std::string, size_t> bytesSent_;
};

// An address on loopback where nothing listens: a connection is refused at once.
inline std::string RefusedUrl(const std::string& path) {
  int port = 0;
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (s >= 0) ::close(s);
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

}  // namespace testing_support
