// A registration page on loopback for the real-window test. GET /reg.php?name=N shows the form with N in
// its "username" field; posting the form answers with "returnok" set to "true". Every request is
// appended to the log file as one line ("GET N" or "POST N"), so the test waits on what the server saw.
// Usage: register_page_server LOG_FILE; prints the port on the first line and serves until killed.
#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>

namespace {

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

const char kHead[] =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>reg</title></head>"
    "<body style=\"background:#1a1410;color:#e8d8b0\">";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: register_page_server LOG_FILE\n");
    return 2;
  }
  const std::string logPath = argv[1];
  std::mutex mutex;
  auto log = [&](const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    std::ofstream(logPath, std::ios::app) << line << "\n";
  };

  httplib::Server server;
  server.Get("/reg.php", [&](const httplib::Request& request, httplib::Response& response) {
    const std::string name = request.get_param_value("name");
    log("GET " + name);
    response.set_content(
        std::string(kHead) +
            "<form method=\"post\" action=\"/reg.php\">"
            "<p>账号 <input type=\"text\" name=\"username\" value=\"" +
            Escape(name) +
            "\"></p>"
            "<input type=\"hidden\" id=\"returnok\" value=\"\">"
            "<input type=\"submit\" name=\"registsubmit\" value=\"注册\"></form></body></html>",
        "text/html; charset=utf-8");
  });
  server.Post("/reg.php", [&](const httplib::Request& request, httplib::Response& response) {
    const std::string name = request.get_param_value("username");
    log("POST " + name);
    response.set_content(std::string(kHead) + "<p>注册成功: " + Escape(name) +
                             "</p><input type=\"hidden\" name=\"returnok\" value=\"true\"></body></html>",
                         "text/html; charset=utf-8");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::printf("%d\n", port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
