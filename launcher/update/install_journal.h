// An installation as a transaction on the game folder. Before any change, the undo data it needs is
// appended to a journal in the game folder and flushed: the old bytes of a region overwritten in place,
// the old length of a file that grows, the old file that a new one replaces (kept under a backup name),
// the folders that are created. New files are written under a temporary name beside their place, flushed
// and renamed over it. Commit makes everything durable and writes the versions the installation
// reaches; only then may version.ini move. A journal found at start is rolled back when it holds no
// commit, or finished (rolled forward) when it does.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class WritableFile;
}

namespace launcher {

class InstallJournal {
 public:
  // gameDir ends with the separator. direct: apply the changes without journal or undo data (tools and
  // callers outside an installation).
  explicit InstallJournal(std::string gameDir, bool direct = false);
  ~InstallJournal();
  InstallJournal(const InstallJournal&) = delete;
  InstallJournal& operator=(const InstallJournal&) = delete;

  static std::string JournalPath(const std::string& gameDir);
  static InstallJournal& Direct();

  // Starts the transaction: creates the journal. False when one is already there (an installation that
  // is not finished) or it cannot be written.
  bool Begin();
  bool active() const { return active_; }

  // The changes. Paths are full UTF-8 paths inside the game folder.
  bool CopyFile(const std::string& source, const std::string& destination);
  // Like CopyFile, but source is taken away: a file unpacked on the game folder's file system is put in
  // place by a rename and never written a second time. Copies when it cannot be moved.
  bool MoveFile(const std::string& source, const std::string& destination);
  bool WriteFile(const std::string& destination, const std::string& bytes);
  // Like WriteFile, for a file made piece by piece: write fills the new file, which is opened empty and
  // flushed afterwards.
  // prepare (when given) sees the new file's path once write has filled it, before it is flushed: the
  // place to give it its times and attributes.
  bool WriteFileWith(const std::string& destination,
                     const std::function<bool(platform::WritableFile& file)>& write,
                     const std::function<void(const std::string& path)>& prepare = nullptr);
  // A whole new folder (destination does not exist yet), or an empty one. Like MoveFile, source is taken
  // away: renamed into place when it can be, else copied.
  bool MoveFolder(const std::string& source, const std::string& destination);
  bool RemoveFile(const std::string& path);
  // Creates folder and its missing parents inside the game folder; undone by removing the first folder
  // that was missing, with everything that went into it. False when a file is in the way.
  bool CreateFolder(const std::string& folder);
  // A run of bytes of a source file copied to offset to of the patched file.
  struct Copy {
    std::uint64_t to;
    std::uint64_t from;
    std::uint64_t size;
  };
  // Where the bytes of a patch come from: a file, or an entry of a package decompressed as it is read.
  class Source {
   public:
    virtual ~Source() = default;
    // Its length; nullopt when it cannot be read.
    virtual std::optional<std::uint64_t> Size() = 0;
    // size bytes from offset at into out.
    virtual bool Read(std::uint64_t at, char* out, std::size_t size) = 0;
    // A source that is decompressed as it is read goes forward only: every read begins at or after the
    // end of the one before.
    virtual bool ForwardOnly() const { return false; }
    // After the last read: a streamed source reads on to its end, where its checksum is checked.
    virtual bool Finish() { return true; }
    // For errors.
    virtual std::string Name() const = 0;
  };
  // A file as a source.
  static std::unique_ptr<Source> FileSource(const std::string& path);
  // True when the runs read their source front to back without going back, as a forward-only source
  // needs.
  static bool ReadsInOrder(const std::vector<Copy>& copies);

  // Copies the runs from source into path in their order, through a buffer of one block, so that
  // memory does not grow with the patch. A run lies either wholly inside the file's current length, and
  // overwrites it in place, or wholly beyond it, and grows it. Every run is checked before the first
  // write: one outside either file, or out of order for a forward-only source, changes nothing. The old
  // bytes of many runs are journalled and flushed together before their overwrites; the file itself is
  // flushed by Commit.
  bool PatchFile(const std::string& path, Source& source, const std::vector<Copy>& copies);
  bool PatchFile(const std::string& path, const std::string& source, const std::vector<Copy>& copies);
  // How many bytes of overwrites one flush of the journal covers, for every journal of the process; 0
  // restores the default. Tests make it small, so that small patches take many batches.
  static void SetBatchBytesForTesting(std::uint64_t bytes);

  // Makes every change durable and records the versions reached. After this the installation counts as
  // done even if the process dies before Finish.
  bool Commit(const std::string& version, const std::string& launcherVersion);
  // Removes the backups and the journal.
  bool Finish();
  // Undoes every change since Begin and removes the journal. False when some change could not be undone,
  // or after Commit; the journal then stays for the next start.
  bool Rollback();

  // Which file failed and why, for run.log and the player.
  const std::string& error() const { return error_; }
  void ClearError() {
    error_.clear();
    errorCode_ = 0;
  }
  int errorCode() const { return errorCode_; }

  // What the start found and did.
  struct Recovery {
    enum class Outcome { kNothing, kRolledBack, kRolledForward, kFailed } outcome = Outcome::kNothing;
    std::string version;  // with kRolledForward: the versions the finished installation reached
    std::string launcherVersion;
    std::string error;
  };
  // record stores the versions of a finished installation (version.ini); it runs before the journal is
  // removed.
  static Recovery Recover(
      const std::string& gameDir,
      const std::function<bool(const std::string& version, const std::string& launcherVersion)>& record);

  struct Record {
    char type = 0;
    std::string path;  // relative to the game folder
    std::string backup;
    std::string temp;
    std::uint64_t number = 0;  // existed flag, length or offset
    std::string bytes;
    // Old bytes of a region that are not kept in memory: where they lie in the journal file, and how
    // many there are.
    std::uint64_t journalAt = 0;
    std::uint64_t journalSize = 0;
  };

 private:
  // flush false: the caller flushes the journal before the change the record undoes is made.
  bool Journal(const Record& record, bool flush = true);
  bool FlushJournal();
  // The parts of PatchFile: every run checked against both files (grows: some run lies beyond the
  // file's end); the old bytes of the next batch of pieces journalled and flushed, at moved past them;
  // the pieces between from and to copied.
  struct CopyCursor;
  bool CheckPatch(const std::string& path, std::uint64_t length, Source& source, std::uint64_t sourceSize,
                  const std::vector<Copy>& copies, bool& grows);
  bool JournalBatch(const std::string& path, std::ifstream& old, std::uint64_t length,
                    const std::vector<Copy>& copies, CopyCursor& at, std::string& oldBytes);
  bool WritePieces(platform::WritableFile& file, const std::string& path, Source& source,
                   const std::vector<Copy>& copies, CopyCursor from, const CopyCursor& to,
                   std::vector<char>& piece);
  bool Fail(const std::string& what, const std::string& path);
  bool Undo(const Record& record);
  bool Cleanup(const Record& record);
  std::string Relative(const std::string& path) const;
  std::string Full(const std::string& relative) const;
  std::string BackupName(const std::string& path);
  void Touch(const std::string& path);
  void Unflushed(const std::string& path);
  bool ReplaceWith(const std::string& destination, const std::string* source, const std::string* bytes,
                   bool move = false, const std::function<bool(platform::WritableFile&)>* write = nullptr,
                   const std::function<void(const std::string&)>* prepare = nullptr);

  std::string gameDir_;
  bool direct_;
  bool active_ = false;
  bool committed_ = false;
  std::vector<Record> records_;
  std::vector<std::string> touchedFolders_;
  // Files patched in place, flushed once by Commit rather than after every patch; in a rollback, files
  // restored in place, flushed once before the journal goes.
  std::vector<std::string> unflushed_;
  std::uint64_t journalSize_ = 0;
  int backups_ = 0;
  struct File;
  File* file_ = nullptr;
  std::string error_;
  int errorCode_ = 0;
};

// True for a file the installer keeps its own state in, named relative to the game folder with either
// separator and in any case: the journal, the backups and prepared files beside their places,
// version.ini, the folder's lock and the record of a launcher hand-over. A package or a deletion list
// that named one could leave the folder taken for another version, or every later update failing.
bool IsInstallerControlFile(const std::string& relative);

// Removes temporary files of ours that a crash left in the game folder: prepared files under the
// temporary suffix, and the "versionXXXXXX"-style files that an interrupted settings save leaves.
void RemoveStrayTempFiles(const std::string& gameDir);

}  // namespace launcher
