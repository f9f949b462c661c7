#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "../platform.h"

extern char** environ;

namespace platform {
namespace {

std::string BaseName(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Spawns a detached grandchild so that the started program never becomes our zombie.
bool SpawnDetached(const std::vector<std::string>& argv, const std::string& workingDir) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  pid_t child = ::fork();
  if (child < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return false;
  }
  if (child == 0) {
    ::close(pipeFds[0]);
    ::setsid();
    if (!workingDir.empty() && ::chdir(workingDir.c_str()) != 0) {
      int err = errno;
      (void)!::write(pipeFds[1], &err, sizeof err);
      ::_exit(127);
    }
    pid_t grandchild = ::fork();
    if (grandchild == 0) {
      ::execvp(args[0], args.data());
      int err = errno;
      (void)!::write(pipeFds[1], &err, sizeof err);
      ::_exit(127);
    }
    ::_exit(grandchild < 0 ? 127 : 0);
  }
  ::close(pipeFds[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  int err = 0;
  ssize_t n = ::read(pipeFds[0], &err, sizeof err);  // EOF when exec succeeded (close-on-exec)
  ::close(pipeFds[0]);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n <= 0;
}

// Calls visit(id, path) for each entry of folder whose name is a positive number: the processes of
// /proc, the threads of /proc/PID/task. False when the folder cannot be read.
template <typename Visit>
bool ForEachNumbered(const std::string& folder, Visit visit) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  while (dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    const long id = std::strtol(e->d_name, &end, 10);
    if (*end == '\0' && id > 0) visit(id, folder + "/" + e->d_name);
  }
  ::closedir(dir);
  return true;
}

}  // namespace

std::optional<std::vector<ProcessInfo>> ListProcesses() {
  std::vector<ProcessInfo> list;
  const bool read = ForEachNumbered("/proc", [&list](long pid, const std::string& base) {
    ProcessInfo info;
    info.pid = static_cast<int>(pid);
    char target[4096];
    ssize_t len = ::readlink((base + "/exe").c_str(), target, sizeof target - 1);
    if (len > 0) {
      target[len] = '\0';
      std::string exe = target;
      const std::string deleted = " (deleted)";
      if (exe.size() > deleted.size() &&
          exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
        exe.erase(exe.size() - deleted.size());
      info.exeName = BaseName(exe);
    }
    std::ifstream cmdline(base + "/cmdline", std::ios::binary);
    std::string argv0;
    if (cmdline && std::getline(cmdline, argv0, '\0')) info.argv0Name = BaseName(argv0);
    // A script started through its interpreter shows the script as its second word.
    if (cmdline && info.exeName != info.argv0Name) {
      std::string argv1;
      if (std::getline(cmdline, argv1, '\0') && !argv1.empty() && argv1[0] != '-' &&
          (info.argv0Name == "sh" || info.argv0Name == "bash" || info.argv0Name.rfind("python", 0) == 0))
        info.argv0Name = BaseName(argv1);
    }
    if (info.exeName.empty() && info.argv0Name.empty()) return;  // kernel threads, vanished processes
    list.push_back(std::move(info));
  });
  if (!read) return std::nullopt;
  return list;
}

bool TerminateProcess(int pid) {
  if (::kill(pid, SIGKILL) != 0) return false;
  // Reap our own child so that it leaves the process table; others are reaped by their parents.
  for (int i = 0; i < 100; ++i) {
    pid_t r = ::waitpid(pid, nullptr, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) break;
    SleepMs(5);
  }
  return true;
}

bool EnableDebugPrivilege() {
  return true;
}

int CurrentProcessId() {
  return static_cast<int>(::getpid());
}

namespace {

constexpr int kBackgroundNice = 10;

// The parent in /proc/PID/stat: the field after the command, which is in parentheses and may hold any
// character, so the last closing parenthesis ends it.
long ParentOf(const std::string& statPath) {
  std::ifstream in(statPath);
  std::string stat;
  if (!in || !std::getline(in, stat)) return -1;
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  char state = 0;
  long parent = -1;
  return std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &parent) == 2 ? parent : -1;
}

}  // namespace

std::vector<int> ChildProcesses() {
  std::vector<int> children;
  const long self = static_cast<long>(::getpid());
  ForEachNumbered("/proc", [&children, self](long pid, const std::string& dir) {
    if (ParentOf(dir + "/stat") == self) children.push_back(static_cast<int>(pid));
  });
  return children;
}

void BackgroundChildProcesses() {
  for (int child : ChildProcesses()) {
    // Nice is a property of each thread here; threads made later inherit it from the one that makes them.
    ForEachNumbered("/proc/" + std::to_string(child) + "/task", [](long tid, const std::string&) {
      errno = 0;
      const int now = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
      if (errno == 0 && now < kBackgroundNice)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kBackgroundNice);
    });
  }
}

bool StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workingDir) {
  std::vector<std::string> argv;
  argv.push_back(NativePath(program));
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return SpawnDetached(argv, workingDir);
}

bool MakeExecutable(const std::string& path) {
  struct stat st;
  const std::string p = NativePath(path);
  if (::stat(p.c_str(), &st) != 0) return false;
  const mode_t wanted =
      st.st_mode | S_IXUSR | ((st.st_mode & S_IRGRP) ? S_IXGRP : 0) | ((st.st_mode & S_IROTH) ? S_IXOTH : 0);
  return wanted == st.st_mode || ::chmod(p.c_str(), wanted) == 0;
}

bool OpenUrl(const std::string& url) {
  return SpawnDetached({"xdg-open", url}, std::string());
}

}  // namespace platform
