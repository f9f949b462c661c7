// tarn-mkpatch: builds what the update server serves — update packages, the patch manifest and its file
// lists, and their signatures — and the game's resource archive pairs, so that nobody edits these
// formats by hand.
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/trust/signature.h"
#include "platform/platform.h"
#include "tools/mkpatch/archive_pair.h"
#include "tools/mkpatch/manifest.h"
#include "tools/mkpatch/package_builder.h"
#include "tools/mkpatch/release_signing.h"

namespace {

// Shared by Usage, which prints it to standard error with status 2, and the help command, which
// prints it to standard output with status 0.
const char kUsage[] =
    "usage: tarn-mkpatch COMMAND ARGUMENTS...\n"
    "\n"
    "Packages\n"
    "  diff OLD NEW OUT.upd [--exclude REL]...\n"
    "      Update package that takes a game folder from OLD to NEW: new and changed files, partial\n"
    "      archives for the numbered pairs 0.dat/1.dat/2.dat, index-only updates, del.lst for removed\n"
    "      files. Writes OUT-indexes.tre beside it when an index must be replaced whole.\n"
    "  base NEW OUT.upd [--exclude REL]...\n"
    "      Package of the whole folder NEW, for a fresh client (version 0.0).\n"
    "  launcher DIR OUT.upd\n"
    "      Launcher package: the files of DIR, which holds launcherupdate.exe at its top.\n"
    "\n"
    "Update server\n"
    "  manifest SERVERDIR patch|launcher|base VERSION PACKAGE... [--manifest NAME] [--local DIR]\n"
    "           [--list-base-url URL] [--serial N] [--expires TIME|none] [--sign KEY]\n"
    "      Copies the packages to SERVERDIR/<client|launcher|base>/VERSION/, writes files.xml there (MD5,\n"
    "      SHA-256 and size of each) and adds the entry to SERVERDIR/patch.xml (or NAME), creating it if\n"
    "      needed. Packages land in DIR below the launcher's folder (default temp). Addresses are relative\n"
    "      to the manifest, except a file list's, which needs --list-base-url (the served folder's http or\n"
    "      https address) and is used only then or for several packages.\n"
    "      The manifest's serial goes up by one with every write; --serial N sets it (never lower than\n"
    "      it is). --expires 2027-01-31T00:00:00Z (UTC) is when launchers with update keys stop\n"
    "      accepting the manifest; none removes it; otherwise the manifest keeps the one it has.\n"
    "      --sign KEY writes NAME.sig and files.xml.sig with the private key file KEY; without it, old\n"
    "      .sig files of the rewritten documents are removed.\n"
    "  release SERVERDIR VERSION GAMEDIR [--manifest NAME] [--sign KEY]\n"
    "      The release index of the game folder GAMEDIR at VERSION, for launchers that check and mend\n"
    "      an installed game: every file with its size and SHA-256, every record of each archive pair\n"
    "      with its size and SHA-256, in SERVERDIR/release/VERSION/release.idx; each file and record once\n"
    "      in the content store SERVERDIR/store/ under its SHA-256, shared by every release that holds it;\n"
    "      and a release entry naming the index and its SHA-256 in the manifest. The player's settings\n"
    "      (tarn.ini, version.ini, resolution.ini, Do.ini, web.ini) are never in a release.\n"
    "      --sign KEY signs the index and the manifest.\n"
    "\n"
    "Signing\n"
    "  keygen KEY                new Ed25519 private key in the file KEY (mode 0600, never overwritten);\n"
    "                            prints its public key, the line for the launcher's update-keys.txt\n"
    "  public-key KEY            prints the update-keys.txt line of the private key file KEY\n"
    "  sign KEY manifest|list|servers|release FILE...\n"
    "                            writes FILE.sig for each FILE as it is now: a manifest, a file list, or\n"
    "                            the scrambled ServerList.xml as served\n"
    "\n"
    "Resource archives\n"
    "  pack RESDIR N.dat        archive pair N.dat + N.dat.i from the files of RESDIR, in name order\n"
    "  read N.dat RECORD [OUT]  resource number RECORD read through N.dat.i (to OUT or standard output)\n"
    "  list N.dat               the records of N.dat.i\n";

// Status 2 marks a wrong command line, apart from status 1 for a failed operation from Fail.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Prefixes the tool's name, so the message can be told apart from other output when the tool runs
// in a script.
int Fail(const std::string& error) {
  std::cerr << "tarn-mkpatch: " << error << "\n";
  return 1;
}

// The words after the command: positional words in order, and option values by option name; the
// multimap keeps every value of a repeated option such as --exclude.
struct Args {
  std::vector<std::string> positional;
  std::multimap<std::string, std::string> options;
  // Set for an unknown option or for a valued option with nothing after it; main then prints usage
  // before any command runs.
  bool bad = false;

  // Returns a value given for name, or fallback when the option is absent.
  std::string Option(const std::string& name, const std::string& fallback) const {
    auto it = options.find(name);
    return it == options.end() ? fallback : it->second;
  }
};

Args Parse(int argc, char** argv) {
  static const char* const kValued[] = {"--exclude", "--manifest", "--local", "--list-base-url",
                                        "--serial",  "--expires",  "--sign"};
  Args args;
  // Starts at 2 because argv[1] is the command, which main reads on its own.
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    bool valued = false;
    // Exact match only: "--sign=KEY" is not a valued option and, starting with "--", marks the
    // line bad.
    for (const char* v : kValued) valued = valued || a == v;
    if (valued) {
      // A valued option as the last word has no value, so parsing stops there.
      if (i + 1 >= argc) {
        args.bad = true;
        break;
      }
      // The next word is always taken as the value, even one starting with "--": "--local --sign"
      // stores "--sign" as the folder.
      args.options.emplace(a, argv[++i]);
    } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      // Any other word longer than two characters that starts with "--" is unknown; "--" alone and
      // "-x" forms stay positional.
      args.bad = true;
    } else {
      args.positional.push_back(a);
    }
  }
  return args;
}

// Warnings go to standard error and the summary to standard output, so the summary can be captured
// on its own.
void PrintReport(const mkpatch::BuildReport& report, const std::string& out) {
  for (const std::string& w : report.warnings) std::cerr << "warning: " << w << "\n";
  std::cout << out << ": " << report.copiedFiles << " files, " << report.patchedArchives
            << " partial archives (" << report.patchedRecords << " resources), " << report.indexOnlyUpdates
            << " index-only updates, " << report.deletions << " deletions\n";
  // A second package was written beside out; the line tells the operator that it goes out after
  // out.
  if (!report.treePackage.empty()) {
    std::cout << report.treePackage << ": indexes replaced whole; publish it after " << out << "\n";
  }
}

// Handles diff and base: collects every --exclude value, runs the matching builder and prints its
// report. Any command other than diff takes the base branch, so main routes only diff and base
// here.
int Build(const std::string& command, const Args& args) {
  mkpatch::BuildOptions options;
  for (auto [it, end] = args.options.equal_range("--exclude"); it != end; ++it)
    options.exclude.push_back(it->second);
  mkpatch::BuildReport report;
  std::string error;
  bool ok;
  std::string out;
  if (command == "diff") {
    // diff takes OLD NEW OUT and base takes NEW OUT, hence the different counts and the different
    // index of out.
    if (args.positional.size() != 3) return Usage();
    out = args.positional[2];
    ok = mkpatch::BuildDiff(args.positional[0], args.positional[1], out, options, &report, &error);
  } else {
    if (args.positional.size() != 2) return Usage();
    out = args.positional[1];
    ok = mkpatch::BuildBase(args.positional[0], out, options, &report, &error);
  }
  if (!ok) return Fail(error);
  PrintReport(report, out);
  return 0;
}

// manifest SERVERDIR KIND VERSION PACKAGE...: at least one package, so four positional words at
// least; the options fill PublishOptions, starting from its defaults.
int Manifest(const Args& args) {
  if (args.positional.size() < 4) return Usage();
  const std::string& kindName = args.positional[1];
  mkpatch::EntryKind kind;
  if (kindName == "patch") {
    kind = mkpatch::EntryKind::kPatch;
  } else if (kindName == "launcher") {
    kind = mkpatch::EntryKind::kLauncher;
  } else if (kindName == "base") {
    kind = mkpatch::EntryKind::kBase;
  } else {
    return Usage();
  }
  mkpatch::PublishOptions options;
  // The fallback is the field's own default, so leaving the option out keeps it unchanged.
  options.manifestName = args.Option("--manifest", options.manifestName);
  options.local = args.Option("--local", options.local);
  // Empty means no base address for file lists; Publish decides what that allows.
  options.listBaseUrl = args.Option("--list-base-url", "");
  std::string error;
  const std::string serial = args.Option("--serial", "");
  if (!serial.empty()) {
    // options.serial is replaced only when --serial was given; a failed parse ends the command
    // with status 1 before anything is published.
    options.serial = trust::ParseSerial(serial);
    if (!options.serial) return Fail("--serial takes a whole number, not " + serial);
  }
  const std::string expires = args.Option("--expires", "");
  // Three cases: "none" removes the expiry, any other text must parse as a UTC time and sets it,
  // and an absent option leaves options.expiry as defaulted.
  if (expires == "none") {
    options.expiry = mkpatch::PublishOptions::Expiry::kRemove;
  } else if (!expires.empty()) {
    const std::optional<std::time_t> when = trust::ParseUtcTimestamp(expires);
    if (!when) return Fail("--expires takes a UTC time such as 2027-01-31T00:00:00Z, or none");
    options.expiry = mkpatch::PublishOptions::Expiry::kSet;
    options.expiresAt = *when;
  }
  // The key is read before Publish is called, so an unreadable key file fails the command before
  // SERVERDIR is touched.
  const std::string keyPath = args.Option("--sign", "");
  if (!keyPath.empty()) {
    const std::optional<std::string> key = mkpatch::ReadSigningKey(keyPath, &error);
    if (!key) return Fail(error);
    options.signingKey = *key;
  }
  // Every positional word after VERSION is a package path, kept in the order given.
  const std::vector<std::string> packages(args.positional.begin() + 3, args.positional.end());
  std::vector<std::string> notes;
  // positional[0] is SERVERDIR and positional[2] VERSION; positional[1] was taken as the kind.
  if (!mkpatch::Publish(args.positional[0], kind, args.positional[2], packages, options, &notes, &error)) {
    return Fail(error);
  }
  // Notes are printed only after a successful publish; on failure only the error is shown.
  for (const std::string& n : notes) std::cerr << "note: " << n << "\n";
  return 0;
}

// release SERVERDIR VERSION GAMEDIR; only --manifest and --sign are read here, while other valued
// options pass Parse and are ignored.
int Release(const Args& args) {
  if (args.positional.size() != 3) return Usage();
  mkpatch::PublishOptions options;
  options.manifestName = args.Option("--manifest", options.manifestName);
  std::string error;
  const std::string keyPath = args.Option("--sign", "");
  if (!keyPath.empty()) {
    const std::optional<std::string> key = mkpatch::ReadSigningKey(keyPath, &error);
    if (!key) return Fail(error);
    options.signingKey = *key;
  }
  mkpatch::ReleaseStats stats;
  std::vector<std::string> notes;
  if (!mkpatch::PublishRelease(args.positional[0], args.positional[1], args.positional[2], options, &stats,
                               &notes, &error))
    return Fail(error);
  for (const std::string& n : notes) std::cerr << "note: " << n << "\n";
  // Printed only after PublishRelease succeeded, from the counts it filled in.
  std::cout << stats.files << " files, " << stats.records << " archive records; " << stats.objectsAdded
            << " objects added to the store, " << stats.objectsShared << " already there\n";
  return 0;
}

// keygen needs no existing key; public-key and sign first read the key file named by
// positional[0].
int Signing(const std::string& command, const Args& args) {
  std::string error;
  if (command == "keygen") {
    if (args.positional.size() != 1) return Usage();
    const std::optional<std::string> publicKey = mkpatch::CreateSigningKey(args.positional[0], &error);
    if (!publicKey) return Fail(error);
    std::cout << *publicKey << "\n";
    return 0;
  }
  if (args.positional.empty()) return Usage();
  // Read before the rest of the line is checked, but its failure is reported only once the word
  // count and kind are valid, so a wrong command line gets usage rather than a key error.
  const std::optional<std::string> key = mkpatch::ReadSigningKey(args.positional[0], &error);
  if (command == "public-key") {
    if (args.positional.size() != 1) return Usage();
    if (!key) return Fail(error);
    std::cout << mkpatch::PublicKeyLine(*key) << "\n";
    return 0;
  }
  if (args.positional.size() < 3) return Usage();
  // The kind word (manifest, list, servers or release) must map to a DocumentKind; an unknown word
  // gives usage.
  const std::optional<trust::DocumentKind> kind = trust::KindFromName(args.positional[1]);
  if (!kind) return Usage();
  if (!key) return Fail(error);
  // Files are signed in order and the first failure stops the loop; .sig files already written for
  // earlier files stay.
  for (std::size_t i = 2; i < args.positional.size(); ++i) {
    if (!mkpatch::SignFile(*key, *kind, args.positional[i], &error)) return Fail(error);
  }
  return 0;
}

// pack RESDIR N.dat, list N.dat and read N.dat RECORD [OUT]; list and read use the installed
// record layout.
int Archive(const std::string& command, const Args& args) {
  std::string error;
  if (command == "pack") {
    if (args.positional.size() != 2) return Usage();
    return mkpatch::PackArchive(args.positional[0], args.positional[1], &error) ? 0 : Fail(error);
  }
  if (args.positional.empty()) return Usage();
  const std::string& data = args.positional[0];
  if (command == "list") {
    if (args.positional.size() != 1) return Usage();
    const auto index = mkpatch::ReadIndex(data + ".i", mkpatch::kInstalledRecord);
    if (!index) return Fail("cannot read " + data + ".i");
    for (std::size_t k = 0; k < index->records.size(); ++k) {
      const mkpatch::Record& r = index->records[k];
      // Records without local data show offset=none; attr3 and attr4 appear as eight hexadecimal
      // digits.
      std::printf("%zu offset=%s size=%u attr1=%u attr2=%u attr3=0x%08x attr4=0x%08x\n", k,
                  r.offset == mkpatch::kNoLocalData ? "none" : std::to_string(r.offset).c_str(), r.size,
                  r.attr1, r.attr2, r.attr3, r.attr4);
    }
    return 0;
  }
  if (args.positional.size() < 2 || args.positional.size() > 3) return Usage();
  char* end = nullptr;
  // Base 10 only; strtoul must consume the whole word, so "12x" leaves end at 'x' and gives usage.
  const unsigned long number = std::strtoul(args.positional[1].c_str(), &end, 10);
  // The bound keeps the number within 32 bits where unsigned long is wider, so the cast below
  // loses nothing.
  if (!end || *end || number > 0xFFFFFFFFul) return Usage();
  // nullopt covers a missing index, a record number past the end, a record without local data and
  // one that lies outside the data file.
  const auto bytes = mkpatch::ReadResource(data, static_cast<std::uint32_t>(number));
  if (!bytes) return Fail("record " + args.positional[1] + " of " + data + " has no readable data");
  if (args.positional.size() == 3) {
    return platform::WriteFileDurably(args.positional[2], *bytes)
               ? 0
               : Fail("cannot write " + args.positional[2]);
  }
  // Without OUT the raw resource bytes go to standard output unchanged, with no trailing newline.
  std::fwrite(bytes->data(), 1, bytes->size(), stdout);
  return 0;
}

}  // namespace

// Checks that a command is present, initialises wxWidgets for the whole run, parses the options
// once and dispatches on argv[1]; each handler checks its own positional count.
int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  // wxInitializer keeps wxWidgets initialised until main returns, and its destructor undoes the
  // initialisation.
  wxInitializer wx;
  if (!wx.IsOk()) return Fail("cannot initialise wxWidgets");
  const std::string command = argv[1];
  const Args args = Parse(argc, argv);
  // A bad option line gives usage before any command runs, even for help.
  if (args.bad) return Usage();
  if (command == "diff" || command == "base") return Build(command, args);
  if (command == "launcher") {
    // launcher DIR OUT.upd reads no options; valued ones given anyway pass Parse and are ignored.
    if (args.positional.size() != 2) return Usage();
    std::string error;
    if (!mkpatch::BuildLauncherPackage(args.positional[0], args.positional[1], &error)) return Fail(error);
    return 0;
  }
  if (command == "manifest") return Manifest(args);
  if (command == "release") return Release(args);
  if (command == "keygen" || command == "public-key" || command == "sign") return Signing(command, args);
  if (command == "pack" || command == "read" || command == "list") return Archive(command, args);
  // Checked after every real command, so only these exact words print the usage to standard output
  // with status 0.
  if (command == "help" || command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  return Usage();
}
