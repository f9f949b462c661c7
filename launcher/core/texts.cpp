/*
 * Holds the launcher's bilingual catalogue, indexed by TextId, and the current language. Text
 * picks an entry by key; Localise and LocaliseLayoutText translate Chinese text that comes from
 * elsewhere. Localise tries a whole-text match, then walks the text replacing phrase-flagged
 * entries, longest first, and copying everything else one UTF-8 character at a time.
 * LocaliseLayoutText keeps one half of a label that carries both languages. The language is one
 * atomic that Text and Localise read when not given one.
 */
#include "launcher/core/texts.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <iterator>
#include <optional>
#include <utility>

namespace launcher {
namespace {

using T = TextId;

// The Chinese texts are the system's own wording and stay exactly as they are.
constexpr CatalogueEntry kEntries[] = {
    {T::kCaptionError, "错误", "Error", false},
    {T::kCaptionNotice, "提示", "Notice", false},
    {T::kButtonOk, "确定", "OK", false},
    {T::kButtonYes, "是", "Yes", false},
    {T::kButtonNo, "否", "No", false},
    {T::kNoVersionIni, "游戏无法启动，缺少 Version.ini 文件或重新安装游戏！",
     "The game cannot start: Version.ini is missing. Please reinstall the game.", false},
    {T::kNoResolutionIni, "游戏无法启动，缺少 Resolution.ini 文件或重新安装游戏！",
     "The game cannot start: Resolution.ini is missing. Please reinstall the game.", false},
    {T::kNoGameClient, "游戏无法启动，缺少 tarn.exe 文件或重新安装游戏！",
     "The game cannot start: tarn.exe is missing. Please reinstall the game.", false},
    {T::kStillConnecting, "游戏正在连接服务器，请稍候！",
     "The game is connecting to the server. Please wait.", false},
    {T::kPatchDownloadFailed, "下载补丁发生错误", "The update could not be downloaded.", false},
    {T::kVersionUpdateFailed, "更新版本发生错误", "The game could not be brought up to the new version.",
     false},
    {T::kPackageCheckFailed, "更新资源包校验出错，请重新下载客户端安装包",
     "An update package failed its check. Please download the game's installer again.", false},
    {T::kStatusConnecting, "正在连接更新服务器…", "Connecting to the update server…", false},
    {T::kStatusRetrying, "无法连接更新服务器，正在重试…", "Cannot reach the update server — retrying…",
     false},
    {T::kStatusDownloading, "正在下载第 %d 个文件 %d%%", "Downloading file %d: %d%%", false},
    {T::kStatusInstalling, "正在安装第 %d 个文件 %d%%", "Installing file %d: %d%%", false},
    {T::kStatusUpToDate, "已是最新版本", "Up to date", false},
    {T::kStatusGaveUp, "暂时无法更新，仍可进入游戏", "Cannot update now — you can still play", false},
    {T::kStatusOtherLauncher, "另一个登录器正在更新此游戏文件夹，请稍候…",
     "Another launcher is updating this game folder — waiting…", false},
    {T::kStatusServerAway, "无法连接更新服务器，可以进入游戏；%u 秒后重试",
     "No update server answers — you can play; next try in %u s", false},
    {T::kStatusUpdatingTo, "更新到 %s", "Updating to %s", false},
    {T::kStatusFileOf, "第 %d/%d 个文件", "file %d of %d", false},
    {T::kStatusWaitingForServer, "正在等待服务器…", "waiting for the server…", false},
    {T::kStatusTimeLeft, "剩余 %s", "%s left", false},
    {T::kStatusRepairIndex, "正在获取游戏文件清单…", "Fetching the list of game files…", false},
    {T::kStatusRepairChecking, "正在检查游戏文件", "Checking the game files", false},
    {T::kStatusRepairBroken, "%d 处损坏", "%d broken", false},
    {T::kStatusRepairFetching, "正在下载修复文件", "Fetching repairs", false},
    {T::kStatusRepairInstalling, "正在修复游戏文件…", "Repairing the game files…", false},
    {T::kStatusRepairSound, "游戏文件完好：已检查 %d 个文件", "The game files are sound: %d files checked",
     false},
    {T::kStatusRepairDone, "修复完成：已检查 %d 个文件，修复 %d 处",
     "Repair done: %d files checked, %d repaired", false},
    {T::kStatusRepairFailed, "修复未完成，游戏文件未改动（详见 run.log）",
     "The repair did not finish; the game files are unchanged (see run.log)", false},
    {T::kSeconds, "%d 秒", "%d s", false},
    {T::kMinutesSeconds, "%d 分 %02d 秒", "%d min %02d s", false},
    {T::kAreaFeatured, "推荐区", "Featured", false},
    {T::kAreaTelecom, "电信区", "Telecom", false},
    {T::kAreaNetcom, "网通区", "Netcom", false},
    {T::kTipChooseServer, "选择服务器", "Choose a server", false},
    {T::kTipClose, "关闭", "Close", false},
    {T::kTipMinimise, "最小化", "Minimise", false},
    {T::kTipHomePage, "官方网站", "Home page", false},
    {T::kTipRecharge, "账号充值", "Recharge", false},
    {T::kTipForum, "玩家论坛", "Forum", false},
    {T::kTipCustomerService, "客服中心", "Customer service", false},
    {T::kTipRegister, "注册账号", "Create an account", false},
    {T::kTipSettings, "游戏设置", "Game settings", false},
    {T::kTipEnterGame, "进入游戏", "Enter the game", false},
    {T::kLabelDisplay, "显示模式", "Display", false},
    {T::kLabelWindowed, "窗口模式", "Windowed", false},
    {T::kLabelSound, "游戏音效", "Sound", false},
    {T::kLabelResolution, "分辨率", "Resolution", false},
    {T::kLabelLanguage, "语言", "Language", false},
    // A language is named in its own words, whatever the player reads otherwise.
    {T::kLanguageChinese, "中文", "中文", false},
    {T::kLanguageEnglish, "English", "English", false},
    {T::kLabelDownloadLimit, "下载限速", "Speed limit", false},
    {T::kNoDownloadLimit, "不限速", "No limit", false},
    {T::kOpenLogFolder, "打开日志文件夹", "Open log folder", false},
    {T::kCopySupportInfo, "复制支持信息", "Copy support info", false},
    {T::kSupportInfoCopied, "支持信息已复制到剪贴板。", "Support information copied to the clipboard.",
     false},
    {T::kRepairGame, "修复游戏", "Repair game", false},
    {T::kRepairStarted, "正在检查并修复游戏文件，进度显示在主窗口。",
     "Checking and repairing the game files; the main window shows how far.", false},
    {T::kSettingsHint, "设置将在下次启动游戏时生效。", "Changes apply the next time the game starts.", false},
    {T::kTipWindowed, "勾选后游戏以窗口运行", "Play in a window", false},
    {T::kTipSave, "保存设置", "Save", false},
    {T::kTipDiscard, "放弃更改", "Discard", false},
    {T::kOfflineCannotReach, "无法连接到服务器", "Cannot reach the server", true},
    {T::kOfflineRetrying, "每分钟自动重试", "Retrying every minute", true},
    {T::kOfflineRetry, "重试", "Retry", true},
    {T::kLoading, "正在加载…", "Loading…", false},
    {T::kRegisterSubmit, "提交注册", "Register", false},
    {T::kAccountRegistered, "账号 %s 注册成功", "Account %s registered", false},
    {T::kInstallStillAtVersion, "游戏仍为版本 ", "The game is still at version ", true},
    {T::kInstallAgainOnRestart, "，重新启动登录器将再次更新。",
     ". The launcher tries again when it next starts.", true},
    {T::kInstallInterrupted, "上次更新被中断，未能恢复游戏文件：",
     "The last update was interrupted and the game files could not be restored: ", true},
    {T::kInstallCheckDisk, "请检查磁盘后重新启动登录器。",
     "Please check the disk and start the launcher again.", true},
    {T::kInstallPathTooLong, "更新包的路径过长，无法安装：",
     "The update's path is too long to install: ", true},
    {T::kInstallShorterFolder, "请把游戏安装到路径较短的文件夹。",
     "Please install the game in a folder with a shorter path.", true},
    {T::kInstallFileMissing, "找不到下载的更新文件：", "The downloaded update cannot be found: ", true},
    {T::kInstallNoTempRoom, "无法在游戏文件夹的 temp 中解压更新包：",
     "The update cannot be unpacked into the game folder's temp: ", true},
    {T::kInstallCannotUnpack, "更新包无法解压：", "The update cannot be unpacked: ", true},
    {T::kInstallStrayUpdater, "更新包不是登录器更新，却带有更新程序，已拒绝安装：",
     "The update carries an updater program but is no launcher update; it was refused: ", true},
    {T::kInstallCannotRead, "无法读取解压后的更新包：", "The unpacked update cannot be read: ", true},
    {T::kInstallCannotWrite, "无法写入游戏文件夹：", "Cannot write to the game folder: ", true},
    {T::kInstallFailed, "更新安装失败：", "The update could not be installed: ", true},
    {T::kInstallNoHandover, "无法记录登录器更新：", "The launcher update cannot be recorded: ", true},
    {T::kInstallNoVersionFile, "无法保存版本文件 version.ini，请检查磁盘空间后重新启动登录器。",
     "version.ini cannot be saved. Please check the free disk space and start the launcher again.", true},
    {T::kInstallUnfinished, "更新未能完成：", "The update could not be finished: ", true},
    {T::kDiskFull, "磁盘空间不足，更新未能安装。", "The disk is full; the update was not installed.", true},
    {T::kDiskFullNeeds, "安装更新约需 ", "The update needs about ", true},
    {T::kDiskFullFreeSpace, " MB 可用空间，请清理磁盘后重新启动登录器。",
     " MB of free space. Please make room and start the launcher again.", true},
    {T::kFullStop, "。", ".", true},
    {T::kColon, "：", ": ", true},
    {T::kComma, "，", ", ", true},
};

// Checks at compile time that entry i carries key i and that there are exactly kCount entries,
// which is what lets Text index kEntries by the key's value.
constexpr bool InKeyOrder() {
  for (std::size_t i = 0; i < std::size(kEntries); ++i) {
    if (static_cast<std::size_t>(kEntries[i].id) != i) return false;
  }
  return std::size(kEntries) == static_cast<std::size_t>(TextId::kCount);
}
static_assert(InKeyOrder(), "one catalogue entry per key, in the keys' order");

// Chinese until SetLanguage changes it; atomic, so a read on one thread while another sets it is
// no data race.
std::atomic<Language> g_language{Language::kChinese};

// Linear search over every entry, phrase or not; only an exact match of the whole string counts,
// and the first such entry wins.
const CatalogueEntry* FindChinese(const std::string& text) {
  for (const CatalogueEntry& e : kEntries) {
    if (text == e.zh) return &e;
  }
  return nullptr;
}

// Phrases, the longest first, so that a phrase is never cut by a shorter one inside it.
const std::vector<const CatalogueEntry*>& Phrases() {
  // Built once on first use; the static's initialiser runs once even with concurrent first
  // callers.
  static const std::vector<const CatalogueEntry*> phrases = [] {
    std::vector<const CatalogueEntry*> list;
    for (const CatalogueEntry& e : kEntries) {
      if (e.phrase) list.push_back(&e);
    }
    // Sorted by byte length of the Chinese text, descending. Where the text continues with the
    // comma that opens kInstallAgainOnRestart's Chinese, that whole phrase is tried before the
    // lone kComma entry and takes the comma with it.
    std::stable_sort(list.begin(), list.end(), [](const CatalogueEntry* a, const CatalogueEntry* b) {
      return std::char_traits<char>::length(a->zh) > std::char_traits<char>::length(b->zh);
    });
    return list;
  }();
  return phrases;
}

// Bytes a UTF-8 sequence takes, from its lead byte: 0xF0 and up four, 0xE0 three, 0xC0 two,
// anything else one, so an ASCII byte or a stray continuation byte advances by one.
std::size_t Utf8Length(unsigned char lead) {
  return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// Chinese characters and the full-width punctuation around them.
bool IsWide(const std::string& text, std::size_t at) {
  // Only lead bytes 0xE3 and up count, so ASCII letters, blanks and slashes are never wide;
  // callers pass the index of a character's first byte.
  return static_cast<unsigned char>(text[at]) >= 0xE3;
}

// Strips blanks only, not tabs or line breaks; an empty or all-blank string gives an empty one.
std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// "显示模式 Display" or "重试 / Retry": the Chinese half ends with its last wide character, the other
// half starts with a Latin letter after nothing but blanks and a slash.
std::optional<std::pair<std::string, std::string>> SplitBilingual(const std::string& text) {
  // Remembers the byte just after the last wide character anywhere, so the second half never holds
  // one. For "重试 / Retry", chineseEnd is 6, blanks and the slash are skipped to 9, and the halves
  // are "重试" and "Retry".
  std::size_t chineseEnd = std::string::npos;
  for (std::size_t i = 0; i < text.size(); i += Utf8Length(static_cast<unsigned char>(text[i]))) {
    if (IsWide(text, i)) chineseEnd = i + Utf8Length(static_cast<unsigned char>(text[i]));
  }
  // No wide character, or text ending with one, leaves no second half.
  if (chineseEnd == std::string::npos || chineseEnd >= text.size()) return std::nullopt;
  std::size_t latin = chineseEnd;
  while (latin < text.size() && (text[latin] == ' ' || text[latin] == '/')) ++latin;
  // At least one blank or slash must separate the halves and the second must begin with a letter
  // as isalpha judges it; otherwise the text does not split.
  if (latin == chineseEnd || latin >= text.size() || !std::isalpha(static_cast<unsigned char>(text[latin])))
    return std::nullopt;
  return std::make_pair(Trim(text.substr(0, chineseEnd)), Trim(text.substr(latin)));
}

}  // namespace

Language LanguageFromCode(const wxString& code) {
  wxString trimmed = code;
  // Trims both ends and lowers the case, so " EN " gives English; any other code, empty included,
  // gives Chinese.
  return trimmed.Trim().Trim(false).Lower() == "en" ? Language::kEnglish : Language::kChinese;
}

// Chinese maps to zh, which LanguageFromCode reads back as Chinese because it is not en.
const char* LanguageCode(Language language) {
  return language == Language::kEnglish ? "en" : "zh";
}

void SetLanguage(Language language) {
  g_language = language;
}

Language CurrentLanguage() {
  return g_language;
}

const std::vector<CatalogueEntry>& Catalogue() {
  // A copy of the constexpr table as a vector, built once on first call, in key order.
  static const std::vector<CatalogueEntry> entries(std::begin(kEntries), std::end(kEntries));
  return entries;
}

const char* Text(TextId id, Language language) {
  const auto index = static_cast<std::size_t>(id);
  // A key outside the table, kCount included, gives an empty string instead of reading past the
  // end.
  if (index >= std::size(kEntries)) return "";
  return language == Language::kEnglish ? kEntries[index].en : kEntries[index].zh;
}

const char* Text(TextId id) {
  return Text(id, CurrentLanguage());
}

// A Chinese target returns the input untouched. Non-phrase entries translate only as the whole
// text; otherwise phrases are tried at each position and unknown text is copied through, so
// unknown Chinese stays Chinese. For "更新包无法解压：" followed by a path, kInstallCannotUnpack matches
// at 0 and the path is copied unchanged.
std::string Localise(const std::string& chinese, Language language) {
  if (language == Language::kChinese) return chinese;
  if (const CatalogueEntry* whole = FindChinese(chinese)) return whole->en;
  std::string out;
  for (std::size_t i = 0; i < chinese.size();) {
    const CatalogueEntry* found = nullptr;
    for (const CatalogueEntry* phrase : Phrases()) {
      // compare clips the length at the end of the string, so a phrase longer than what remains
      // never matches and never reads past it.
      if (chinese.compare(i, std::char_traits<char>::length(phrase->zh), phrase->zh) == 0) {
        found = phrase;
        break;
      }
    }
    // When "更新包无法解压：" ends the text, the output is "The update cannot be unpacked:" without its
    // trailing blank.
    if (found) {
      out += found->en;
      i += std::char_traits<char>::length(found->zh);
      // A phrase that ends a sentence with a blank leaves none before a line break or the end.
      if (!out.empty() && out.back() == ' ' && (i == chinese.size() || chinese[i] == '\n')) out.pop_back();
    } else {
      // Copies one whole UTF-8 character, so in well-formed text phrases are tried only at
      // character starts; the min keeps i from stepping past the end when the text stops inside a
      // sequence.
      const std::size_t length =
          std::min(Utf8Length(static_cast<unsigned char>(chinese[i])), chinese.size() - i);
      out.append(chinese, i, length);
      i += length;
    }
  }
  return out;
}

std::string Localise(const std::string& chinese) {
  return Localise(chinese, CurrentLanguage());
}

// A whole catalogue match comes first, kept as is for Chinese. Otherwise a split label gives its
// Chinese half for Chinese, and for English the catalogue's English of that half when known, else
// the label's own Latin half; a text that does not split is returned unchanged. "显示模式 Display"
// gives "显示模式" in Chinese and, through kLabelDisplay, "Display" in English.
std::string LocaliseLayoutText(const std::string& text, Language language) {
  if (const CatalogueEntry* whole = FindChinese(text))
    return language == Language::kEnglish ? whole->en : text;
  std::optional<std::pair<std::string, std::string>> halves = SplitBilingual(text);
  if (!halves) return text;
  if (language == Language::kChinese) return halves->first;
  const CatalogueEntry* known = FindChinese(halves->first);
  return known ? known->en : halves->second;
}

}  // namespace launcher
