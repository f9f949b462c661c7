// A fresh folder per test, removed afterwards. Paths end with the separator, like instanceDir.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/platform.h"

namespace testing_support {

// Creates a uniquely named folder under base with mkdtemp and deletes its whole tree when the
// object goes out of scope. WriteFile and ReadFile move raw bytes to and from any path.
class TempDir {
 public:
  explicit TempDir(const std::string& base = "/tmp") {
    std::string tmpl = base + "/tarn-test-XXXXXX";
    char* made = ::mkdtemp(tmpl.data());
    // When mkdtemp fails, the path stays empty: the destructor then deletes nothing, and operator/
    // yields the bare name.
    path_ = made ? std::string(made) + "/" : std::string();
  }
  ~TempDir() {
    if (!path_.empty()) platform::DeleteTree(path_);
  }
  // Copying is disabled so that exactly one owner deletes the folder.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace testing_support
