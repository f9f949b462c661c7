#include "launcher/serverlist/server_list.h"

#include <wx/log.h>
#include <wx/xml/xml.h>

#include <climits>
#include <cstdlib>

#include "common/xml/bounded_xml.h"
#include "launcher/core/run_log.h"
#include "launcher/core/scramble.h"
#include "launcher/core/text.h"
#include "platform/platform.h"

namespace launcher {
namespace {

bool LoadXml(const wxString& path, wxXmlDocument& doc) {
  if (!platform::FileExists(Utf8(path))) return false;
  return xmlsafe::LoadBoundedXmlFile(Utf8(path), doc, kServerListByteLimit);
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

bool Unsafe(const ServerEntry& entry) {
  return HasControlCharacter(entry.name) || HasControlCharacter(entry.sid) ||
         HasControlCharacter(entry.port) || HasControlCharacter(entry.address) ||
         HasControlCharacter(entry.chargeIp);
}

// The first of the texts that go into tarn.ini that would not come back from it unchanged; null when
// all would.
const char* LostInProfile(const ServerEntry& entry) {
  if (!KeepsInProfile(entry.address)) return "address";
  if (!KeepsInProfile(entry.port)) return "port";
  if (!KeepsInProfile(entry.chargeIp)) return "chargeIp";
  if (!KeepsInProfile(entry.sid)) return "sid";
  return nullptr;
}

std::unique_ptr<ServerArea> ReadArea(const wxXmlNode* node, std::size_t areaIndex, bool logEnabled) {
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
  std::size_t serverIndex = 0;
  for (const wxXmlNode* child = node->GetChildren(); child; child = child->GetNext()) {
    if (child->GetType() != wxXML_ELEMENT_NODE || child->GetName() != "server") continue;
    std::unique_ptr<ServerEntry> entry = ReadServer(child);
    // A line break in an address would become a line of its own in tarn.ini. The texts themselves are
    // not logged, for the same reason.
    if (Unsafe(*entry)) {
      if (logEnabled)
        TARN_LOG_ERROR(" server %d of area %d holds control characters and is ignored",
                       static_cast<int>(serverIndex), static_cast<int>(areaIndex));
    } else if (const char* field = LostInProfile(*entry)) {
      // Its name holds no control character, so it may name the server in the log.
      if (logEnabled)
        TARN_LOG_ERROR(
            " server %d \"%s\" of area %d is ignored: its %s would not read back the same from tarn.ini",
            static_cast<int>(serverIndex), wxString::FromUTF8(entry->name), static_cast<int>(areaIndex),
            field);
    } else {
      area->servers.push_back(std::move(entry));
    }
    ++serverIndex;
  }
  return area;
}

}  // namespace

bool HasControlCharacter(const std::string& text) {
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

bool KeepsInProfile(const std::string& text) {
  if (platform::BreaksLines(text)) return false;
  if (!text.empty()) {
    for (const char end : {text.front(), text.back()}) {
      if (end == ' ' || end == '\t' || end == '"' || end == '\'') return false;
    }
  }
  // Characters, not bytes: the reader cuts UTF-8 text between characters.
  std::size_t characters = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  }
  return characters <= platform::kProfileBufferChars - 1;
}

std::int32_t LeadingDecimal(const std::string& text) {
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<std::int32_t>(value);
}

ServerListRead ReadServerList(const wxString& folder, const wxString& fileName, ServerAreas& areas,
                              bool logEnabled) {
  if (fileName.empty()) return ServerListRead::kFailed;
  xmlsafe::XmlDocument doc;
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
      fresh.push_back(ReadArea(child, fresh.size(), logEnabled));
  }
  areas = std::move(fresh);
  return ServerListRead::kLoaded;
}

}  // namespace launcher
