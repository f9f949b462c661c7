/*
 * Assembles the support text from the version record, the launcher settings, the system
 * description, the UTC time and the newest error lines of run.log. LastErrorLines works on text
 * alone, so SupportSummary only reads the file, hands its contents over and appends the result
 * line by line.
 */
#include "launcher/core/support_summary.h"

#include <ctime>
#include <mutex>

#include "launcher/core/config.h"
#include "launcher/core/text.h"
#include "platform/platform.h"

namespace launcher {
namespace {

// Enough to see what went wrong last, few enough to paste into a message.
constexpr std::size_t kErrorLines = 20;

// The prefix the run log gives error lines after the time stamp.
constexpr char kErrorMark[] = ": Error: ";

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  // gmtime_r fills the caller's tm rather than a shared static one; the 32-byte buffer holds the
  // 19 characters the format produces.
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
  return text;
}

}  // namespace

std::vector<std::string> LastErrorLines(const std::string& runLog, std::size_t count) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < runLog.size()) {
    std::size_t end = runLog.find('\n', start);
    if (end == std::string::npos) end = runLog.size();
    std::string line = runLog.substr(start, end - start);
    // Run log lines end in CR LF; dropping the CR keeps it out of the copied text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find(kErrorMark) != std::string::npos) lines.push_back(line);
    // Stepping past the newline ends the loop after the last line, and a trailing newline adds no
    // empty line.
    start = end + 1;
  }
  // Keeps the newest count: with 25 matching lines and count 20, the first 5 are erased.
  if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
  return lines;
}

std::string SupportSummary(const wxString& instanceDir) {
  wxString version;
  wxString launcherVersion;
  {
    // Both versions are read under the one lock, so the pair comes from the same moment.
    std::lock_guard<std::mutex> lock(VersionInfo::Lock());
    version = VersionInfo::Instance().version;
    launcherVersion = VersionInfo::Instance().lVersion;
  }
  const LauncherSettings& settings = LauncherSettings::Instance();
  const unsigned limit = settings.downloadLimitKBs;
  std::string text = "Tarn launcher support information\n";
  text += "Game version (Version): " + Utf8(version) + "\n";
  text += "Launcher version (LVersion): " + Utf8(launcherVersion) + "\n";
  text += "Instance folder: " + Utf8(instanceDir) + "\n";
  text += "System: " + platform::SystemDescription() + "\n";
  text += std::string("Language: ") + LanguageCode(settings.language) + "\n";
  text += "Download limit: " + (limit ? std::to_string(limit) + " KB/s" : std::string("none")) + "\n";
  text += "Time (UTC): " + UtcNow() + "\n";
  text += "Last errors in run.log:\n";
  const std::optional<std::string> log = platform::ReadWholeFile(Utf8(instanceDir + "run.log"));
  const std::vector<std::string> errors =
      log ? LastErrorLines(*log, kErrorLines) : std::vector<std::string>();
  // An unreadable or missing run.log and a log without errors give different notes.
  if (errors.empty()) text += log ? "(none)\n" : "(run.log cannot be read)\n";
  for (const std::string& line : errors) text += line + "\n";
  return text;
}

}  // namespace launcher
