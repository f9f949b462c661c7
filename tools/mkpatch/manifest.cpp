#include "tools/mkpatch/manifest.h"

#include <wx/xml/xml.h>

#include <filesystem>
#include <functional>
#include <system_error>

#include "platform/platform.h"
#include "tools/mkpatch/digest.h"

namespace fs = std::filesystem;

namespace mkpatch {
namespace {

std::string BaseName(const std::string& path) {
  std::size_t cut = path.size();
  while (cut > 0 && !platform::IsSep(path[cut - 1])) --cut;
  return path.substr(cut);
}

wxString W(const std::string& s) {
  return wxString::FromUTF8(s);
}

struct Item {
  std::string name;
  std::string url;
  std::string hash;
  std::uint64_t size = 0;
};

wxXmlNode* ItemNode(const wxString& element, const Item& item, const std::string& local) {
  auto* node = new wxXmlNode(wxXML_ELEMENT_NODE, element);
  node->AddAttribute("name", W(item.name));
  node->AddAttribute("url", W(item.url));
  node->AddAttribute("local", W(local));
  node->AddAttribute("hash", W(item.hash));
  node->AddAttribute("size", wxString::Format("%llu", static_cast<unsigned long long>(item.size)));
  return node;
}

wxXmlNode* Element(const wxString& name, const wxString& attribute = wxString(),
                   const wxString& value = wxString()) {
  auto* node = new wxXmlNode(wxXML_ELEMENT_NODE, name);
  if (!attribute.empty()) node->AddAttribute(attribute, value);
  return node;
}

// The client version of a "patch" entry, as the library reads it: its first "version" child.
wxString EntryVersion(const wxXmlNode* entry) {
  for (const wxXmlNode* c = entry->GetChildren(); c; c = c->GetNext()) {
    if (c->GetType() == wxXML_ELEMENT_NODE && c->GetName().IsSameAs("version", false))
      return c->GetAttribute("value");
  }
  return wxString();
}

void RemoveEntries(wxXmlNode* root, const std::function<bool(const wxXmlNode*)>& match) {
  for (wxXmlNode* c = root->GetChildren(); c;) {
    wxXmlNode* next = c->GetNext();
    if (c->GetType() == wxXML_ELEMENT_NODE && match(c)) {
      root->RemoveChild(c);
      delete c;
    }
    c = next;
  }
}

}  // namespace

bool Publish(const std::string& serverDir, EntryKind kind, const std::string& version,
             const std::vector<std::string>& packages, const PublishOptions& options,
             std::vector<std::string>* notes, std::string* error) {
  if (version.empty() || packages.empty()) {
    *error = "a version and at least one package are needed";
    return false;
  }
  if (version.find_first_of("/\\") != std::string::npos || version == "." || version == "..") {
    *error = "a version cannot hold a separator";
    return false;
  }
  if (options.local.empty() || platform::EscapesBase(options.local)) {
    *error = "local must be a folder below the launcher's folder, such as temp";
    return false;
  }
  if (packages.size() > 1 && options.listBaseUrl.empty()) {
    *error =
        "several packages need a file list, which the patch library fetches by its absolute address: "
        "give --list-base-url with the served folder's address";
    return false;
  }

  const char* kindFolder = kind == EntryKind::kPatch      ? "client"
                           : kind == EntryKind::kLauncher ? "launcher"
                                                          : "base";
  const std::string relDir = std::string(kindFolder) + "/" + version;
  const std::string root =
      serverDir.empty() || platform::IsSep(serverDir.back()) ? serverDir : serverDir + "/";
  const std::string dir = root + relDir;
  if (!platform::CreateDirs(dir)) {
    *error = "cannot create " + dir;
    return false;
  }

  std::vector<Item> items;
  for (const std::string& package : packages) {
    Item item;
    item.name = BaseName(package);
    const std::string served = dir + "/" + item.name;
    std::error_code ec;
    if (!fs::equivalent(fs::u8path(package), fs::u8path(served), ec) &&
        !platform::CopyFile(package, served)) {
      *error = "cannot copy " + package + " to " + served;
      return false;
    }
    const std::optional<std::string> md5 = FileMd5(served);
    const std::optional<std::uint64_t> size = platform::FileSize(served);
    if (!md5 || !size) {
      *error = "cannot read " + served;
      return false;
    }
    item.url = relDir + "/" + item.name;
    item.hash = *md5;
    item.size = *size;
    items.push_back(item);
  }

  wxXmlDocument list;
  auto* listRoot = Element("files");
  list.SetRoot(listRoot);
  for (const Item& item : items) listRoot->AddChild(ItemNode("item", item, options.local));
  const std::string listPath = dir + "/files.xml";
  list.SetFileEncoding("UTF-8");
  if (!list.Save(W(listPath), 2)) {
    *error = "cannot write " + listPath;
    return false;
  }

  const std::string manifestPath = root + options.manifestName;
  wxXmlDocument manifest;
  if (platform::FileExists(manifestPath)) {
    if (!manifest.Load(W(manifestPath), "UTF-8") || !manifest.GetRoot()) {
      *error = manifestPath + " is not a readable XML document";
      return false;
    }
  } else {
    manifest.SetRoot(Element("patchinfo"));
  }
  wxXmlNode* top = manifest.GetRoot();

  wxXmlNode* content;
  if (!options.listBaseUrl.empty()) {
    std::string base = options.listBaseUrl;
    if (base.back() != '/') base += '/';
    content = Element("files", "url", W(base + relDir + "/files.xml"));
  } else {
    content = ItemNode("filedetails", items.front(), options.local);
  }

  const wxString wversion = W(version);
  switch (kind) {
    case EntryKind::kPatch: {
      auto* entry = Element("patch");
      entry->AddChild(Element("version", "value", wversion));
      entry->AddChild(content);
      // Publishing a version again replaces its entry where it stands: entries are fetched in order.
      wxXmlNode* same = nullptr;
      wxString last;
      for (wxXmlNode* c = top->GetChildren(); c; c = c->GetNext()) {
        if (c->GetType() != wxXML_ELEMENT_NODE || !c->GetName().IsSameAs("patch", false)) continue;
        if (!same && EntryVersion(c) == wversion) {
          same = c;
        } else {
          last = EntryVersion(c);
        }
      }
      if (same) {
        top->InsertChild(entry, same);
        top->RemoveChild(same);
        delete same;
        break;
      }
      if (!last.empty() && wversion.Cmp(last) <= 0) {
        notes->push_back("version " + version + " is not greater than " + std::string(last.utf8_str()) +
                         " as the library compares versions (text, unit by unit: 1.10 < 1.9); clients past " +
                         std::string(last.utf8_str()) + " will not fetch it");
      }
      top->AddChild(entry);
      break;
    }
    case EntryKind::kLauncher: {
      // A launcher package holds the whole launcher, and every launcher entry is due while the launcher
      // is older than the newest one: only the newest is kept.
      RemoveEntries(top, [](const wxXmlNode* e) { return e->GetName().IsSameAs("Launcherpatch", false); });
      auto* entry = Element("Launcherpatch");
      entry->AddChild(Element("version", "value", wversion));
      entry->AddChild(content);
      top->AddChild(entry);
      break;
    }
    case EntryKind::kBase: {
      RemoveEntries(top, [](const wxXmlNode* e) { return e->GetName() == "base"; });
      auto* entry = Element("base");
      entry->AddChild(content);
      // The library looks for the base entry only as the manifest's first child.
      if (top->GetChildren()) {
        top->InsertChild(entry, top->GetChildren());
      } else {
        top->AddChild(entry);
      }
      notes->push_back(
          "a fresh client reaches the newest \"patch\" version of the manifest after the base "
          "installation: the base package must hold that version");
      break;
    }
  }
  manifest.SetFileEncoding("UTF-8");
  if (!manifest.Save(W(manifestPath), 2)) {
    *error = "cannot write " + manifestPath;
    return false;
  }
  return true;
}

}  // namespace mkpatch
