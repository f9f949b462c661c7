// Every text the launcher shows, in the player's language: one catalogue, a key per text, each in the
// system's own Chinese wording and in English. The language is tarn.ini [Setup] Language.
#pragma once

#include <wx/string.h>

#include <string>
#include <vector>

namespace launcher {

enum class Language { kChinese, kEnglish };

// "en" is English; anything else (the default "zh" too) Chinese.
Language LanguageFromCode(const wxString& code);
const char* LanguageCode(Language language);

// The language texts are given in; set when the settings are loaded and when the player changes it.
// Any thread may read it.
void SetLanguage(Language language);
Language CurrentLanguage();

enum class TextId : int {
  // Message boxes
  kCaptionError,
  kCaptionNotice,
  kButtonOk,
  kButtonYes,
  kButtonNo,
  kNoVersionIni,
  kNoResolutionIni,
  kNoGameClient,
  kStillConnecting,
  // Boxes of the patch library (it asks in Chinese; the box translates)
  kPatchDownloadFailed,
  kVersionUpdateFailed,
  kPackageCheckFailed,
  // The update strip
  kStatusConnecting,
  kStatusRetrying,
  kStatusDownloading,  // file number, percent
  kStatusInstalling,   // file number, percent
  kStatusUpToDate,
  kStatusGaveUp,
  kStatusOtherLauncher,
  kStatusServerAway,  // seconds to the next try
  kStatusUpdatingTo,  // version
  kStatusFileOf,      // file number, file count
  kStatusWaitingForServer,
  kStatusTimeLeft,  // a duration
  kStatusRepairIndex,
  kStatusRepairChecking,
  kStatusRepairBroken,  // count
  kStatusRepairFetching,
  kStatusRepairInstalling,
  kStatusRepairSound,  // files checked
  kStatusRepairDone,   // files checked, repaired
  kStatusRepairFailed,
  kSeconds,         // seconds
  kMinutesSeconds,  // minutes, seconds
  kAreaFeatured,
  kAreaTelecom,
  kAreaNetcom,
  kTipChooseServer,
  // The main window's tooltips
  kTipClose,
  kTipMinimise,
  kTipHomePage,
  kTipRecharge,
  kTipForum,
  kTipCustomerService,
  kTipRegister,
  kTipSettings,
  kTipEnterGame,
  // The settings window
  kLabelDisplay,
  kLabelWindowed,
  kLabelSound,
  kLabelResolution,
  kLabelLanguage,
  kLanguageChinese,
  kLanguageEnglish,
  kLabelDownloadLimit,
  kNoDownloadLimit,
  kOpenLogFolder,
  kCopySupportInfo,
  kSupportInfoCopied,
  kRepairGame,
  kRepairStarted,
  kSettingsHint,
  kTipWindowed,
  kTipSave,
  kTipDiscard,
  // The web panels' offline page
  kOfflineCannotReach,
  kOfflineRetrying,
  kOfflineRetry,
  // A web panel whose page has not painted yet
  kLoading,
  // The registration window
  kRegisterSubmit,
  kAccountRegistered,  // account name
  // Pieces of the texts the update engine composes around names and versions
  kInstallStillAtVersion,
  kInstallAgainOnRestart,
  kInstallInterrupted,
  kInstallCheckDisk,
  kInstallPathTooLong,
  kInstallShorterFolder,
  kInstallFileMissing,
  kInstallNoTempRoom,
  kInstallCannotUnpack,
  kInstallStrayUpdater,
  kInstallCannotRead,
  kInstallCannotWrite,
  kInstallFailed,
  kInstallNoHandover,
  kInstallNoVersionFile,
  kInstallUnfinished,
  kDiskFull,
  kDiskFullNeeds,
  kDiskFullFreeSpace,
  kFullStop,
  kColon,
  kComma,
  kCount
};

struct CatalogueEntry {
  TextId id;
  const char* zh;
  const char* en;
  // Also found inside a longer text (a composed message, a page), not only as a whole one.
  bool phrase;
};
// Every entry, in key order.
const std::vector<CatalogueEntry>& Catalogue();

// UTF-8, static.
const char* Text(TextId id);
const char* Text(TextId id, Language language);

// A text in the system's Chinese wording (of a module's box, a composed message, a page of the skin) in
// the given language: a catalogue text as a whole, else every catalogue phrase within it. What the
// catalogue does not know stays as it is.
std::string Localise(const std::string& chinese, Language language);
std::string Localise(const std::string& chinese);

// A text or tooltip of a skin layout: a catalogue text, or one written "中文 English" as older skins do
// (the half in the language, the catalogue's English where it knows the Chinese half).
std::string LocaliseLayoutText(const std::string& text, Language language);

}  // namespace launcher
