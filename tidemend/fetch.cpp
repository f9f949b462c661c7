#include "tidemend/fetch.h"

#include "common/xml/bounded_xml.h"
#include "platform/platform.h"
#include "tidemend/library_path.h"
#include "tidemend/work_folder.h"

namespace tidemend {
namespace {

constexpr char kDocumentName[] = "test.gps";

// Empty when the document may be read; otherwise why not.
std::string CheckDocument(const wxString& url, const std::string& file, const std::string& bytes,
                          Transfer& transfer, const DocumentCheck& check) {
  if (!check.sha256.empty() || check.kind != trust::DocumentKind::kManifest) {
    if (!trust::IsSha256Hex(check.sha256)) return "the manifest pins it to no sha256";
    if (trust::Sha256Hex(bytes) != wxString(check.sha256).Lower().utf8_string())
      return "its sha256 is not the one the manifest pins";
  }
  const std::string signature = FetchSignature(url, file, transfer);
  if (transfer.cancelled || transfer.diskFull) return std::string();
  if (signature.empty()) return "it has no signature at " + (url + trust::kSignatureSuffix).utf8_string();
  if (check.keys->keys.empty()) return "no trusted key is usable";
  if (!check.keys->Verify(check.kind, bytes, signature))
    return std::string("its signature is not a trusted key's signature of a ") + trust::KindName(check.kind);
  return std::string();
}

}  // namespace

std::string WorkingFolder() {
  const std::string folder = LibraryFolder();
  if (folder.empty()) return std::string();
  return folder + platform::NativePath(kWorkingFolderName) + platform::kSep;
}

std::string DocumentPath() {
  const std::string folder = WorkingFolder();
  return folder.empty() ? std::string() : folder + kDocumentName;
}

bool FetchDocument(const wxString& url, wxXmlDocument& document, Transfer& transfer, DocumentCheck& check) {
  check.refusal.clear();
  const std::string folder = WorkingFolder();
  if (folder.empty()) return false;
  // A working folder that is a link, or lies behind one, would put the document wherever the link
  // points: refused, nothing is created or written through it.
  std::string link;
  switch (PrepareWorkFolder(LibraryFolder(), kWorkingFolderName, &link)) {
    case WorkFolder::kReady:
      break;
    case WorkFolder::kLink:
      check.refusal = "the library's working folder passes through the symbolic link " + link;
      return false;
    case WorkFolder::kUnusable:
      return false;
  }
  platform::SetAttributes(folder, platform::kAttrHidden);
  const std::string file = folder + kDocumentName;
  transfer.reportTotals = false;
  transfer.limits.maxBytes = kDocumentByteLimit;
  if (!DownloadWithRetries(url, file, transfer)) {
    if (check.keys && transfer.overLimit) check.refusal = "it is larger than any document may be";
    // Whatever part of it was written only takes up the space that is missing.
    if (transfer.diskFull) platform::RemoveFile(file);
    return false;
  }
  const std::optional<std::string> bytes = platform::ReadWholeFile(file);
  if (!bytes) return false;
  if (check.keys) {
    check.refusal = CheckDocument(url, file, *bytes, transfer, check);
    if (!check.refusal.empty() || transfer.cancelled || transfer.diskFull) {
      // Nothing of a refused document stays to be read by anyone.
      platform::RemoveFile(file);
      return false;
    }
  }
  if (!xmlsafe::LoadBoundedXml(*bytes, document)) return false;
  platform::RemoveFile(file);
  return true;
}

}  // namespace tidemend
