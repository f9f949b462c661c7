// The catalogue of the launcher's texts: every key in both languages, the system's Chinese wording
// unchanged, and the Chinese of the skin, the patch library and the update engine given in English.
#include "launcher/core/texts.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "kit/kit.h"
#include "launcher/core/support_summary.h"
#include "platform/platform.h"

namespace {

using launcher::Language;
using launcher::Localise;
using launcher::LocaliseLayoutText;
using launcher::Text;
using launcher::TextId;

// Chinese characters and full-width punctuation: what a player who reads English should not meet.
bool HasChinese(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0xE3) return true;
  }
  return false;
}

// printf conversions in order ("%d", "%u"); "%%" is none.
std::string Conversions(const std::string& format) {
  std::string found;
  for (std::size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (format[i + 1] != '%') found += format.substr(i, 2);
    ++i;
  }
  return found;
}

TEST(Catalogue, EveryKeyHasBothLanguages) {
  const auto& entries = launcher::Catalogue();
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(TextId::kCount));
  std::set<std::string> chinese;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const launcher::CatalogueEntry& e = entries[i];
    EXPECT_EQ(static_cast<std::size_t>(e.id), i);
    ASSERT_TRUE(e.zh && e.en) << i;
    EXPECT_STRNE(e.zh, "") << i;
    EXPECT_STRNE(e.en, "") << i;
    EXPECT_EQ(Conversions(e.zh), Conversions(e.en)) << e.zh;
    // A Chinese text is looked up by its words: two keys with the same words could not both be found.
    EXPECT_TRUE(chinese.insert(e.zh).second) << e.zh;
    // Languages are named in their own words.
    if (e.id != TextId::kLanguageChinese) {
      EXPECT_FALSE(HasChinese(e.en)) << e.en;
    }
    EXPECT_STREQ(Text(e.id, Language::kChinese), e.zh);
    EXPECT_STREQ(Text(e.id, Language::kEnglish), e.en);
  }
}

// The texts the system has always shown, word for word.
TEST(Catalogue, ChineseTextsAreTheSystemsOwn) {
  const struct {
    TextId id;
    const char* text;
  } known[] = {
      {TextId::kCaptionError, "错误"},
      {TextId::kCaptionNotice, "提示"},
      {TextId::kNoVersionIni, "游戏无法启动，缺少 Version.ini 文件或重新安装游戏！"},
      {TextId::kNoResolutionIni, "游戏无法启动，缺少 Resolution.ini 文件或重新安装游戏！"},
      {TextId::kNoGameClient, "游戏无法启动，缺少 tarn.exe 文件或重新安装游戏！"},
      {TextId::kStillConnecting, "游戏正在连接服务器，请稍候！"},
      {TextId::kPatchDownloadFailed, "下载补丁发生错误"},
      {TextId::kVersionUpdateFailed, "更新版本发生错误"},
      {TextId::kPackageCheckFailed, "更新资源包校验出错，请重新下载客户端安装包"},
      {TextId::kStatusConnecting, "正在连接更新服务器…"},
      {TextId::kStatusRetrying, "无法连接更新服务器，正在重试…"},
      {TextId::kStatusDownloading, "正在下载第 %d 个文件 %d%%"},
      {TextId::kStatusInstalling, "正在安装第 %d 个文件 %d%%"},
      {TextId::kStatusUpToDate, "已是最新版本"},
      {TextId::kStatusGaveUp, "暂时无法更新，仍可进入游戏"},
      {TextId::kStatusOtherLauncher, "另一个登录器正在更新此游戏文件夹，请稍候…"},
      {TextId::kStatusServerAway, "无法连接更新服务器，可以进入游戏；%u 秒后重试"},
      {TextId::kSettingsHint, "设置将在下次启动游戏时生效。"},
  };
  for (const auto& k : known) EXPECT_STREQ(Text(k.id, Language::kChinese), k.text);
}

TEST(Catalogue, ChineseIsShownAsItStandsAndEnglishReplacesIt) {
  const struct {
    const char* chinese;
    const char* english;
  } cases[] = {
      // Whole texts: the patch library asks with these.
      {"下载补丁发生错误", "The update could not be downloaded."},
      {"更新资源包校验出错，请重新下载客户端安装包",
       "An update package failed its check. Please download the game's installer again."},
      {"错误", "Error"},
      {"确定", "OK"},
      // Texts the update engine composes around a path, an error and a version.
      {"更新包无法解压：/game/temp/a.upd\n游戏仍为版本 1.2，重新启动登录器将再次更新。",
       "The update cannot be unpacked: /game/temp/a.upd\nThe game is still at version 1.2. The launcher "
       "tries "
       "again when it next starts."},
      {"上次更新被中断，未能恢复游戏文件：disk error\n请检查磁盘后重新启动登录器。",
       "The last update was interrupted and the game files could not be restored: disk error\nPlease check "
       "the disk and start the launcher again."},
      {"磁盘空间不足，更新未能安装。\n安装更新约需 12 MB "
       "可用空间，请清理磁盘后重新启动登录器。\n游戏仍为版本 1.0。",
       "The disk is full; the update was not installed.\nThe update needs about 12 MB of free space. Please "
       "make room and start the launcher again.\nThe game is still at version 1.0."},
      // What nobody knows stays, and so does what is English already.
      {"Cannot write: /x", "Cannot write: /x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Localise(c.chinese, Language::kChinese), c.chinese);
    EXPECT_EQ(Localise(c.chinese, Language::kEnglish), c.english);
  }
}

// Every message the update engine can give, as it composes them, reads without Chinese in English.
TEST(Catalogue, TheUpdateEnginesMessagesHaveEnglish) {
  const char* const pieces[] = {
      "更新包的路径过长，无法安装：/p\n请把游戏安装到路径较短的文件夹。",
      "找不到下载的更新文件：/p",
      "无法在游戏文件夹的 temp 中解压更新包：/p",
      "更新包不是登录器更新，却带有更新程序，已拒绝安装：/p",
      "无法读取解压后的更新包：/p",
      "无法写入游戏文件夹：e",
      "更新安装失败：e",
      "无法记录登录器更新：/p",
      "无法保存版本文件 version.ini，请检查磁盘空间后重新启动登录器。",
      "更新未能完成：e",
  };
  for (const char* text : pieces) {
    const std::string english = Localise(text, Language::kEnglish);
    EXPECT_FALSE(HasChinese(english)) << english;
  }
}

TEST(Catalogue, SkinTextsFollowTheLanguage) {
  const struct {
    const char* written;
    const char* zh;
    const char* en;
  } cases[] = {
      {"显示模式", "显示模式", "Display"},
      {"关闭 Close", "关闭", "Close"},                        // older skins write both
      {"窗口模式 Play in a window", "窗口模式", "Windowed"},  // the catalogue's words win
      {"新区 / New area", "新区", "New area"},                // unknown Chinese: the skin's own English
      {"512 KB/s", "512 KB/s", "512 KB/s"},
      {"Tarn", "Tarn", "Tarn"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LocaliseLayoutText(c.written, Language::kChinese), c.zh) << c.written;
    EXPECT_EQ(LocaliseLayoutText(c.written, Language::kEnglish), c.en) << c.written;
  }
}

// What the default skin writes: every text and tooltip of its layouts, and its offline page, has English.
TEST(Catalogue, TheDefaultSkinReadsInEnglish) {
  const std::string skin = std::string(TARN_SOURCE_DIR) + "/skin/default/";
  std::optional<std::vector<std::string>> files = platform::ListDir(skin);
  ASSERT_TRUE(files);
  int seen = 0;
  std::function<void(const kit::XmlElement&, const std::string&)> walk = [&](const kit::XmlElement& e,
                                                                             const std::string& file) {
    for (const char* attribute : {"text", "tooltip"}) {
      const std::string* value = e.Attribute(attribute);
      if (!value || value->empty()) continue;
      ++seen;
      const std::string english = LocaliseLayoutText(*value, Language::kEnglish);
      if (english != "中文") {
        EXPECT_FALSE(HasChinese(english)) << file << ": " << *value;
      }
    }
    for (const kit::XmlElement& child : e.children) walk(child, file);
  };
  for (const std::string& name : *files) {
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".xml") != 0) continue;
    kit::XmlDocument document;
    ASSERT_TRUE(document.Load(skin + name)) << name;
    walk(*document.Root(), name);
  }
  EXPECT_GT(seen, 20);

  const std::optional<std::string> page = platform::ReadWholeFile(skin + "offline.html");
  ASSERT_TRUE(page);
  const std::string english = Localise(*page, Language::kEnglish);
  EXPECT_FALSE(HasChinese(english));
  EXPECT_NE(english.find(">Retry</a>"), std::string::npos);
  EXPECT_EQ(Localise(*page, Language::kChinese), *page);
}

TEST(SupportSummary, KeepsTheLastErrorLinesOfTheRunLog) {
  std::string log;
  for (int i = 1; i <= 30; ++i) {
    log += "2024-01-01 10:00:00: step " + std::to_string(i) + "\r\n";
    log += "2024-01-01 10:00:00: Error: update.cpp(9): failure " + std::to_string(i) + "\r\n";
  }
  const std::vector<std::string> lines = launcher::LastErrorLines(log, 20);
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines.front(), "2024-01-01 10:00:00: Error: update.cpp(9): failure 11");
  EXPECT_EQ(lines.back(), "2024-01-01 10:00:00: Error: update.cpp(9): failure 30");
  EXPECT_TRUE(launcher::LastErrorLines("2024-01-01 10:00:00: launcher started!\n", 20).empty());
}

}  // namespace
