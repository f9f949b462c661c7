// Each case forks a child that installs the launcher's crash handler and then crashes; the parent checks
// what a player would leave behind: the exit code, the one report beside the executable, its contents,
// an empty standard error and nothing else touched.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "launcher/core/mini_dumper.h"
#include "launcher/core/my_thread.h"
#include "launcher/core/run_log.h"
#include "platform/platform.h"
#include "platform/posix/crash_internal.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr const char* kVersionIni = "[Version]\r\nVersion=1.2.3\r\nLVersion=4.5\r\n";
constexpr const char* kWhat = "the crash test's own exception";

// ---- Ways to crash. Kept out of line so that each one is a frame of its own in the backtrace. ----

int* volatile g_nowhere = nullptr;
volatile bool g_keepRecursing = true;

__attribute__((noinline, no_sanitize_undefined)) void NullWrite() {
  *g_nowhere = 1;
}

__attribute__((noinline)) void AbortNow() {
  std::abort();
}

__attribute__((noinline)) int Overflow(int depth) {
  volatile char pad[4096];
  pad[0] = static_cast<char>(depth);
  const int deeper = g_keepRecursing ? Overflow(depth + 1) : 0;
  return deeper + pad[0];
}

__attribute__((noinline)) void ThrowFromDeepInside() {
  throw std::runtime_error(kWhat);
}

// No handler anywhere above: the exception escapes into std::terminate.
__attribute__((noinline)) void RunWithoutCatch() noexcept {
  ThrowFromDeepInside();
}

// A fault with the stack pointer in a page that exists but cannot be read: the unwinder faults too
// when it reads the first frame.
__attribute__((noinline)) void FaultWithBrokenStack() {
#if defined(__x86_64__)
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  char* middle = static_cast<char*>(page) + 2048;
  asm volatile("mov %0, %%rsp\n\tmovq (%%rsp), %%rax" ::"r"(middle) : "rax", "memory");
#else
  NullWrite();
#endif
}

// Run only under AddressSanitizer, which finds it.
volatile int g_pastTheEnd = 8;
__attribute__((noinline)) void HeapOverflow() {
  char* bytes = new char[4];
  bytes[g_pastTheEnd] = 1;
  delete[] bytes;
}

enum class How { NullWrite, Abort, StackOverflow, Exception, BrokenStack, SanitizerFinding };

void Crash(How how) {
  switch (how) {
    case How::NullWrite:
      NullWrite();
      break;
    case How::Abort:
      AbortNow();
      break;
    case How::StackOverflow:
      Overflow(0);
      break;
    case How::Exception:
      RunWithoutCatch();
      break;
    case How::BrokenStack:
      FaultWithBrokenStack();
      break;
    case How::SanitizerFinding:
      HeapOverflow();
      break;
  }
}

template <How how>
void CrashOnWorker(launcher::LauncherFrameWnd*) {
  if (how == How::Exception) {
    ThrowFromDeepInside();  // MyThread catches it and turns it into a crash
  } else {
    Crash(how);
  }
}

launcher::ThreadCallback WorkerFor(How how) {
  switch (how) {
    case How::NullWrite:
      return &CrashOnWorker<How::NullWrite>;
    case How::Abort:
      return &CrashOnWorker<How::Abort>;
    case How::StackOverflow:
      return &CrashOnWorker<How::StackOverflow>;
    case How::Exception:
      return &CrashOnWorker<How::Exception>;
    case How::BrokenStack:
      return &CrashOnWorker<How::BrokenStack>;
    case How::SanitizerFinding:
      return &CrashOnWorker<How::SanitizerFinding>;
  }
  return nullptr;
}

// ---- The child and its parent -------------------------------------------------------------------

struct ChildSetup {
  bool quiet = true;
  bool onWorker = false;
  How how = How::NullWrite;
  bool exeDirMissing = false;    // the report cannot be created
  bool secondDumper = false;     // a later, non-quiet MiniDumper while the first is current
  bool dumperGone = false;       // the handler object was destroyed before the crash
  bool faultInHandler = false;   // the handler itself faults while it writes the report
  bool withoutUnwinder = false;  // as on a machine without libunwind
  bool hangingUnwinder = false;  // an unwinder that waits forever (for a lock the crashed code holds)
};

// A handler whose own code faults while the report is being written.
class FaultingDumper : public launcher::MiniDumper {
 public:
  using MiniDumper::MiniDumper;

 protected:
  std::size_t UserStreams(const platform::CrashNote** streams) override {
    NullWrite();
    return MiniDumper::UserStreams(streams);
  }
};

struct Outcome {
  int status = -1;
  bool exited = false;
  std::string standardError;
  std::vector<std::string> exeDirFiles;
  std::vector<std::string> workDirFiles;
  std::string reportName;
  std::string report;
  std::string runLog;
  std::string versionIni;
  int childPid = 0;
  std::int64_t before = 0;
  std::int64_t after = 0;
};

// How every handled crash ends: exit code 0 and nothing on standard error.
testing::AssertionResult EndedQuietly(const Outcome& out) {
  if (!out.exited) return testing::AssertionFailure() << "did not exit; status " << out.status;
  if (WEXITSTATUS(out.status) != 0)
    return testing::AssertionFailure() << "exit code " << WEXITSTATUS(out.status);
  if (!out.standardError.empty())
    return testing::AssertionFailure() << "standard error: " << out.standardError;
  return testing::AssertionSuccess();
}

std::string OwnName() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  path[n > 0 ? n : 0] = '\0';
  const std::string full(path);
  return full.substr(full.rfind('/') + 1);
}

[[noreturn]] __attribute__((noinline)) void RunChild(const ChildSetup& setup, const std::string& exeDir,
                                                     const std::string& workDir,
                                                     const std::string& errorFile) {
  // The default action of a case without a handler must not leave a core file behind.
  rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  const int err = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (err < 0 || ::dup2(err, 2) < 0 || ::chdir(workDir.c_str()) != 0) ::_exit(90);
  platform::SetExecutableDirForTesting(exeDir);
  if (!setup.exeDirMissing) launcher::OpenRunLog(wxString::FromUTF8(exeDir));
  {
    launcher::MiniDumper* dumper =
        setup.faultInHandler ? new FaultingDumper(setup.quiet) : new launcher::MiniDumper(setup.quiet);
    if (setup.secondDumper) new launcher::MiniDumper(false);
    if (setup.withoutUnwinder) platform::crash_detail::g_unwinder = {};
    if (setup.hangingUnwinder) {
      platform::crash_detail::g_unwinder.initLocal2 = [](unw_cursor_t*, unw_context_t*, int) -> int {
        for (;;) ::pause();
      };
    }
    if (setup.dumperGone) delete dumper;
  }
  if (setup.onWorker) {
    if (!launcher::StartWorker(WorkerFor(setup.how), "create failed", "run failed", "crash worker"))
      ::_exit(91);
    // The worker ends the process; this bound only keeps a broken handler from hanging the suite.
    for (int i = 0; i < 3000; ++i) platform::SleepMs(10);
    ::_exit(92);
  }
  Crash(setup.how);
  ::_exit(93);
}

std::vector<std::string> Files(const std::string& folder) {
  auto names = platform::ListDir(folder).value_or(std::vector<std::string>{});
  std::sort(names.begin(), names.end());
  return names;
}

Outcome RunCrash(const ChildSetup& setup) {
  TempDir exeDir, workDir, outside;
  const std::string exeFolder = setup.exeDirMissing ? exeDir / "missing/" : exeDir.path();
  WriteFile(exeDir / "version.ini", kVersionIni);
  const std::string errorFile = outside / "stderr.txt";

  Outcome outcome;
  outcome.before = std::time(nullptr);
  const pid_t child = ::fork();
  if (child == 0) RunChild(setup, exeFolder, workDir.path(), errorFile);
  outcome.childPid = child;
  int status = 0;
  bool done = false;
  for (int i = 0; i < 6000 && !done; ++i) {  // at most a minute
    done = ::waitpid(child, &status, WNOHANG) == child;
    if (!done) platform::SleepMs(10);
  }
  if (!done) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    ADD_FAILURE() << "the crashed child did not end";
  }
  outcome.after = std::time(nullptr);
  outcome.status = status;
  outcome.exited = WIFEXITED(status);
  outcome.standardError = ReadFile(errorFile);
  outcome.exeDirFiles = Files(exeDir.path());
  outcome.workDirFiles = Files(workDir.path());
  outcome.versionIni = ReadFile(exeDir / "version.ini");
  outcome.runLog = ReadFile(exeDir / "run.log");
  for (const std::string& name : outcome.exeDirFiles) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dmp") == 0) {
      outcome.reportName = name;
      outcome.report = ReadFile(exeDir / name);
    }
  }
  return outcome;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// ---- The ways to crash, on the main thread and on a worker ---------------------------------------

struct CrashCase {
  const char* name;
  How how;
  bool onWorker;
  const char* signal;      // as the report names it
  const char* ourFrame;    // a function of ours that the backtrace must name
  const char* outerFrame;  // and one that called it, below even a stack overflow's thousands of frames
  bool exception;          // the report names the exception and what() said
};

void PrintTo(const CrashCase& c, std::ostream* os) {
  *os << c.name;
}

class CrashWay : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashWay, LeavesOneReportBesideTheExecutableAndEndsWithZero) {
  const CrashCase& c = GetParam();
  ChildSetup setup;
  setup.how = c.how;
  setup.onWorker = c.onWorker;
  const Outcome out = RunCrash(setup);

  ASSERT_TRUE(EndedQuietly(out));
  EXPECT_TRUE(out.workDirFiles.empty());
  EXPECT_EQ(out.versionIni, kVersionIni);

  // Exactly one report, named after the executable and the crash time, beside the run log.
  ASSERT_EQ(out.exeDirFiles, (std::vector<std::string>{out.reportName, "run.log", "version.ini"}));
  const std::string prefix = OwnName() + ".";
  ASSERT_EQ(out.reportName.compare(0, prefix.size(), prefix), 0) << out.reportName;
  const std::string stamp = out.reportName.substr(prefix.size(), out.reportName.size() - prefix.size() - 4);
  const std::int64_t seconds = std::stoll(stamp);
  EXPECT_GE(seconds, out.before);
  EXPECT_LE(seconds, out.after);

  const std::string& r = out.report;
  EXPECT_TRUE(Contains(r, std::string("signal: ") + c.signal)) << r;
  EXPECT_TRUE(Contains(r, c.ourFrame)) << r;
  EXPECT_TRUE(Contains(r, c.outerFrame)) << r;
  EXPECT_TRUE(Contains(r, "(" + stamp + ")")) << r;
  EXPECT_TRUE(Contains(r, "Version: 1.2.3\nLVersion: 4.5\n")) << r;
  const std::string mainThread = std::to_string(out.childPid) + " ";
  if (c.onWorker) {
    EXPECT_TRUE(Contains(r, "other threads:\n  " + mainThread)) << r;
    EXPECT_TRUE(Contains(r, " \"crash worker\"\n\nother threads:")) << r;  // named when it started
  } else {
    EXPECT_TRUE(Contains(r, "thread: " + mainThread)) << r;
  }
  EXPECT_TRUE(Contains(r, "/" + OwnName() + " build-id ")) << r;
  EXPECT_FALSE(Contains(r, "/" + OwnName() + " build-id none")) << r;
  if (c.exception) {
    EXPECT_TRUE(Contains(r, std::string("exception: std::runtime_error: ") + kWhat)) << r;
  }
  // An exception that escapes a worker leaves its line in the run log before the report.
  if (c.exception && c.onWorker) {
    EXPECT_TRUE(Contains(out.runLog, std::string("the thread ended with an exception: ") + kWhat))
        << out.runLog;
  }
}

const CrashCase kCrashCases[] = {
    {"NullWriteOnMain", How::NullWrite, false, "SIGSEGV (11)", "NullWrite", "RunChild", false},
    {"AbortOnMain", How::Abort, false, "SIGABRT (6)", "AbortNow", "RunChild", false},
    {"StackOverflowOnMain", How::StackOverflow, false, "SIGSEGV (11)", "Overflow", "RunChild", false},
    {"ExceptionOnMain", How::Exception, false, "SIGABRT (6)", "RunWithoutCatch", "RunChild", true},
    {"NullWriteOnWorker", How::NullWrite, true, "SIGSEGV (11)", "NullWrite", "MyThread5Entry", false},
    {"AbortOnWorker", How::Abort, true, "SIGABRT (6)", "AbortNow", "MyThread5Entry", false},
    {"StackOverflowOnWorker", How::StackOverflow, true, "SIGSEGV (11)", "Overflow", "MyThread5Entry", false},
    {"ExceptionOnWorker", How::Exception, true, "SIGABRT (6)", "EndByException", "MyThread5Entry", true},
};

INSTANTIATE_TEST_SUITE_P(Crashes, CrashWay, ::testing::ValuesIn(kCrashCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The handler's modes and failures ------------------------------------------------------------

TEST(MiniDumper, WithoutQuietThePromptGoesToStandardErrorAndTheReportIsSaved) {
  ChildSetup setup;
  setup.quiet = false;
  const Outcome out = RunCrash(setup);
  ASSERT_TRUE(out.exited);
  EXPECT_EQ(WEXITSTATUS(out.status), 0);
  ASSERT_FALSE(out.reportName.empty());
  EXPECT_TRUE(Contains(out.standardError,
                       "There was an unexpected error:\n\n\nWould you like to save a diagnostic file?\n\n"
                       "Filename: /"))
      << out.standardError;
  EXPECT_TRUE(Contains(out.standardError, "/" + out.reportName + "\n")) << out.standardError;
}

TEST(MiniDumper, AReportThatCannotBeCreatedStillEndsTheProcessQuietly) {
  ChildSetup setup;
  setup.exeDirMissing = true;
  const Outcome out = RunCrash(setup);
  ASSERT_TRUE(EndedQuietly(out));
  EXPECT_EQ(out.exeDirFiles, std::vector<std::string>{"version.ini"});
  EXPECT_TRUE(out.workDirFiles.empty());
}

TEST(MiniDumper, AReportThatCannotBeCreatedIsNamedOnStandardErrorWithoutQuiet) {
  ChildSetup setup;
  setup.exeDirMissing = true;
  setup.quiet = false;
  const Outcome out = RunCrash(setup);
  ASSERT_TRUE(out.exited);
  EXPECT_EQ(WEXITSTATUS(out.status), 0);
  EXPECT_TRUE(Contains(out.standardError, "Failed to create dump file '/")) << out.standardError;
  EXPECT_TRUE(Contains(out.standardError, "/missing/" + OwnName() + ".")) << out.standardError;
  EXPECT_TRUE(Contains(out.standardError, ".dmp' (error 2)\n")) << out.standardError;
}

TEST(MiniDumper, ASecondHandlerObjectChangesNothing) {
  ChildSetup setup;
  setup.secondDumper = true;  // not quiet: it would print the prompt if it were the current one
  const Outcome out = RunCrash(setup);
  ASSERT_TRUE(EndedQuietly(out));
  EXPECT_FALSE(out.reportName.empty());
}

TEST(MiniDumper, ACrashAfterTheHandlerObjectIsGoneTakesTheDefaultAction) {
  ChildSetup setup;
  setup.dumperGone = true;
  const Outcome out = RunCrash(setup);
  ASSERT_TRUE(WIFSIGNALED(out.status)) << out.status;
  EXPECT_EQ(WTERMSIG(out.status), SIGSEGV);
  EXPECT_TRUE(out.reportName.empty());
  EXPECT_TRUE(out.workDirFiles.empty());
}

TEST(MiniDumper, AStackThatCannotBeReadStillGivesAReport) {
  ChildSetup setup;
  setup.how = How::BrokenStack;
  const Outcome out = RunCrash(setup);
  ASSERT_TRUE(EndedQuietly(out));
  EXPECT_TRUE(Contains(out.report, "signal: SIGSEGV (11)")) << out.report;
  EXPECT_TRUE(Contains(out.report, "/" + OwnName() + " build-id ")) << out.report;
  // Where the unwinder stops depends on the build: with frame pointers it may still find the callers.
  EXPECT_TRUE(Contains(out.report, "#0 ")) << out.report;
}

TEST(MiniDumper, WithoutLibunwindTheBacktraceStillNamesModulesAndOffsets) {
  ChildSetup setup;
  setup.withoutUnwinder = true;
  const Outcome out = RunCrash(setup);
  ASSERT_TRUE(EndedQuietly(out));
  EXPECT_TRUE(Contains(out.report, "signal: SIGSEGV (11)")) << out.report;
  // The crashing function's frame: an offset a little way into NullWrite (more with sanitizers).
  Dl_info info{};
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(&NullWrite), &info), 0);
  const std::uintptr_t start =
      reinterpret_cast<std::uintptr_t>(&NullWrite) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  bool found = false;
  const std::regex frame("/" + OwnName() + "\\+0x([0-9a-f]+)");
  for (auto it = std::sregex_iterator(out.report.begin(), out.report.end(), frame);
       it != std::sregex_iterator(); ++it) {
    const std::uintptr_t offset = std::stoull((*it)[1].str(), nullptr, 16);
    found = found || (offset >= start && offset < start + 256);
  }
  EXPECT_TRUE(found) << std::hex << start << "\n" << out.report;
}

// The handler's own time limit (seconds) ends this case.
TEST(MiniDumper, ABacktraceThatHangsIsCutShortAndTheReportKept) {
  ChildSetup setup;
  setup.hangingUnwinder = true;
  const Outcome out = RunCrash(setup);
  ASSERT_TRUE(EndedQuietly(out));
  EXPECT_TRUE(Contains(out.report, "Version: 1.2.3\nLVersion: 4.5\n")) << out.report;
  EXPECT_TRUE(Contains(out.report, "/" + OwnName() + " build-id ")) << out.report;
  EXPECT_TRUE(Contains(out.report, "(the report was cut short here")) << out.report;
}

TEST(MiniDumper, ASecondFaultInsideTheHandlerEndsTheProcessAtOnce) {
  ChildSetup setup;
  setup.how = How::Abort;
  setup.faultInHandler = true;
  const Outcome out = RunCrash(setup);
  ASSERT_TRUE(WIFSIGNALED(out.status)) << out.status;
  EXPECT_EQ(WTERMSIG(out.status), SIGSEGV);
  EXPECT_TRUE(out.workDirFiles.empty());
}

#if defined(__SANITIZE_ADDRESS__)
// The handler is installed after the sanitizer's and takes over the crashes, but what the sanitizer finds
// must stay a failure of the build under test, not become a quiet report and exit code 0.
TEST(MiniDumper, ASanitizerFindingKeepsItsReportAndFails) {
  ChildSetup setup;
  setup.how = How::SanitizerFinding;
  const Outcome out = RunCrash(setup);
  EXPECT_FALSE(out.exited && WEXITSTATUS(out.status) == 0) << out.status;
  EXPECT_TRUE(Contains(out.standardError, "heap-buffer-overflow")) << out.standardError;
  EXPECT_TRUE(out.reportName.empty());
}
#endif

}  // namespace
