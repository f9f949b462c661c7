#include "tools/mkpatch/package_builder.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "platform/platform.h"
#include "tools/mkpatch/archive_pair.h"
#include "tools/mkpatch/game_tree.h"
#include "tools/mkpatch/zip_writer.h"

namespace fs = std::filesystem;

namespace mkpatch {
namespace {

std::string Parent(const std::string& rel) {
  const std::size_t cut = rel.rfind('/');
  return cut == std::string::npos ? std::string() : rel.substr(0, cut);
}

bool Excluded(const std::string& rel, const BuildOptions& options) {
  for (std::string e : options.exclude) {
    while (!e.empty() && e.back() == '/') e.pop_back();
    if (rel == e || rel.compare(0, e.size() + 1, e + "/") == 0) return true;
  }
  return false;
}

bool Walk(const std::string& root, const BuildOptions& options, Tree* tree, BuildReport* report,
          std::string* error) {
  return WalkGameFolder(
      root, [&options](const std::string& rel) { return Excluded(rel, options); }, tree, &report->warnings,
      error);
}

bool SameFileBytes(const std::string& a, const std::string& b) {
  const std::optional<std::uint64_t> sa = platform::FileSize(a);
  const std::optional<std::uint64_t> sb = platform::FileSize(b);
  if (!sa || !sb || *sa != *sb) return false;
  const std::optional<std::string> da = platform::ReadWholeFile(a);
  const std::optional<std::string> db = platform::ReadWholeFile(b);
  return da && db && *da == *db;
}

// What goes into one package: folders, files taken from disk and files made here.
struct Plan {
  std::set<std::string> folders;
  std::map<std::string, std::string> files;      // rel -> source path
  std::map<std::string, std::string> generated;  // rel -> bytes
  bool empty() const { return folders.empty() && files.empty() && generated.empty(); }
  void AddParents(const std::string& rel) {
    for (std::string p = Parent(rel); !p.empty(); p = Parent(p)) folders.insert(p);
  }
  void AddFile(const std::string& rel, const std::string& source) {
    files[rel] = source;
    AddParents(rel);
  }
  void AddBytes(const std::string& rel, std::string bytes) {
    generated[rel] = std::move(bytes);
    AddParents(rel);
  }
};

bool WritePlan(const Plan& plan, const std::string& outPath, std::string* error) {
  ZipWriter zip;
  if (!zip.Open(outPath)) {
    *error = "cannot create " + outPath;
    return false;
  }
  const std::time_t now = std::time(nullptr);
  for (const std::string& folder : plan.folders) {
    if (!zip.AddDirectory(folder, now)) {
      *error = "cannot write folder " + folder + " into " + outPath;
      return false;
    }
  }
  for (const auto& [rel, source] : plan.files) {
    if (!zip.AddFile(rel, source)) {
      *error = "cannot pack " + source;
      return false;
    }
  }
  for (const auto& [rel, bytes] : plan.generated) {
    if (!zip.AddBytes(rel, bytes, now, 0644)) {
      *error = "cannot write " + rel + " into " + outPath;
      return false;
    }
  }
  if (!zip.Close()) {
    *error = "cannot finish " + outPath;
    return false;
  }
  return true;
}

class DiffBuilder {
 public:
  DiffBuilder(std::string oldDir, std::string newDir, BuildReport* report)
      : old_(std::move(oldDir)), new_(std::move(newDir)), report_(report) {}

  bool Build(const BuildOptions& options, const std::string& outPath, std::string* error) {
    // No old folder: a fresh client, whose game folder holds nothing of the game yet.
    if (!old_.empty() && !Walk(old_, options, &oldTree_, report_, error)) return false;
    if (!Walk(new_, options, &newTree_, report_, error)) return false;
    for (const auto& [rel, isDir] : newTree_) {
      if (!Add(rel, isDir, error)) return false;
    }
    Deletions();

    if (!WritePlan(upd_, outPath, error)) return false;
    if (!tre_.empty()) {
      report_->treePackage = TreePackagePath(outPath);
      if (!WritePlan(tre_, report_->treePackage, error)) return false;
    }
    return true;
  }

 private:
  std::string OldPath(const std::string& rel) const { return old_ + "/" + rel; }
  std::string NewPath(const std::string& rel) const { return new_ + "/" + rel; }
  bool InOld(const std::string& rel, bool isDir) const {
    auto it = oldTree_.find(rel);
    return it != oldTree_.end() && it->second == isDir;
  }

  bool Add(const std::string& rel, bool isDir, std::string* error) {
    auto inOld = oldTree_.find(rel);
    if (inOld != oldTree_.end() && inOld->second != isDir) {
      *error = rel + " is a " + (isDir ? "folder" : "file") + " in the new version but a " +
               (isDir ? "file" : "folder") + " in the old one; a package cannot change that";
      return false;
    }
    const std::string parent = Parent(rel);
    if (!parent.empty() && !InOld(parent, true)) {
      // Below a new folder: the launcher copies the new folder whole, nothing is dispatched.
      if (isDir) {
        upd_.folders.insert(rel);
      } else {
        upd_.AddFile(rel, NewPath(rel));
        ++report_->copiedFiles;
      }
      return true;
    }
    if (isDir) {
      if (inOld == oldTree_.end()) upd_.folders.insert(rel);
      return true;
    }

    const std::string lower = Lower(rel);
    if (HasName(lower, "del.lst")) {
      *error = rel +
               ": the launcher reads every del.lst in a package as a deletion list, so a game file of "
               "that name cannot be delivered";
      return false;
    }
    if (IsNumberedIndex(lower)) return Pair(rel, error);
    if (IsNumberedData(lower)) {
      if (newTree_.count(rel + ".i") || newTree_.count(rel + ".I")) return true;  // handled with its index
      *error =
          rel + " has no index " + rel + ".i; the launcher installs a numbered data file only through it";
      return false;
    }
    if (IsIndex(lower)) return IndexOnly(rel, error);

    if (inOld == oldTree_.end() || !SameFileBytes(OldPath(rel), NewPath(rel))) {
      upd_.AddFile(rel, NewPath(rel));
      ++report_->copiedFiles;
    }
    return true;
  }

  // A numbered archive pair: patched in place when installed, delivered whole when not.
  bool Pair(const std::string& realIndexRel, std::string* error) {
    // The launcher finds the data file by cutting the index name at its last dot.
    const std::string dataRel = realIndexRel.substr(0, realIndexRel.size() - 2);
    if (!newTree_.count(dataRel) || newTree_.at(dataRel)) {
      *error = realIndexRel + " has no data file " + dataRel;
      return false;
    }
    if (!InOld(dataRel, false)) {
      // A new pair is copied as it is; it must already be in the installed layout, as it is here.
      upd_.AddFile(dataRel, NewPath(dataRel));
      upd_.AddFile(realIndexRel, NewPath(realIndexRel));
      report_->copiedFiles += 2;
      return true;
    }
    if (!InOld(realIndexRel, false)) {
      *error = "the old version has " + dataRel + " without its index; the launcher cannot patch it";
      return false;
    }
    const std::optional<IndexFile> oldIndex = ReadIndex(OldPath(realIndexRel), kInstalledRecord);
    const std::optional<IndexFile> newIndex = ReadIndex(NewPath(realIndexRel), kInstalledRecord);
    const std::optional<std::string> oldData = platform::ReadWholeFile(OldPath(dataRel));
    const std::optional<std::string> newData = platform::ReadWholeFile(NewPath(dataRel));
    if (!oldIndex || !newIndex || !oldData || !newData) {
      *error = "cannot read the archive pair " + dataRel + " (an index needs at least its 136-byte header)";
      return false;
    }
    if (newIndex->records.size() < oldIndex->records.size()) {
      *error = realIndexRel +
               " has fewer records than before; a patch can change and add resources, never "
               "remove them";
      return false;
    }
    if (newIndex->header != oldIndex->header) {
      report_->warnings.push_back(realIndexRel +
                                  ": the header changed; the launcher keeps the installed one");
    }

    IndexFile package;
    package.header = newIndex->header;
    std::string packageData;
    for (std::size_t k = 0; k < newIndex->records.size(); ++k) {
      const Record& n = newIndex->records[k];
      const std::optional<std::string> bytes = ResourceBytes(*newData, n);
      const bool known = k < oldIndex->records.size();
      if (n.offset == kNoLocalData) {
        const bool unchanged =
            known && oldIndex->records[k].offset == kNoLocalData && n.SameAttributes(oldIndex->records[k]);
        if (unchanged) continue;
        *error = realIndexRel + " record " + std::to_string(k) +
                 " has no local data; a numbered archive can only receive data";
        return false;
      }
      if (!bytes) {
        *error = realIndexRel + " record " + std::to_string(k) + " points outside " + dataRel;
        return false;
      }
      if (known) {
        const Record& o = oldIndex->records[k];
        const std::optional<std::string> before = ResourceBytes(*oldData, o);
        if (before && *before == *bytes && n.SameAttributes(o)) continue;
      }
      if (packageData.size() + bytes->size() >= kNoLocalData) {
        *error = dataRel + ": the partial archive would pass 4 GiB";
        return false;
      }
      Record r = n;
      r.offset = static_cast<std::uint32_t>(packageData.size());
      r.target = static_cast<std::uint32_t>(k);
      packageData += *bytes;
      package.records.push_back(r);
    }
    if (package.records.empty()) return true;
    upd_.AddBytes(dataRel, std::move(packageData));
    upd_.AddBytes(realIndexRel, SerializeIndex(package, kPackageRecord));
    ++report_->patchedArchives;
    report_->patchedRecords += static_cast<int>(package.records.size());
    return true;
  }

  // Any other index: an index-only update when every changed record ends without local data (that is
  // all the launcher does with such a file), otherwise the whole file through the ".tre" companion.
  bool IndexOnly(const std::string& rel, std::string*) {
    const bool existed = InOld(rel, false);
    if (existed && SameFileBytes(OldPath(rel), NewPath(rel))) return true;
    const std::optional<IndexFile> n = ReadIndex(NewPath(rel), kInstalledRecord);
    auto noLocal = [](const Record& r) { return r.offset == kNoLocalData; };
    bool expressible = n.has_value();
    std::optional<IndexFile> o;
    if (expressible && existed) {
      o = ReadIndex(OldPath(rel), kInstalledRecord);
      expressible = o && o->header == n->header && n->records.size() >= o->records.size();
    }
    IndexFile package;
    if (expressible && !existed) {
      expressible = std::all_of(n->records.begin(), n->records.end(), noLocal);
    } else if (expressible) {
      package.header = n->header;
      for (std::size_t k = 0; expressible && k < n->records.size(); ++k) {
        const Record& r = n->records[k];
        if (k < o->records.size() && r.offset == o->records[k].offset && r.SameAttributes(o->records[k]))
          continue;
        expressible = noLocal(r);
        Record p = r;
        p.target = static_cast<std::uint32_t>(k);
        package.records.push_back(p);
      }
    }
    if (!expressible) {
      tre_.AddFile(rel, NewPath(rel));
      report_->warnings.push_back(
          rel + ": records keep local data, so the index goes whole through the .tre package");
      return true;
    }
    if (existed) {
      upd_.AddBytes(rel, SerializeIndex(package, kPackageRecord));
    } else {
      upd_.AddFile(rel, NewPath(rel));  // copied, then every record is marked as without local data
    }
    ++report_->indexOnlyUpdates;
    return true;
  }

  void Deletions() {
    std::string list;
    for (const auto& [rel, isDir] : oldTree_) {
      if (newTree_.count(rel)) continue;
      if (isDir) {
        const std::string parent = Parent(rel);
        if (parent.empty() || newTree_.count(parent)) {
          report_->warnings.push_back(rel +
                                      "/: the deletion list removes files only; the emptied folder stays");
        }
        continue;
      }
      if (std::any_of(rel.begin(), rel.end(),
                      [](char c) { return std::isspace(static_cast<unsigned char>(c)); })) {
        report_->warnings.push_back(rel + ": a name with white space cannot be put in del.lst; it stays");
        continue;
      }
      if (rel.size() > 254) {
        report_->warnings.push_back(rel + ": longer than 254 bytes, too long for del.lst; it stays");
        continue;
      }
      list += rel + "\r\n";
      ++report_->deletions;
    }
    if (!list.empty()) upd_.AddBytes("del.lst", list);
  }

  std::string old_;
  std::string new_;
  BuildReport* report_;
  Tree oldTree_;
  Tree newTree_;
  Plan upd_;
  Plan tre_;
};

std::string StripSeps(std::string s) {
  while (s.size() > 1 && platform::IsSep(s.back())) s.pop_back();
  return platform::NativePath(s);
}

}  // namespace

std::string TreePackagePath(const std::string& outPath) {
  // A name of its own, so that it does not unpack into the folder of the ".upd" package.
  const std::string ending = ".upd";
  std::string stem = outPath;
  if (stem.size() > ending.size() && stem.compare(stem.size() - ending.size(), ending.size(), ending) == 0) {
    stem.resize(stem.size() - ending.size());
  }
  return stem + "-indexes.tre";
}

bool BuildDiff(const std::string& oldDir, const std::string& newDir, const std::string& outPath,
               const BuildOptions& options, BuildReport* report, std::string* error) {
  if (!platform::DirExists(oldDir) || !platform::DirExists(newDir)) {
    *error = "both the old and the new version must be folders";
    return false;
  }
  DiffBuilder builder(StripSeps(oldDir), StripSeps(newDir), report);
  return builder.Build(options, outPath, error);
}

bool BuildBase(const std::string& newDir, const std::string& outPath, const BuildOptions& options,
               BuildReport* report, std::string* error) {
  if (!platform::DirExists(newDir)) {
    *error = newDir + " is not a folder";
    return false;
  }
  DiffBuilder builder(std::string(), StripSeps(newDir), report);
  return builder.Build(options, outPath, error);
}

bool BuildLauncherPackage(const std::string& dir, const std::string& outPath, std::string* error) {
  const std::string root = StripSeps(dir);
  if (!platform::FileExists(root + "/launcherupdate.exe")) {
    *error = root + " has no launcherupdate.exe at its top; the launcher recognises a launcher package by it";
    return false;
  }
  BuildReport report;
  Tree tree;
  if (!Walk(root, BuildOptions(), &tree, &report, error)) return false;
  Plan plan;
  for (const auto& [rel, isDir] : tree) {
    if (isDir) {
      plan.folders.insert(rel);
    } else {
      plan.AddFile(rel, root + "/" + rel);
    }
  }
  return WritePlan(plan, outPath, error);
}

}  // namespace mkpatch
