#include "tidemend/live_patch_imp.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <utility>

#include "platform/platform.h"
#include "tidemend/fetch.h"
#include "tidemend/file_digest.h"
#include "tidemend/library_path.h"
#include "tidemend/protection_files.h"
#include "tidemend/version_text.h"
#include "tidemend/work_folder.h"

using formats::FirstElement;
using formats::IsLauncherEntry;
using formats::IsListItem;
using formats::NextElement;
using formats::PatchEntry;

namespace {

const char kErrorCaption[] = "错误";
const char kPatchFailedText[] = "下载补丁发生错误";
const char kVersionErrorText[] = "更新版本发生错误";
const char kVerifyFailedText[] = "更新资源包校验出错，请重新下载客户端安装包";

void ShowError(const char* text) {
  platform::ShowMessage(kErrorCaption, text);
}

std::string Utf8(const wxString& text) {
  return text.utf8_string();
}

// The size attribute of a file item; 0 without a readable one.
std::uint64_t AnnouncedSize(const wxXmlNode* item) {
  return trust::ParseSerial(Utf8(formats::ReadFileItem(item).size.value_or(wxString()))).value_or(0);
}

}  // namespace

CLivePatchImp::CLivePatchImp() = default;

CLivePatchImp::~CLivePatchImp() = default;

void CLivePatchImp::Release() {
  xmlsafe::FreeXmlTree(m_docManifest.DetachRoot());
}

bool CLivePatchImp::FetchDocument(const wxString& url, wxXmlDocument& document, trust::DocumentKind kind,
                                  const wxString& sha256) {
  tidemend::Transfer transfer;
  transfer.progress = m_pfnProgress;
  tidemend::DocumentCheck check;
  check.keys = SignedRelease() ? &keys_ : nullptr;
  check.kind = kind;
  check.sha256 = Utf8(sha256);
  const bool fetched = tidemend::FetchDocument(url, document, transfer, check);
  cancelled_ = cancelled_ || transfer.cancelled;
  if (!check.refusal.empty()) {
    Refuse(std::string(trust::KindName(kind)) + " " + Utf8(url), check.refusal);
  } else if (!fetched && transfer.diskFull) {
    // A document that announced no length may be as long as any document may be.
    DiskFull(tidemend::DocumentPath(),
             static_cast<std::uint64_t>(transfer.announcedBytes > 0 ? transfer.announcedBytes
                                                                    : kDocumentByteLimit));
  }
  return fetched;
}

void CLivePatchImp::Refuse(const std::string& what, const std::string& why) {
  refusal_ = what + ": " + why;
  SetStatus(wxString(kRefusedStatusPrefix) + wxString::FromUTF8(refusal_));
}

void CLivePatchImp::DiskFull(const std::string& path, std::uint64_t bytes) {
  diskFull_ = true;
  diskFullPath_ = path;
  diskFullBytes_ = 0;
  NeedAlso(bytes);
}

void CLivePatchImp::NeedAlso(std::uint64_t bytes) {
  // Sizes come from the server: a sum that would wrap says "more than any disk" instead.
  diskFullBytes_ = bytes > UINT64_MAX - diskFullBytes_ ? UINT64_MAX : diskFullBytes_ + bytes;
  SetStatus(wxString(kDiskFullStatusPrefix) +
            wxString::FromUTF8(std::to_string(diskFullBytes_) + " " + diskFullPath_));
}

bool CLivePatchImp::Due(const wxXmlNode* entry, const wxString& launcherVersion) const {
  if (IsLauncherEntry(entry)) return tidemend::CompareVersions(launcherVersion, m_strLauncherVersion) < 0;
  const wxString version = formats::ReadEntry(entry).version;
  return !version.empty() && tidemend::CompareVersions(version, m_strInstalledVersion) > 0;
}

std::uint64_t CLivePatchImp::DueSizesAfter(const wxXmlNode* entry, const wxString& launcherVersion) const {
  std::uint64_t bytes = 0;
  for (const wxXmlNode* later = NextElement(entry); later; later = NextElement(later)) {
    if (!Due(later, launcherVersion)) continue;
    // A file list's sizes are known only once it is fetched.
    const PatchEntry patch = formats::ReadEntry(later);
    const std::uint64_t size = patch.details ? AnnouncedSize(patch.details) : 0;
    bytes = size > UINT64_MAX - bytes ? UINT64_MAX : bytes + size;
  }
  return bytes;
}

bool CLivePatchImp::AcceptRelease(const wxXmlNode* root, const wxString& url) {
  const std::string what = "manifest " + Utf8(url);
  const std::optional<std::uint64_t> serial =
      trust::ParseSerial(Utf8(formats::ReadSerial(root).value_or(wxString())));
  if (!serial) {
    Refuse(what, "it has no serial");
    return false;
  }
  const std::string versionFile = tidemend::LibraryFolder() + "version.ini";
  const std::uint64_t accepted =
      trust::ParseSerial(platform::GetProfileString(versionFile, "Version", "Serial", "0")).value_or(0);
  if (*serial < accepted) {
    Refuse(what, "its serial " + std::to_string(*serial) + " is older than the " + std::to_string(accepted) +
                     " this folder has accepted");
    return false;
  }
  if (const std::optional<wxString> expires = formats::ReadExpiry(root)) {
    const std::optional<std::time_t> end = trust::ParseUtcTimestamp(Utf8(*expires));
    if (!end) {
      Refuse(what, "its expiry " + Utf8(*expires) + " is not a UTC time");
      return false;
    }
    if (std::time(nullptr) >= *end) {
      Refuse(what, "it expired at " + Utf8(*expires));
      return false;
    }
  }
  // A replayed older release is refused from now on. version.ini is the launcher's and may be missing
  // in a folder still being set up; the serial then waits for the next manifest.
  if (*serial > accepted && platform::FileExists(versionFile))
    platform::WriteProfileString(versionFile, "Version", "Serial", std::to_string(*serial));
  return true;
}

bool CLivePatchImp::FindRelease(const wxString& version, LiveRelease* release) const {
  const wxXmlNode* root = m_docManifest.GetRoot();
  if (!root || version.empty()) return false;
  // An address with a scheme stands as it is (and only http and https are taken); any other is relative
  // to the manifest's.
  const auto resolve = [this](const wxString& url) { return url.Contains("://") ? url : m_strBaseUrl + url; };
  const std::optional<formats::ReleaseEntry> entry =
      formats::ReadReleaseEntry(formats::FindReleaseEntry(root, version));
  if (!entry) return false;
  wxString store = entry->store;
  if (!store.empty() && !store.EndsWith("/")) store += "/";
  release->version = version;
  release->indexUrl = resolve(entry->url);
  release->indexSha256 = entry->sha256.Lower();
  release->storeUrl = resolve(store);
  return IsWebAddress(release->indexUrl) && IsWebAddress(release->storeUrl);
}

bool CLivePatchImp::LoadManifest(const wchar_t* manifestUrl, const wchar_t* installedVersion) {
  const wxString url = manifestUrl ? wxString(manifestUrl) : wxString();
  const size_t slash = url.rfind('/');
  m_strBaseUrl = slash == wxString::npos ? wxString() : url.substr(0, slash + 1);
  if (url.empty()) return false;

  // A failed fetch keeps the previous manifest and its versions.
  cancelled_ = false;
  refusal_.clear();
  diskFull_ = false;
  SetStatus(wxString());
  keys_ = trust::LoadTrustedKeys(tidemend::LibraryFolder());
  xmlsafe::XmlDocument fetched;
  if (!FetchDocument(url, fetched, trust::DocumentKind::kManifest, wxString())) return false;
  if (SignedRelease() && fetched.GetRoot() && !AcceptRelease(fetched.GetRoot(), url)) return false;
  Release();
  m_docManifest.SetRoot(fetched.DetachRoot());
  m_strInstalledVersion = installedVersion ? wxString(installedVersion) : wxString();
  m_strReachedVersion = m_strInstalledVersion;

  const wxXmlNode* root = m_docManifest.GetRoot();
  if (!root) return false;
  // The launcher version of a manifest that announces none stays what the last one said.
  wxString patchVersion;
  formats::ReadAnnouncedVersions(root, &patchVersion, &m_strLauncherVersion);
  m_strPatchVersion = patchVersion;
  return true;
}

bool CLivePatchImp::RunPatches(const wxString& version, const wxString& launcherVersion) {
  const wxXmlNode* root = m_docManifest.GetRoot();
  if (!root) return true;
  cancelled_ = false;
  refusal_.clear();
  diskFull_ = false;
  SetStatus(wxString());
  // The player's download limit, chosen in the launcher's settings window, holds here too.
  SetReceiveLimit(
      static_cast<curl_off_t>(std::strtoul(
          platform::GetProfileString(tidemend::LibraryFolder() + "tarn.ini", "Setup", "DownloadLimitKBs", "0")
              .c_str(),
          nullptr, 10)) *
      1024);
  struct SessionEnd {
    CLivePatchImp* patch;
    ~SessionEnd() {
      patch->DropPrefetch();
      patch->nextEntry_ = nullptr;
      patch->upNext_ = nullptr;
      patch->inSession_ = false;
      patch->lists_.clear();
    }
  } sessionEnd{this};
  if (!Survey(version, launcherVersion)) return false;
  inSession_ = true;

  if (version == "0.0") {
    if (!InstallBase(launcherVersion)) return false;
  } else {
    for (const wxXmlNode* entry = FirstElement(root); entry; entry = NextElement(entry)) {
      if (!Due(entry, launcherVersion)) continue;
      const bool launcherPatch = IsLauncherEntry(entry);
      const PatchEntry patch = formats::ReadEntry(entry);
      nextEntry_ = NextElement(entry);
      while (nextEntry_ && !Due(nextEntry_, launcherVersion)) nextEntry_ = NextElement(nextEntry_);
      // A launcher entry brings a launcher version; its client version stays empty.
      const wxString clientVersion = launcherPatch ? wxString() : patch.version;
      const bool fetched =
          patch.details ? FetchDetails(patch.details, clientVersion, launcherPatch, false, true)
                        : FetchFileList(patch.url, clientVersion, launcherPatch, false, patch.listSha256);
      if (!fetched) {
        if (diskFull_) NeedAlso(DueSizesAfter(entry, launcherVersion));
        return false;
      }
    }
    nextEntry_ = nullptr;
  }

  if (!tidemend::LibraryFolder().empty() && ProtectionFileMissing()) RepairLauncher();
  if (diskFull_) return false;
  // Every due file arrived: parts still lying about belong to files no longer wanted.
  DropPrefetch();
  if (!RemovePartials(false)) return false;
  NotifyEnd();
  return true;
}

void CLivePatchImp::CountFile(const wxXmlNode* item) {
  ++session_.fileCount;
  session_.totalBytes += static_cast<double>(AnnouncedSize(item));
}

bool CLivePatchImp::SurveyEntry(const PatchEntry& patch) {
  if (patch.details) {
    CountFile(patch.details);
    return true;
  }
  if (patch.url.empty()) return true;
  auto list = std::make_unique<xmlsafe::XmlDocument>();
  if (!FetchDocument(patch.url, *list, trust::DocumentKind::kList, patch.listSha256)) {
    // Its own turn fetches it again and tells the player what went wrong there.
    return refusal_.empty() && !diskFull_ && !cancelled_;
  }
  for (const wxXmlNode* child = FirstElement(list->GetRoot()); child; child = NextElement(child)) {
    if (IsListItem(child)) CountFile(child);
  }
  lists_[(patch.url + "\n" + patch.listSha256).ToStdWstring()] = std::move(list);
  return true;
}

bool CLivePatchImp::Survey(const wxString& version, const wxString& launcherVersion) {
  session_ = LivePatchProgress();
  lists_.clear();
  const wxXmlNode* root = m_docManifest.GetRoot();
  if (version != "0.0") {
    for (const wxXmlNode* entry = FirstElement(root); entry; entry = NextElement(entry)) {
      if (Due(entry, launcherVersion) && !SurveyEntry(formats::ReadEntry(entry))) return false;
    }
    return true;
  }
  if (launcherVersion != m_strLauncherVersion) {
    for (const wxXmlNode* entry = FirstElement(root); entry; entry = NextElement(entry)) {
      if (!IsLauncherEntry(entry)) continue;
      const PatchEntry patch = formats::ReadLauncherEntry(entry);
      if (patch.version.empty() || patch.version != m_strLauncherVersion) continue;
      if (!SurveyEntry(patch)) return false;
      break;
    }
  }
  PatchEntry base;
  formats::ReadBaseEntry(root, &base);
  return SurveyEntry(base);
}

bool CLivePatchImp::InstallBase(const wxString& launcherVersion) {
  if (launcherVersion != m_strLauncherVersion && !CatchUpLauncher()) return false;
  PatchEntry base;
  switch (formats::ReadBaseEntry(m_docManifest.GetRoot(), &base)) {
    case formats::BaseContent::kNoBase:
      return true;
    case formats::BaseContent::kFiles:
      return FetchFileList(base.url, m_strPatchVersion, false, false, base.listSha256);
    case formats::BaseContent::kDetails:
      return FetchDetails(base.details, m_strPatchVersion, false, false, true);
    case formats::BaseContent::kNeither:
      break;
  }
  return false;
}

bool CLivePatchImp::CatchUpLauncher() {
  for (const wxXmlNode* entry = FirstElement(m_docManifest.GetRoot()); entry; entry = NextElement(entry)) {
    if (!IsLauncherEntry(entry)) continue;
    const PatchEntry patch = formats::ReadLauncherEntry(entry);
    if (patch.version.empty() || patch.version != m_strLauncherVersion) continue;
    return patch.details ? FetchDetails(patch.details, patch.version, true, false, true)
                         : FetchFileList(patch.url, patch.version, true, false, patch.listSha256);
  }
  return true;
}

bool CLivePatchImp::RepairLauncher() {
  for (const wxXmlNode* entry = FirstElement(m_docManifest.GetRoot()); entry; entry = NextElement(entry)) {
    if (!IsLauncherEntry(entry)) continue;
    const PatchEntry patch = formats::ReadLauncherEntry(entry);
    if (patch.version.empty()) continue;
    return patch.details ? FetchDetails(patch.details, patch.version, true, true, false)
                         : FetchFileList(patch.url, patch.version, true, true, patch.listSha256);
  }
  return true;
}

bool CLivePatchImp::FetchDetails(const wxXmlNode* details, const wxString& version, bool launcherPatch,
                                 bool repair, bool advanceReached) {
  entryLauncherPatch_ = launcherPatch;
  upNext_ = FirstFileOf(nextEntry_);
  if (!FetchItem(details, repair)) {
    if (cancelled_ || !refusal_.empty() || diskFull_) return false;
    SetVersionErrorStatus(version);
    ShowError(kPatchFailedText);
    return false;
  }
  if (advanceReached) m_strReachedVersion = version;
  NotifyPatch(launcherPatch, repair);
  return true;
}

bool CLivePatchImp::FetchFileList(const wxString& url, const wxString& version, bool launcherPatch,
                                  bool repair, const wxString& listSha256) {
  if (url.empty()) return true;
  std::unique_ptr<xmlsafe::XmlDocument> list;
  const auto surveyed = lists_.find((url + "\n" + listSha256).ToStdWstring());
  if (surveyed != lists_.end()) {
    list = std::move(surveyed->second);
    lists_.erase(surveyed);
  } else {
    list = std::make_unique<xmlsafe::XmlDocument>();
    if (!FetchDocument(url, *list, trust::DocumentKind::kList, listSha256)) return false;
  }
  entryLauncherPatch_ = launcherPatch;
  for (const wxXmlNode* child = FirstElement(list->GetRoot()); child; child = NextElement(child)) {
    if (IsListItem(child)) {
      upNext_ = FileAfter(child);
      if (!FetchItem(child, repair)) {
        if (diskFull_) {
          for (const wxXmlNode* rest = NextElement(child); rest; rest = NextElement(rest)) {
            if (IsListItem(rest)) NeedAlso(AnnouncedSize(rest));
          }
        }
        if (cancelled_ || !refusal_.empty() || diskFull_) return false;
        SetVersionErrorStatus(version);
        ShowError(kPatchFailedText);
        return false;
      }
    } else {
      SetVersionErrorStatus(version);
      ShowError(kVersionErrorText);
    }
  }
  m_strReachedVersion = version;
  NotifyPatch(launcherPatch, repair);
  return true;
}

std::string CLivePatchImp::PinsProblem(const wxXmlNode* item, Expected& expected) {
  const formats::FileItem pins = formats::ReadFileItem(item);
  expected.sha256 = Utf8(pins.sha256);
  const std::optional<std::uint64_t> size = trust::ParseSerial(Utf8(pins.size.value_or(wxString())));
  if (!trust::IsSha256Hex(expected.sha256)) return "it has no sha256";
  if (!size) return "it has no exact size";
  for (char& c : expected.sha256) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  expected.size = *size;
  // An empty file still gets its one transfer; the limit is what the body may not pass.
  expected.maxBytes = static_cast<curl_off_t>(*size);
  return std::string();
}

bool CLivePatchImp::ReadPins(const wxXmlNode* item, const std::string& what, Expected& expected) {
  const std::string problem = PinsProblem(item, expected);
  if (problem.empty()) return true;
  Refuse(what, problem);
  return false;
}

CLivePatchImp::Plan CLivePatchImp::PlanItem(const wxXmlNode* item, ItemPlan& plan) const {
  const std::string libraryFolder = tidemend::LibraryFolder();
  if (!item || libraryFolder.empty()) return Plan::kInvalid;
  const formats::FileItem file = formats::ReadFileItem(item);
  plan.expected.md5 = file.hash.value_or(wxString());
  plan.local = Utf8(file.local);
  const std::string name = Utf8(file.name);
  const wxString& url = file.url;
  if (name.empty() || url.empty()) return Plan::kInvalid;
  // The announced size is also the most this file may bring; without one the generous default holds.
  if (file.size) {
    const wxString& size = *file.size;
    plan.sized = true;
    plan.size = std::strtol(size.utf8_str(), nullptr, 10);
    const long long announced = std::strtoll(size.utf8_str(), nullptr, 10);
    if (announced > 0) {
      plan.expected.maxBytes = announced;
      plan.expected.announced = static_cast<std::uint64_t>(announced);
    }
  }
  if (SignedRelease()) {
    plan.why = PinsProblem(item, plan.expected);
    if (!plan.why.empty()) {
      plan.what = "file " + name;
      return Plan::kRefused;
    }
  }

  // Names come from the update server: one that would leave its folder is refused, never followed.
  if (platform::EscapesBase(name) || platform::EscapesBase(plan.local)) return Plan::kInvalid;
  plan.address = url.Contains("http:") ? url : m_strBaseUrl + url;
  if (!IsWebAddress(plan.address)) {
    plan.what = "file " + name;
    plan.why = "its address " + Utf8(plan.address) + " is neither http nor https";
    return Plan::kRefused;
  }
  // Without local the file goes to the library's temp area, where the launcher unpacks its packages,
  // rather than into whatever folder the process was started from.
  plan.folder = libraryFolder + (plan.local.empty() ? std::string(tidemend::kTempFolderName)
                                                    : platform::NativePath(plan.local));
  plan.target = plan.folder + platform::kSep + platform::NativePath(name);
  return Plan::kOk;
}

bool CLivePatchImp::FetchItem(const wxXmlNode* item, bool repair) {
  ItemPlan plan;
  const Plan planned = PlanItem(item, plan);
  if (plan.sized) m_nFileSize = plan.size;
  if (planned == Plan::kRefused) Refuse(plan.what, plan.why);
  if (planned != Plan::kOk) return false;
  if (plan.local.empty() ? !PrepareFolder(tidemend::kTempFolderName) : !platform::CreateDirs(plan.folder))
    return false;
  // An existing target stays as it is until its replacement is whole and verified.
  return FetchVerified(plan.address, plan.target, plan.expected, repair);
}

const wxXmlNode* CLivePatchImp::FirstFileOf(const wxXmlNode* entry) const {
  if (!entry) return nullptr;
  const PatchEntry patch = formats::ReadEntry(entry);
  if (patch.details) return patch.details;
  if (patch.url.empty()) return nullptr;
  const auto surveyed = lists_.find((patch.url + "\n" + patch.listSha256).ToStdWstring());
  if (surveyed == lists_.end() || !surveyed->second) return nullptr;
  const wxXmlNode* child = FirstElement(surveyed->second->GetRoot());
  while (child && !IsListItem(child)) child = NextElement(child);
  return child;
}

const wxXmlNode* CLivePatchImp::FileAfter(const wxXmlNode* item) const {
  for (const wxXmlNode* next = NextElement(item); next; next = NextElement(next)) {
    if (IsListItem(next)) return next;
  }
  return FirstFileOf(nextEntry_);
}

void CLivePatchImp::StartPrefetch(const wxXmlNode* item) {
  // What is left of the room on the disk after the next file and the installation of this one: the
  // player's disk is not to fill because a file came early.
  constexpr std::uint64_t kSpareBytes = std::uint64_t{256} << 20;
  constexpr double kRoomFactor = 4;
  if (!item || !inSession_ || cancelled_ || prefetch_) return;
  ItemPlan plan;
  if (PlanItem(item, plan) != Plan::kOk) return;
  const bool pinned = !plan.expected.sha256.empty();
  // Only a file with a digest: its part is worth going on from, whoever ends up fetching it.
  if (!pinned && plan.expected.md5.empty()) return;
  const std::uint64_t size = pinned ? plan.expected.size : plan.expected.announced;
  if (size == 0) return;
  const std::uint64_t current = platform::FileSize(wxString(m_fetchedPath).utf8_string()).value_or(0);
  const std::optional<std::uint64_t> free = platform::FreeDiskSpace(tidemend::LibraryFolder());
  // Sizes come from the server: in floating point no sum of them wraps.
  if (!free ||
      static_cast<double>(*free) < kRoomFactor * (static_cast<double>(size) + static_cast<double>(current)) +
                                       static_cast<double>(kSpareBytes))
    return;
  // The folder of parts as it is: a link there is refused at the file's own turn.
  if (tidemend::PrepareWorkFolder(tidemend::LibraryFolder(), tidemend::kPartialFolderName, nullptr) !=
      tidemend::WorkFolder::kReady)
    return;
  tidemend::PrefetchRequest request;
  request.address = plan.address;
  request.partial =
      PartialName(plan.address, pinned ? wxString::FromUTF8(plan.expected.sha256) : plan.expected.md5);
  request.startFrom = platform::FileSize(request.partial).value_or(0);
  request.limits.maxBytes = plan.expected.maxBytes;
  request.md5 = !plan.expected.md5.empty();
  request.sha256 = pinned;
  prefetch_ = std::make_unique<tidemend::Prefetch>(std::move(request));
}

std::unique_ptr<tidemend::Prefetch> CLivePatchImp::TakePrefetch(const wxString& address,
                                                                const std::string& partial) {
  if (prefetch_ && prefetch_->request().address == address && prefetch_->request().partial == partial)
    return std::move(prefetch_);
  DropPrefetch();
  return nullptr;
}

void CLivePatchImp::DropPrefetch() {
  if (!prefetch_) return;
  prefetch_->Stop();
  // What arrived of it only takes up the space that is missing.
  if (diskFull_ || prefetch_->transfer().diskFull) platform::RemoveFile(prefetch_->request().partial);
  prefetch_.reset();
}

bool CLivePatchImp::FetchVerified(const wxString& address, const std::string& target,
                                  const Expected& expected, bool repair) {
  SetStatus(wxString::FromUTF8(target));
  m_fetchedPath = wxString::FromUTF8(target).ToStdWstring();
  const std::string what = "file " + target.substr(tidemend::LibraryFolder().size());
  tidemend::Transfer transfer;
  transfer.progress = m_pfnProgress;
  transfer.limits.maxBytes = expected.maxBytes;
  if (inSession_) {
    ++session_.fileNumber;
    // A file the survey did not see (the protection repair) still counts.
    if (session_.fileNumber > session_.fileCount) session_.fileCount = session_.fileNumber;
    transfer.progressData = &session_;
  }
  const bool pinned = !expected.sha256.empty();
  const bool checked = pinned || !expected.md5.empty();

  // Every file is downloaded beside the working folder under a name made of its address and digest,
  // and moved over its target in one step once it is whole and verified: a failed download leaves the
  // old file as it was. With a digest, a download broken off by a closed launcher goes on from there at
  // the next start; without one nothing could tell the earlier part good, so it starts afresh.
  const std::string partial =
      PartialPath(address, pinned ? wxString::FromUTF8(expected.sha256) : expected.md5);
  if (partial.empty()) return false;
  // The file may already be on its way, fetched ahead while the one before it was installed; its
  // outcome is then taken as this download's, failures and all.
  std::unique_ptr<tidemend::Prefetch> ahead = TakePrefetch(address, partial);
  std::unique_ptr<tidemend::FileDigests> own;
  tidemend::FileDigests& hashes =
      ahead ? ahead->digests() : *(own = std::make_unique<tidemend::FileDigests>());
  tidemend::Md5Stream& md5 = hashes.md5;
  trust::DigestStream& sha256 = hashes.sha256;
  const tidemend::Digests digests{expected.md5.empty() ? nullptr : &md5, pinned ? &sha256 : nullptr};
  const auto verified = [&] {
    return (expected.md5.empty() || md5.Matches(expected.md5)) &&
           (!pinned || (sha256.bytes() == expected.size && sha256.Matches(expected.sha256)));
  };
  bool fetched;
  if (ahead) {
    ahead->Finish([&](double total, double now) {
      return m_pfnProgress ? m_pfnProgress(transfer.progressData, total, now, 0, 0) : 0;
    });
    const tidemend::Transfer& done = ahead->transfer();
    fetched = ahead->fetched();
    transfer.cancelled = done.cancelled;
    transfer.resumed = done.resumed;
    transfer.overLimit = done.overLimit;
    transfer.diskFull = done.diskFull;
    transfer.announcedBytes = done.announcedBytes;
  } else {
    const std::uint64_t have = checked ? platform::FileSize(partial).value_or(0) : 0;
    fetched = tidemend::DownloadResuming(address, partial, transfer, digests, have);
  }
  bool matches = fetched && verified();
  if (fetched && !matches && transfer.resumed && !transfer.cancelled) {
    // The part from before may belong to an older copy of the file: once more from its first byte.
    tidemend::Transfer again;
    again.progress = m_pfnProgress;
    again.progressData = transfer.progressData;
    again.limits.maxBytes = expected.maxBytes;
    fetched = tidemend::DownloadResuming(address, partial, again, digests, 0);
    matches = fetched && verified();
    transfer.cancelled = transfer.cancelled || again.cancelled;
    transfer.overLimit = again.overLimit;
    transfer.diskFull = again.diskFull;
    transfer.announcedBytes = again.announcedBytes;
  }
  cancelled_ = cancelled_ || transfer.cancelled;
  if (!fetched && transfer.diskFull) {
    // What arrived of the file only takes up the space that is missing.
    platform::RemoveFile(partial);
    DiskFull(target, expected.announced > 0        ? expected.announced
                     : transfer.announcedBytes > 0 ? static_cast<std::uint64_t>(transfer.announcedBytes)
                                                   : 0);
    return false;
  }
  if (pinned && !matches && (fetched || transfer.overLimit)) {
    // Not the operator's file: nothing of it stays, and the session ends.
    platform::RemoveFile(partial);
    Refuse(what, transfer.overLimit ? "its body is longer than its size " + std::to_string(expected.size)
                                    : "it does not match its sha256 and size");
    return false;
  }
  if (!fetched) {
    if (!checked) platform::RemoveFile(partial);
    return false;
  }
  if (!matches) {
    // A corrupted package must not be installed. The player is told, but keeps the game that is
    // installed: a server that goes on serving the bad file must not lock every player out, and the
    // next start tries again.
    platform::RemoveFile(partial);
    ShowError(kVerifyFailedText);
    Refuse(what,
           "its MD5 is " + md5.Hex() + ", not the " + Utf8(expected.md5.Lower()) + " the manifest names");
    return false;
  }
  if (!ReplaceWithPartial(partial, target)) {
    // A verified part is kept for the next session; one without a digest would not be trusted there.
    if (!checked) platform::RemoveFile(partial);
    return false;
  }
  // No folder of parts stays behind once nothing is in it.
  if (!RemovePartials(true)) return false;
  if (inSession_) session_.doneBytes += static_cast<double>(platform::FileSize(target).value_or(0));
  // The next file comes while the caller installs this one.
  StartPrefetch(std::exchange(upNext_, nullptr));
  NotifyFile(repair);
  return true;
}

bool CLivePatchImp::ReplaceWithPartial(const std::string& partial, const std::string& target) {
  // A read-only, hidden or system file is replaced too; the attributes are cleared only now, so that
  // a failed download never left the old file changed. A link is replaced itself, never followed.
  constexpr std::uint32_t kSticky = platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem;
  const std::uint32_t attributes = tidemend::IsLink(target) ? 0 : platform::GetAttributes(target);
  const bool sticky = (attributes & kSticky) && !(attributes & platform::kAttrDirectory);
  if (sticky) platform::SetAttributes(target, attributes & ~kSticky);
  if (platform::RenameFile(partial, target)) return true;
  // Another file system: a copy beside the target first, so that the target still changes in one step.
  const std::string copy = platform::TempNameFor(target);
  if (platform::CopyFile(partial, copy) && platform::RenameFile(copy, target)) {
    platform::RemoveFile(partial);
    return true;
  }
  if (platform::PathExists(copy)) platform::RemoveFile(copy);
  // The old file stays, as it was.
  if (sticky) platform::SetAttributes(target, attributes);
  return false;
}

bool CLivePatchImp::PrepareFolder(const std::string& relative) {
  std::string link;
  switch (tidemend::PrepareWorkFolder(tidemend::LibraryFolder(), relative, &link)) {
    case tidemend::WorkFolder::kReady:
      return true;
    case tidemend::WorkFolder::kLink:
      Refuse("folder " + relative, "it passes through the symbolic link " + link);
      return false;
    case tidemend::WorkFolder::kUnusable:
      break;
  }
  return false;
}

bool CLivePatchImp::RemovePartials(bool onlyWhenEmpty) {
  const std::string folder = PartialFolder();
  if (folder.empty() || !platform::DirExists(folder)) return true;
  // Through a link the deletion would empty a folder that is not the library's.
  const std::string link = tidemend::LinkBelow(tidemend::LibraryFolder(), tidemend::kPartialFolderName);
  if (!link.empty()) {
    Refuse(std::string("folder ") + tidemend::kPartialFolderName,
           "it passes through the symbolic link " + link);
    return false;
  }
  if (!onlyWhenEmpty || platform::IsDirEmpty(folder)) platform::DeleteTree(folder);
  return true;
}

std::string CLivePatchImp::PartialFolder() {
  const std::string folder = tidemend::LibraryFolder();
  if (folder.empty()) return std::string();
  return folder + platform::NativePath(tidemend::kPartialFolderName);
}

std::string CLivePatchImp::PartialPath(const wxString& address, const wxString& hash) {
  if (PartialFolder().empty() || !PrepareFolder(tidemend::kPartialFolderName)) return std::string();
  return PartialName(address, hash);
}

std::string CLivePatchImp::PartialName(const wxString& address, const wxString& hash) {
  const std::string folder = PartialFolder();
  if (folder.empty()) return std::string();
  tidemend::Md5Stream name;
  const std::string key = Utf8(address) + "\n" + Utf8(hash.Lower());
  name.Add(key.data(), key.size());
  return folder + platform::kSep + name.Hex() + ".part";
}

bool CLivePatchImp::CheckSelf() {
  const wxXmlNode* root = m_docManifest.GetRoot();
  if (!root) return false;
  cancelled_ = false;
  diskFull_ = false;
  const wxXmlNode* self = formats::FindLibraryEntry(root);
  if (!self) return false;
  const formats::FileItem file = formats::ReadFileItem(self);
  if (!file.hash) return false;
  const wxString& hash = *file.hash;
  refusal_.clear();
  Expected expected;
  expected.md5 = hash;
  if (SignedRelease() && !ReadPins(self, "library entry", expected)) return false;
  if (tidemend::FileMatchesDigest(tidemend::LibraryPath(), hash)) return false;

  const std::string libraryFolder = tidemend::LibraryFolder();
  const std::string local = Utf8(file.local);
  const wxString& url = file.url;
  if (libraryFolder.empty() || local.empty() || url.empty()) return false;
  if (platform::EscapesBase(local)) return false;
  if (!IsWebAddress(url)) {
    Refuse("library entry", "its address " + Utf8(url) + " is neither http nor https");
    return false;
  }

  // The folder part of local must already exist relative to the current folder.
  std::size_t cut = local.rfind('/');
  if (cut == std::string::npos) cut = local.rfind('\\');
  if (cut != std::string::npos) {
    const std::string folder = local.substr(0, cut);
    if (!platform::PathExists(folder)) return false;
    if (platform::DirExists(folder)) platform::CreateDirs(libraryFolder + platform::NativePath(folder));
  }
  return FetchVerified(url, libraryFolder + platform::NativePath(local), expected, false);
}

bool CLivePatchImp::ProtectionFileMissing() const {
  const std::string folder = tidemend::LibraryFolder();
  for (const char* name : tidemend::kProtectionFiles) {
    if (!platform::FileExists(folder + name)) return true;
  }
  return false;
}

void CLivePatchImp::SetStatus(const wxString& text) {
  constexpr std::size_t kMaxLength = kLivePatchStatusChars - 1;
  const wxWCharBuffer wide = text.wc_str();
  std::size_t length = std::min(std::wcslen(wide.data()), kMaxLength);
  // Where wchar_t is UTF-16, never keep the first half of a pair that was cut.
  if (sizeof(wchar_t) == 2 && length == kMaxLength) {
    const unsigned last = static_cast<unsigned>(wide.data()[length - 1]);
    if (last >= 0xD800 && last <= 0xDBFF) --length;
  }
  std::wmemcpy(m_szStatus, wide.data(), length);
  m_szStatus[length] = L'\0';
}

void CLivePatchImp::SetVersionErrorStatus(const wxString& version) {
  SetStatus(wxString::FromUTF8("更新版本") + version + wxString::FromUTF8("发生错误"));
}

// A caller that set no callback gets no notifications rather than a call through null.
// In a signed release a file says whether its entry is a launcher patch entry, so that only such a
// package may hand over to the updater program.
void CLivePatchImp::NotifyFile(bool repair) {
  const bool launcherPatch = SignedRelease() && entryLauncherPatch_;
  if (m_pfnNotify) m_pfnNotify(m_fetchedPath.c_str(), 1, 1, true, m_pNotifyData, launcherPatch, repair);
}

void CLivePatchImp::NotifyPatch(bool launcherPatch, bool repair) {
  if (m_pfnNotify) m_pfnNotify(nullptr, 0, 1, false, m_pNotifyData, launcherPatch, repair);
}

void CLivePatchImp::NotifyEnd() {
  if (m_pfnNotify) m_pfnNotify(nullptr, 0, 1, true, m_pNotifyData, false, false);
}
