#include "launcher/serverlist/server_list.h"

#include <wx/log.h>
#include <wx/xml/xml.h>

#include <climits>
#include <cstdlib>

#include "launcher/core/scramble.h"
#include "launcher/core/text.h"
#include "platform/platform.h"

namespace launcher {
namespace {

bool LoadXml(const wxString& path, wxXmlDocument& doc) {
  if (!platform::FileExists(Utf8(path))) return false;
  wxLogNull quiet;  // the parser's complaints are not run-log lines
  return doc.Load(path, "UTF-8") && doc.GetRoot();
}

std::unique_ptr<ServerEntry> ReadServer(const wxXmlNode* node) {
  auto entry = std::make_unique<ServerEntry>();
  for (const wxXmlAttribute* a = node->GetAttributes(); a; a = a->GetNext()) {
    const wxString& n = a->GetName();
    const std::string value = Utf8(a->GetValue());
    if (n == "sid") {
      entry->sid = value;
    } else if (n == "name") {
      entry->name = value;
    } else if (n == "address") {
      entry->address = value;
    } else if (n == "chargeIp") {
      entry->chargeIp = value;
    } else if (n == "port") {
      entry->port = value;
    } else if (n == "state") {
      entry->state = LeadingDecimal(value);
    }
  }
  return entry;
}

std::unique_ptr<ServerArea> ReadArea(const wxXmlNode* node) {
  auto area = std::make_unique<ServerArea>();
  // An area without any attribute is kept, but its servers are not read.
  if (!node->GetAttributes()) return area;
  for (const wxXmlAttribute* a = node->GetAttributes(); a; a = a->GetNext()) {
    if (a->GetName() == "pid") {
      area->pid = LeadingDecimal(Utf8(a->GetValue()));
    } else if (a->GetName() == "name") {
      area->name = Utf8(a->GetValue());
    }
  }
  for (const wxXmlNode* child = node->GetChildren(); child; child = child->GetNext()) {
    if (child->GetType() == wxXML_ELEMENT_NODE && child->GetName() == "server")
      area->servers.push_back(ReadServer(child));
  }
  return area;
}

}  // namespace

std::int32_t LeadingDecimal(const std::string& text) {
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<std::int32_t>(value);
}

ServerListRead ReadServerList(const wxString& folder, const wxString& fileName, ServerAreas& areas) {
  if (fileName.empty()) return ServerListRead::kFailed;
  wxXmlDocument doc;
  if (!LoadXml(folder + fileName, doc)) {
    const wxString tempName = fileName + ".tmp";
    const std::string tempPath = Utf8(folder + tempName);
    if (platform::PathExists(tempPath)) platform::RemoveFile(tempPath);
    if (!UnscrambleFile(folder, tempName, fileName, ScrambleKey())) return ServerListRead::kFailed;
    // A copy that does not parse stays on disk until the next attempt removes it.
    if (!LoadXml(folder + tempName, doc)) return ServerListRead::kFailed;
    platform::RemoveFile(tempPath);
  }
  const wxXmlNode* root = doc.GetRoot();
  if (root->GetName() != "tarn") return ServerListRead::kOtherRoot;

  ServerAreas fresh;
  for (const wxXmlNode* child = root->GetChildren(); child; child = child->GetNext()) {
    if (child->GetType() == wxXML_ELEMENT_NODE && child->GetName() == "area")
      fresh.push_back(ReadArea(child));
  }
  areas = std::move(fresh);
  return ServerListRead::kLoaded;
}

}  // namespace launcher
