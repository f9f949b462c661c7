/*
 * Tests how the update engine installs the packages the patch library reports, and what the next
 * start does with what an installation left behind. The EngineTest fixture supplies a game folder
 * (dir), an engine, a scripted patch object (patch) and a recording view. Each test writes a
 * package with ZipBuilder or the mkpatch tools, then drives the engine through patch.Notify: with
 * a path for a file notification, with null and false for a patch notification, and with null and
 * true for the end notification. It then checks the folder, version.ini, the view's events and
 * run.log. The engine's callbacks exist only after CheckVersion, so every engine here runs it
 * before the first notification.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "engine_fixture.h"
#include "launcher/update/install_journal.h"
#include "support/game_client.h"
#include "support/zip_builder.h"
#include "tools/mkpatch/archive_pair.h"
#include "tools/mkpatch/package_builder.h"

using testing_support::ReadFile;
using testing_support::WriteFile;
using testing_support::ZipBuilder;
using Events = std::vector<std::string>;

class PatchInstallTest : public EngineTest {
 protected:
  // Every test aims at version 2.0 from the fixture's 1.0, and temp/P1 is made here because
  // Package writes its archives there.
  void SetUp() override {
    EngineTest::SetUp();
    patch.patchVersion = "2.0";
    ASSERT_TRUE(engine.CheckVersion());  // registers the callbacks
    ASSERT_TRUE(platform::CreateDirs(dir / "temp/P1"));
  }
  // A package in the folder the library downloads into, made of (name, content) pairs.
  std::string Package(const std::string& file,
                      std::initializer_list<std::pair<const char*, const char*>> entries) {
    // The package lands in the folder the library downloads into, so the engine treats it as a
    // normal download.
    const std::string path = dir / ("temp/P1/" + file);
    ZipBuilder zip(path);
    for (const auto& e : entries) zip.File(e.first, e.second);
    return path;
  }
  // A launcher started afresh on the same folder, its callbacks registered.
  std::unique_ptr<launcher::UpdateEngine> NewEngine() {
    // A second engine on the same folder shares the fixture's view, loader, server answers and
    // URL, so the scripted patch and the recorded events stay the same. Its CheckVersion registers
    // the callbacks anew, so later notifications reach this engine rather than the first.
    auto e = std::make_unique<launcher::UpdateEngine>();
    e->instanceDir = dir.path();
    e->view = &view;
    e->logEnabled = engine.logEnabled;
    e->installer.instanceDir = dir.path();
    e->installer.logEnabled = engine.logEnabled;
    e->loadLibrary = engine.loadLibrary;
    e->serverAnswers = engine.serverAnswers;
    e->updateVersionUrl1 = engine.updateVersionUrl1;
    EXPECT_TRUE(e->CheckVersion());
    // The download folder is made again after the check, so Package can write into it for this
    // engine.
    EXPECT_TRUE(platform::CreateDirs(dir / "temp/P1"));
    return e;
  }
  void NotifyFile(const std::string& path, bool repair = false) {
    // The wide string is kept in a local because wc_str points into it and must stay valid for the
    // whole call.
    const wxString wide = wxString::FromUTF8(path);
    patch.Notify(wide.wc_str(), true, false, repair);
  }
};

// The package's entries replace and add files, and any other file in the download folder is
// removed along with it. updatePending stays true because only the end notification clears it, as
// the version-recording test shows.
TEST_F(PatchInstallTest, UpdatePackageIsInstalledAndItsFolderRemoved) {
  WriteFile(dir / "old.txt", "old");
  const std::string pkg = Package("c1.upd", {{"data/new.txt", "new"}, {"old.txt", "replaced"}});
  WriteFile(dir / "temp/P1/other.bin", "other files of the download folder go too");
  engine.updatePending = true;
  NotifyFile(pkg);
  EXPECT_EQ(ReadFile(dir / "data/new.txt"), "new");
  EXPECT_EQ(ReadFile(dir / "old.txt"), "replaced");
  EXPECT_FALSE(platform::PathExists(dir / "temp/P1"));
  EXPECT_TRUE(engine.updatePending);
  EXPECT_FLOAT_EQ(view.Progress().back(), 100.0f);
}

// The unpack folder temp/P1/c1 already holds a file; only x.txt from the package may reach the
// game folder.
TEST_F(PatchInstallTest, OnlyThePackagesOwnFilesAreInstalled) {
  // Left in the unpack folder by an earlier attempt.
  ASSERT_TRUE(platform::CreateDirs(dir / "temp/P1/c1"));
  WriteFile(dir / "temp/P1/c1/stale.txt", "stale");
  NotifyFile(Package("c1.upd", {{"x.txt", "x"}}));
  EXPECT_EQ(ReadFile(dir / "x.txt"), "x");
  EXPECT_FALSE(platform::PathExists(dir / "stale.txt"));
}

// Archive records are decompressed straight into the installed archive, and the entry's checksum can
// only be checked at its end, after its bytes are in place: a damaged entry is undone whole, and named.
TEST_F(PatchInstallTest, AnArchiveEntryThatFailsItsChecksumIsUndone) {
  EnableLog();
  testing_support::TempDir work;
  // A fixed seed makes the bytes the same on every run; random bytes do not compress, so the
  // package stores them verbatim and can be searched for below.
  std::mt19937 random(3);
  auto noise = [&](std::size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
  };
  for (const char* v : {"old/res", "new/res"}) ASSERT_TRUE(platform::CreateDirs(work / v));
  // Four 3000-byte resources, identical in the old and new trees, so only the two replaced below
  // differ.
  for (int k = 0; k < 4; ++k) {
    const std::string bytes = noise(3000);
    WriteFile(work / ("old/res/r" + std::to_string(k)), bytes);
    WriteFile(work / ("new/res/r" + std::to_string(k)), bytes);
  }
  // One resource overwritten in place, one grown past its old size.
  const std::string inPlace = noise(3000);
  // r1 keeps its size of 3000 and is overwritten in place; r2 grows from 3000 to 9000 bytes.
  WriteFile(work / "new/res/r1", inPlace);
  WriteFile(work / "new/res/r2", noise(9000));
  std::string error;
  // Packing into the game folder also writes 0.dat.i, which is copied to v1 next to 0.dat.
  ASSERT_TRUE(mkpatch::PackArchive(work / "old/res", dir / "0.dat", &error)) << error;
  ASSERT_TRUE(platform::CreateDirs(work / "v2"));
  ASSERT_TRUE(mkpatch::PackArchive(work / "new/res", work / "v2/0.dat", &error)) << error;
  ASSERT_TRUE(platform::CreateDirs(work / "v1"));
  ASSERT_TRUE(platform::CopyFile(dir / "0.dat", work / "v1/0.dat"));
  ASSERT_TRUE(platform::CopyFile(dir / "0.dat.i", work / "v1/0.dat.i"));
  const std::string pkg = dir / "temp/P1/c1.upd";
  mkpatch::BuildReport report;
  // The diff from v1 to v2 is written straight into the download folder as the package to install.
  ASSERT_TRUE(mkpatch::BuildDiff(work / "v1", work / "v2", pkg, {}, &report, &error)) << error;
  // Incompressible, the resource lies in the package as it is: one byte of it changed.
  std::string zip = ReadFile(pkg);
  // 64 bytes taken from offset 1000 of the in-place resource find its copy in the zip. XOR with
  // 0x5A always changes the byte at +10, so that entry's checksum fails.
  const std::size_t at = zip.find(inPlace.substr(1000, 64));
  ASSERT_NE(at, std::string::npos);
  zip[at + 10] = static_cast<char>(zip[at + 10] ^ 0x5A);
  WriteFile(pkg, zip);
  // The installed archive and index are read before installing, to compare byte for byte
  // afterwards.
  const std::string data = ReadFile(dir / "0.dat");
  const std::string index = ReadFile(dir / "0.dat.i");

  engine.updatePending = true;
  NotifyFile(pkg);
  EXPECT_TRUE(engine.patches.installFailed());
  // The in-place bytes were already written when the checksum failed, so these equalities show the
  // journal put the old bytes back and left no journal file.
  EXPECT_EQ(ReadFile(dir / "0.dat"), data);
  EXPECT_EQ(ReadFile(dir / "0.dat.i"), index);
  EXPECT_FALSE(platform::PathExists(launcher::InstallJournal::JournalPath(dir.path())));
  EXPECT_EQ(CountLogLines(" entry 0.dat of " + pkg + " cannot be unpacked"), 1);
  ASSERT_FALSE(view.Events().empty());
  EXPECT_EQ(view.Events().back().rfind("error:更新包无法解压", 0), 0u) << view.Events().back();
}

TEST_F(PatchInstallTest, EndingsAreCaseSensitive) {
  // The uppercase ending is not taken as a package: nothing is installed and the file stays where
  // it is.
  const std::string pkg = Package("c1.UPD", {{"x.txt", "x"}});
  NotifyFile(pkg);
  EXPECT_FALSE(platform::PathExists(dir / "x.txt"));
  EXPECT_TRUE(platform::PathExists(pkg));
}

TEST_F(PatchInstallTest, TreePackageIsInstalledWithTheTreeFlagAndKept) {
  // The tree package installs the index as a plain file, and its unpacked folder t1 is kept rather
  // than removed.
  const std::string pkg =
      Package("t1.tre", {{"0.dat.i", "plain copy of an index"}, {"0.dat", "not installed"}});
  NotifyFile(pkg);
  EXPECT_EQ(ReadFile(dir / "0.dat.i"), "plain copy of an index");
  EXPECT_TRUE(platform::PathExists(dir / "temp/P1/t1"));
}

TEST_F(PatchInstallTest, ABrokenArchiveFailsTheInstallation) {
  EnableLog();
  WriteFile(dir / "temp/P1/c1.upd", "not a zip");
  engine.updatePending = true;
  NotifyFile(dir / "temp/P1/c1.upd");
  // The failed unpack clears updatePending at once, and the view gets exactly the two events
  // checked below.
  EXPECT_FALSE(engine.updatePending);
  const Events events = view.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "enter:enable");
  EXPECT_EQ(events[1].rfind("error:更新包无法解压", 0), 0u) << events[1];
  EXPECT_EQ(CountLogLines("unzip files failure!"), 1);
  // Nothing of the failed patch is recorded.
  patch.reached = "2.0";
  patch.Notify(nullptr, false);
  EXPECT_EQ(platform::GetProfileString(dir / "version.ini", "Version", "Version", ""), "1.0");
  EXPECT_EQ(CountLogLines("version 2.0 is not recorded: its installation failed"), 1);
}

// A package that would write over, or a deletion list that would remove, one of the installer's own
// files is refused whole: such a folder would be taken for another version, or fail every later update.
TEST_F(PatchInstallTest, APackageNamingTheInstallersOwnFilesIsRefused) {
  // Each case names one of the installer's own files in a different form: changed case, a
  // backslash, a backup suffix, the hand-over file, or a deletion list naming readme.txt and
  // version.ini or a ./ path.
  const struct {
    const char* entry;
    const char* content;
  } cases[] = {
      {"install.journal", "forged journal"},
      {"VERSION.INI", "[Version]\nVersion=9.9\n"},
      {"update.lock", "x"},
      {"sound/wind.wav.1.tarn-old", "x"},
      {"sound\\wind.wav.tarn-new", "x"},
      {"temp/launcher-handover.ini", "[Handover]\nLVersion=9.9\n"},
      {"del.lst", "readme.txt\r\nversion.ini\r\n"},
      {"del.lst", "./Install.Journal\n"},
  };
  EnableLog();
  WriteFile(dir / "readme.txt", "installed readme");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    // Read anew for each case, so the comparison covers this package alone.
    const std::string versionBefore = ReadFile(dir / "version.ini");
    // A fresh start for each: an engine gives up on the rest of its session once a patch failed.
    const auto fresh = NewEngine();
    const std::string pkg = Package("c1.upd", {{"new.txt", "new"}, {c.entry, c.content}});
    fresh->updatePending = true;
    NotifyFile(pkg);
    // None of the package applies: even the harmless new.txt is missing, readme.txt and
    // version.ini are unchanged, and no journal is left.
    EXPECT_FALSE(platform::PathExists(dir / "new.txt"));
    EXPECT_EQ(ReadFile(dir / "readme.txt"), "installed readme");
    EXPECT_EQ(ReadFile(dir / "version.ini"), versionBefore);
    EXPECT_FALSE(platform::PathExists(dir / "install.journal"));
    ASSERT_FALSE(view.Events().empty());
    EXPECT_NE(view.Events().back().find("the installer keeps for itself"), std::string::npos)
        << view.Events().back();
  }
}

// A manifest item without a local folder puts its package into the current folder, which may hold a
// folder of the player's named like the package.
TEST_F(PatchInstallTest, APackageOutsideTheTempAreaIsUnpackedOnlyInsideIt) {
  testing_support::TempDir elsewhere;
  // The same package name is tried in the game folder and in a folder outside it, each holding a
  // player's folder c2 next to the package.
  for (const std::string& where : {dir.path(), elsewhere.path()}) {
    const std::string pkg = where + "c2.upd";
    ZipBuilder(pkg).File("x.txt", "x from " + where);
    ASSERT_TRUE(platform::CreateDirs(where + "c2"));
    WriteFile(where + "c2/mine.txt", "the player's");
    NotifyFile(pkg);
    EXPECT_EQ(ReadFile(dir / "x.txt"), "x from " + where);
    // The player's folder still holds only its own file with its content, so unpacking never used
    // it. The package is consumed, and no unpack folder for it stays in temp.
    EXPECT_EQ(platform::ListDir(where + "c2").value_or(std::vector<std::string>{}),
              std::vector<std::string>{"mine.txt"})
        << where;
    EXPECT_EQ(ReadFile(where + "c2/mine.txt"), "the player's") << where;
    EXPECT_FALSE(platform::PathExists(pkg)) << where;
    EXPECT_FALSE(platform::PathExists(dir / "temp/unpacked-c2")) << where;
  }
}

TEST_F(PatchInstallTest, InstallationNeverWritesThroughALinkOutOfTheGameFolder) {
  EnableLog();
  testing_support::TempDir outside;
  WriteFile(outside / "Map.i", "outside index");
  WriteFile(outside / "readme.txt", "outside readme");
  // Three links out of the game folder: the sound folder, the archive index Map.i, and the plain
  // file readme.txt.
  ASSERT_EQ(::symlink(outside.path().c_str(), (dir / "sound").c_str()), 0);
  ASSERT_EQ(::symlink((outside / "Map.i").c_str(), (dir / "Map.i").c_str()), 0);
  ASSERT_EQ(::symlink((outside / "readme.txt").c_str(), (dir / "readme.txt").c_str()), 0);
  // The content given to the Map.i entry: 136 'H' bytes followed by 24 zero bytes.
  const std::string index = std::string(136, 'H') + std::string(24, '\0');

  // A linked folder and a linked archive index are refused; the update fails and says where.
  struct Case {
    const char* entry;
    const char* error;
  } cases[] = {{"sound/wind.wav", "sound/wind.wav is not inside the game folder"},
               {"Map.i", "Map.i is not inside the game folder"}};
  for (const Case& c : cases) {
    auto fresh = NewEngine();
    // Compared as std::string, so the content is chosen by the entry's text rather than by pointer
    // identity.
    NotifyFile(Package("c1.upd", {{c.entry, c.entry == std::string("Map.i") ? index.c_str() : "wind"}}));
    EXPECT_TRUE(fresh->patches.installFailed()) << c.entry;
    EXPECT_EQ(CountLogLines(c.error), 1) << c.entry;
  }
  // Nothing was written through the folder link, and the linked index outside kept its content.
  EXPECT_FALSE(platform::PathExists(outside / "wind.wav"));
  EXPECT_EQ(ReadFile(outside / "Map.i"), "outside index");

  // A linked file is replaced by the new file; what it pointed to stays as it was.
  auto fresh = NewEngine();
  // Replacing the linked readme.txt must succeed, with the new file taking the link's place.
  NotifyFile(Package("c1.upd", {{"readme.txt", "new readme"}}));
  EXPECT_FALSE(fresh->patches.installFailed());
  EXPECT_EQ(ReadFile(dir / "readme.txt"), "new readme");
  EXPECT_EQ(ReadFile(outside / "readme.txt"), "outside readme");
}

TEST_F(PatchInstallTest, TheTempAreaAsALinkIsRemovedWithoutFollowingIt) {
  testing_support::TempDir outside;
  // A read-only folder with a file, outside the game folder, becomes the target of the temp link.
  ASSERT_TRUE(platform::CreateDirs(outside / "locked"));
  WriteFile(outside / "locked/keep.txt", "keep");
  ::chmod((outside / "locked").c_str(), 0555);
  platform::DeleteTree(dir / "temp");
  ASSERT_EQ(::symlink(outside.path().c_str(), (dir / "temp").c_str()), 0);
  // CheckVersion clears the temp area; it must delete the link itself. Following it would reach
  // keep.txt, and the mode check shows it changed no permissions out there.
  ASSERT_TRUE(engine.CheckVersion());
  EXPECT_FALSE(platform::PathExists(dir / "temp"));
  EXPECT_EQ(ReadFile(outside / "locked/keep.txt"), "keep");
  struct stat st;
  ASSERT_EQ(::stat((outside / "locked").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0555u);
  ::chmod((outside / "locked").c_str(), 0755);
}

TEST_F(PatchInstallTest, RunningGameClientIsEndedBeforeInstalling) {
  std::string whyNot;
  const pid_t child = testing_support::StartGameClientStandIn(dir.path(), whyNot);
  ASSERT_GT(child, 0) << whyNot;
  NotifyFile(Package("c1.upd", {{"x.txt", "x"}}));
  // Ended (and reaped, being our child) before the package was applied.
  int status = 0;
  // -1 means the child was already reaped; otherwise it must have ended by a signal. kill with
  // signal 0 failing confirms no such process remains.
  const pid_t reaped = ::waitpid(child, &status, WNOHANG);
  EXPECT_TRUE(reaped == -1 || (reaped == child && WIFSIGNALED(status)));
  EXPECT_NE(::kill(child, 0), 0);
  EXPECT_EQ(ReadFile(dir / "x.txt"), "x");
}

TEST_F(PatchInstallTest, LauncherPackageHandsOverToTheUpdater) {
  const std::string record = dir / "updater-args.txt";
  const std::string script = "#!/bin/sh\nprintf '%s' \"$1\" > '" + record + "'\n";
  const std::string pkg = Package("L42.upd", {{"launcherupdate.exe", script.c_str()}, {"launcher", "new"}});
  NotifyFile(pkg);
  // The launcher package only prepares a hand-over; the launcher notification below does the rest.
  EXPECT_TRUE(engine.patches.handover.Pending());
  patch.launcherVersion = "1.1";
  // The third argument true, with launcherVersion 1.1, is the notification that starts the
  // hand-over.
  patch.Notify(nullptr, false, true);
  // The launcher's version waits until the updater has put its files in place.
  EXPECT_EQ(launcher::VersionInfo::Instance().lVersion, "1.0");
  EXPECT_EQ(platform::GetProfileString(dir / "version.ini", "Version", "LVersion", ""), "1.0");
  EXPECT_EQ(platform::GetProfileString(dir / "temp/launcher-handover.ini", "Handover", "LVersion", ""),
            "1.1");
  EXPECT_EQ(view.Events().back(), "quit");

  // The expected command line: a quote, the unpack folder with a trailing separator, an asterisk,
  // then the game folder.
  const std::string expected = "\"" + (dir / "temp/P1/L42/") + "*" + dir.path();
  EXPECT_EQ(engine.patches.handover.CommandLine(), expected);
  // The updater runs apart from the test: wait up to 5 s (500 × 10 ms) for the file to appear,
  // then up to 1 s for its content, since the file can exist before printf has written.
  for (int i = 0; i < 500 && !platform::FileExists(record); ++i) platform::SleepMs(10);
  for (int i = 0; i < 100 && ReadFile(record).empty(); ++i) platform::SleepMs(10);
  EXPECT_EQ(ReadFile(record), expected);
  // The unpacked launcher stays for the updater; nothing of it was installed here.
  EXPECT_TRUE(platform::PathExists(dir / "temp/P1/L42/launcher"));
  EXPECT_FALSE(platform::PathExists(dir / "launcher"));
}

// The start after a hand-over: what the updater program did decides what the launcher does.
TEST_F(PatchInstallTest, TheNextStartFinishesOrRepeatsTheHandover) {
  struct Case {
    const char* name;
    bool updaterDone;  // the launcher's files are in place
    int attemptsBefore;
    bool quits;  // the updater runs again
    const char* lVersion;
    bool packageKept;
  };
  // done: the updater finished, so the version becomes 1.1 and the hand-over files go. Killed: one
  // attempt so far, so the updater runs again and the files stay. Keeps failing: kAttempts
  // reached, so the launcher gives up at 1.0 and removes them.
  const Case cases[] = {
      {"done", true, 1, false, "1.1", false},
      {"killed before the updater ran", false, 1, true, "1.0", true},
      {"the updater keeps failing", false, launcher::LauncherHandover::kAttempts, false, "1.0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ran = dir / "updater-ran.txt";
    // Leftovers of the previous case are removed, so each case starts from the same folder.
    platform::RemoveFile(ran);
    platform::RemoveFile(dir / "launcher");
    WriteFile(dir / "version.ini", "[Version]\nVersion=1.0\nLVersion=1.0\n");
    // The in-memory version is reloaded to match the version.ini just rewritten.
    launcher::VersionInfo::Instance().Load(instance + "version.ini");
    ASSERT_TRUE(platform::CreateDirs(dir / "temp/L42/bin"));
    WriteFile(dir / "temp/L42/launcherupdate.exe", "#!/bin/sh\necho ran > '" + ran + "'\n");
    WriteFile(dir / "temp/L42/launcher", "new launcher");
    WriteFile(dir / "temp/L42/bin/helper", "new helper");
    WriteFile(dir / "temp/launcher-handover.ini",
              "[Handover]\r\nLVersion=1.1\r\nFolder=temp/L42\r\nAttempts=" +
                  std::to_string(c.attemptsBefore) + "\r\n");
    if (c.updaterDone) {
      WriteFile(dir / "launcher", "new launcher");
      ASSERT_TRUE(platform::CreateDirs(dir / "bin"));
      WriteFile(dir / "bin/helper", "new helper");
    }
    RecordingView startView;
    launcher::UpdateEngine next;
    next.instanceDir = dir.path();
    next.view = &startView;
    // FinishLauncherHandover returns false exactly when the launcher must quit for the updater to
    // run.
    EXPECT_EQ(next.patches.FinishLauncherHandover(), !c.quits);
    EXPECT_EQ(launcher::VersionInfo::Instance().lVersion, c.lVersion);
    EXPECT_EQ(platform::GetProfileString(dir / "version.ini", "Version", "LVersion", ""), c.lVersion);
    EXPECT_EQ(platform::PathExists(dir / "temp/L42"), c.packageKept);
    EXPECT_EQ(platform::PathExists(dir / "temp/launcher-handover.ini"), c.packageKept);
    if (c.quits) {
      EXPECT_EQ(startView.Events(), (Events{"quit"}));
      for (int i = 0; i < 500 && ReadFile(ran).empty(); ++i) platform::SleepMs(10);
      EXPECT_EQ(ReadFile(ran), "ran\n");
      // Each new run of the updater is counted in the hand-over file: the case starting at 1 must
      // leave 2.
      EXPECT_EQ(platform::GetProfileString(dir / "temp/launcher-handover.ini", "Handover", "Attempts", ""),
                std::to_string(c.attemptsBefore + 1));
    }
    // The hand-over files are removed for the next case, whatever this case left.
    platform::DeleteTree(dir / "temp/L42");
    platform::RemoveFile(dir / "temp/launcher-handover.ini");
  }
}

TEST_F(PatchInstallTest, RepairCopiesOnlyTheProtectionFiles) {
  // The protection module is deleted first, so its presence afterwards proves the repair copied
  // it.
  platform::RemoveFile(dir / tidemend::kProtectionModule);
  const std::string pkg = Package(
      "L1.upd",
      {{"launcherupdate.exe", "x"}, {tidemend::kProtectionModule, "fresh guard"}, {"launcher", "new"}});
  // In repair mode the launcher package neither starts a hand-over nor installs the launcher; only
  // the protection module is copied.
  NotifyFile(pkg, true);
  EXPECT_FALSE(engine.patches.handover.Pending());
  EXPECT_EQ(ReadFile(dir / tidemend::kProtectionModule), "fresh guard");
  EXPECT_FALSE(platform::PathExists(dir / "launcher"));
}

TEST_F(PatchInstallTest, PatchAndEndNotificationsRecordAndShowTheVersion) {
  patch.reached = "1.5";
  engine.updatePending = true;
  // The patch notification records the version it reached in version.ini at once.
  patch.Notify(nullptr, false);
  EXPECT_EQ(platform::GetProfileString(dir / "version.ini", "Version", "Version", ""), "1.5");
  patch.Notify(nullptr, true);
  EXPECT_FALSE(engine.updatePending);
  // The version is shown once per notification, so it appears twice, before enter:if-chosen from
  // the end notification.
  EXPECT_EQ(view.Events(), (Events{"version:1.5", "version:1.5", "enter:if-chosen"}));
  EXPECT_FLOAT_EQ(view.Progress().back(), 100.0f);
}

TEST_F(PatchInstallTest, APackagePathCutAtTheStatusLengthIsAFailureWithAClearMessage) {
  EnableLog();
  const std::string pkg = Package("c1.upd", {{"x.txt", "x"}});
  // What an old library hands over for a deep folder: the path cut at its status buffer.
  const std::string deep = dir / ("temp/P1/" + std::string(500, 'd') + "/c1.upd");
  // The path is cut one character short of the status length; the file it names does not exist.
  const wxString cut = wxString::FromUTF8(deep.substr(0, kLivePatchStatusChars - 1));
  engine.updatePending = true;
  patch.Notify(cut.wc_str(), true);
  EXPECT_FALSE(engine.updatePending);
  const Events events = view.Events();
  ASSERT_FALSE(events.empty());
  EXPECT_NE(events.back().find("更新包的路径过长"), std::string::npos) << events.back();
  EXPECT_EQ(CountLogLines("its path is too long"), 1);
  patch.reached = "2.0";
  patch.Notify(nullptr, false);
  EXPECT_EQ(platform::GetProfileString(dir / "version.ini", "Version", "Version", ""), "1.0");
  // The rest of the session installs nothing on top of the missing patch.
  NotifyFile(pkg);
  EXPECT_FALSE(platform::PathExists(dir / "x.txt"));
}

TEST_F(PatchInstallTest, AnUnfinishedInstallationIsUndoneAtStartAndStrayTemporaryFilesGo) {
  WriteFile(dir / "readme.txt", "old");
  {
    // The journal starts an installation, replaces readme.txt and deletes the protection module.
    // It is destroyed without Commit, which the next start must treat as a crash.
    launcher::InstallJournal journal(dir.path());
    ASSERT_TRUE(journal.Begin());
    WriteFile(dir / "new.txt", "new");
    ASSERT_TRUE(journal.CopyFile(dir / "new.txt", dir / "readme.txt"));
    ASSERT_TRUE(journal.RemoveFile(dir / tidemend::kProtectionModule));
    // The process dies here: the journal stays.
  }
  // The copy's source is removed, so undoing cannot rely on it and must use what the journal
  // saved.
  platform::RemoveFile(dir / "new.txt");
  WriteFile(dir / "version3kQ9zA", "left by an interrupted settings save");
  WriteFile(dir / "version.ini.tarn-new", "half");
  // versions.txt shares the prefix of the stray files but must survive: only the installer's
  // temporary names are removed.
  WriteFile(dir / "versions.txt", "a game file");
  EXPECT_TRUE(platform::PathExists(launcher::InstallJournal::JournalPath(dir.path())));
  RunToEnd();
  EXPECT_EQ(ReadFile(dir / "readme.txt"), "old");
  EXPECT_EQ(ReadFile(dir / tidemend::kProtectionModule), "guard");
  EXPECT_FALSE(platform::PathExists(launcher::InstallJournal::JournalPath(dir.path())));
  EXPECT_FALSE(platform::PathExists(dir / "version3kQ9zA"));
  EXPECT_FALSE(platform::PathExists(dir / "version.ini.tarn-new"));
  EXPECT_TRUE(platform::PathExists(dir / "versions.txt"));
  const auto names = platform::ListDir(dir.path()).value_or(std::vector<std::string>{});
  // No file with the installer's .tarn- marker remains anywhere in the game folder.
  for (const std::string& n : names) EXPECT_EQ(n.find(".tarn-"), std::string::npos) << n;
}

TEST_F(PatchInstallTest, AFinishedButUnremovedJournalRecordsItsVersionAtStart) {
  {
    launcher::InstallJournal journal(dir.path());
    ASSERT_TRUE(journal.Begin());
    WriteFile(dir / "new.txt", "new");
    ASSERT_TRUE(journal.CopyFile(dir / "new.txt", dir / "game.txt"));
    // Commit records 2.0 as the new version and 1.0 as the old, but the journal is left on disk.
    ASSERT_TRUE(journal.Commit("2.0", "1.0"));
    // The process dies before version.ini moved.
  }
  patch.patchVersion = "2.0";
  RunToEnd();
  // The start completes the committed installation: it records 2.0, keeps the new game.txt and
  // removes the journal.
  EXPECT_EQ(platform::GetProfileString(dir / "version.ini", "Version", "Version", ""), "2.0");
  EXPECT_EQ(launcher::VersionInfo::Instance().version, "2.0");
  EXPECT_EQ(ReadFile(dir / "game.txt"), "new");
  EXPECT_FALSE(platform::PathExists(launcher::InstallJournal::JournalPath(dir.path())));
  EXPECT_EQ(patch.runs, 0u);  // now current: nothing to fetch
}
