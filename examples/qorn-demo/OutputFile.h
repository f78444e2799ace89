// OutputFile: an output that a failed or interrupted run leaves untouched.
//
// A regular file, or a name that does not exist yet, is written under a
// temporary name in the directory of the final file (so that the rename
// cannot cross file systems): FINAL.XXXXXX, or .qorn-demo.XXXXXX where the
// final name is too long to take the suffix or the whole path would pass
// PATH_MAX. The X's are random; the file is made with open(O_CREAT |
// O_EXCL, 0666), so the umask and a default ACL of the directory apply as to
// any new file. The directory is held open and every step names the files
// relative to it, so no path ever has to fit in PATH_MAX. A temporary that
// replaces a file gets that file's owner and group (where the system lets
// us), its mode, ACL and extended attributes. A symbolic link is written
// through: the file it leads to is replaced, and the link stays.
//
// Nothing is replaced until CommitOutputs(), which the host calls once, as
// the last step of a run that succeeded in everything else, after
// PrepareCommit(). Discard(), destroying an uncommitted file, and every
// signal whose default action ends the program (once InstallSignalCleanup()
// has run; see there) remove the temporary files and backups, so a failed
// run leaves nothing behind and no file it did not create is touched.
//
// Anything else (a character device such as /dev/null, a FIFO, a terminal)
// is opened and written directly. "-" and a name for the file standard
// output writes to (such as /dev/stdout) write to standard output, a name
// for standard error's file to standard error. On a terminal, control bytes
// are shown escaped, as messages show them.
#ifndef QORN_DEMO_OUTPUTFILE_H_
#define QORN_DEMO_OUTPUTFILE_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace qorn_demo {

// Which file a name leads to, for telling two names of one file apart.
struct FileIdentity {
  enum Kind {
    kUnknown,         // equal to nothing (a name that cannot be resolved)
    kNull,            // /dev/null, by any name: equal to nothing
    kStandardOutput,  // "-" or a name of the program's standard output
    kStandardError,   // a name of the file standard error writes to
    kExisting,        // a file that exists: its device and inode
    kNew,             // a name not there yet: its directory's, and the name
  };
  Kind kind = kUnknown;
  dev_t device = 0;
  ino_t inode = 0;
  bool regular = false;  // kExisting: a regular file (else a pipe, a device)
  std::string name;      // kNew only
};

// The identity of `path` as an output: links followed, "-" is standard
// output.
FileIdentity IdentifyOutput(const std::string& path);
// The identity of `path` as an input: "-" is whatever standard input is, a
// file, a pipe or a terminal, by its device and inode.
FileIdentity IdentifyInput(const std::string& path);
bool SameFile(const FileIdentity& a, const FileIdentity& b);

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Prepares the output for `path`. Returns false, with a message of the
  // form "PATH: cannot create: REASON" in `error` (PATH as Plain shows it),
  // if it cannot.
  bool Open(const std::string& path, std::string& error);

  bool IsOpen() const { return _file != nullptr; }

  // The path as given.
  const std::string& Path() const { return _path; }

  // Appends `size` bytes. Returns false once any write has failed; the
  // failure is reported again by Finish().
  bool Write(const char* data, std::size_t size);
  bool Write(const std::string& text) {
    return Write(text.data(), text.size());
  }

  // Ends the writing: flushes the data, and for a temporary file syncs it to
  // disk and closes it, so that only the rename is left. Returns false, with
  // "PATH: cannot write: REASON" in `error`, when any write failed; the
  // temporary file is then removed. Standard output is only flushed; its
  // errors are the business of the standard streams' checks.
  bool Finish(std::string& error);

  // Closes and removes the temporary file and the backup, if there are.
  void Discard();

 private:
  friend bool PrepareCommit(const std::vector<OutputFile*>& outputs,
                            std::string& error);
  friend bool CommitOutputs(const std::vector<OutputFile*>& outputs,
                            std::string& error);
  friend std::string LeftBehind(const std::vector<OutputFile*>& outputs);
  friend bool SameFinalFile(const OutputFile& a, const OutputFile& b);
  // Checks that the rename can succeed and, with `keepBackup`, keeps the
  // file it replaces under a backup name: a hard link, or where none can be
  // made the file itself, renamed away.
  bool Prepare(bool keepBackup, std::string& error);
  // Adds `name` (in _directory), which Discard could not remove or put
  // back, to _leftBehind.
  void NoteLeftBehind(const std::string& name, const char* what, int reason);
  bool WriteBytes(const char* data, std::size_t size);
  std::string Failure(const char* what, int reason) const;

  std::FILE* _file = nullptr;
  std::string _path;           // as given, for messages
  int _directory = -1;         // the final file's, with a temporary
  std::string _finalName;      // in _directory: the file a temporary replaces
  std::string _temporaryName;  // in _directory; empty when written directly
  std::string _backupName;     // in _directory, once prepared, if it existed
  bool _backupMoved = false;   // the backup is the old file, renamed away
  std::string _leftBehind;     // what Discard could not remove, for messages
  dev_t _temporaryDevice = 0;
  ino_t _temporaryInode = 0;
  int _slot = -1;  // the temporary's, in the handler's table
  int _backupSlot = -1;
  bool _standardStream = false;  // stdout or stderr, which stay open
  bool _terminal = false;        // data shown with its control bytes escaped
  bool _finished = false;
  bool _renamed = false;
  int _writeError = 0;
};

// Makes sure that each finished temporary of `outputs` can be renamed over
// its file, before anything is: the temporary is there, its directory still
// is and is neither append-only nor immutable, the file it replaces is no
// directory, not append-only or immutable, and not another user's in a
// sticky directory. Where more than one file is renamed, keeps each file
// that will be replaced under a backup name until the commit succeeds: a
// hard link, retried when a concurrent rename replaced the file meanwhile,
// or where the file system or the file takes no more links, the file
// itself renamed to the backup name (put back if the run fails; only
// SIGKILL can then leave it there, under the backup name). Returns false,
// with the reason in `error`, when one cannot be replaced; every temporary
// and backup is then removed, and `error` names any that could not be.
bool PrepareCommit(const std::vector<OutputFile*>& outputs, std::string& error);

// Discards every output, and returns "; left behind: 'NAME' (cannot
// remove: REASON), ..." for the files of the run that could not be removed
// (or put back), or "" when none is left. Every failure message ends so.
std::string LeftBehind(const std::vector<OutputFile*>& outputs);

// True when the final files of `a` and `b`, two names not there yet in one
// directory, are one file to the file system (a case-insensitive one, as
// exFAT, FAT or an ext4 folder with +F). Both must be open.
bool SameFinalFile(const OutputFile& a, const OutputFile& b);

// Replaces the final files by the prepared temporaries of `outputs`, with
// the cleanup signals blocked from here to the end of the program: a signal
// that arrives now finds the run done, and the program ends with the status
// of the commit. Each directory is synced once, after all the renames. If a
// rename fails all the same, the files renamed before it are put back from
// their backups, and false is returned with the reason in `error`: every
// file is then as it was. Only SIGKILL during the renames can leave some
// outputs new and others old, with the old ones' backups beside them.
bool CommitOutputs(const std::vector<OutputFile*>& outputs, std::string& error);

// Makes every signal whose default action ends the program (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
// SIGVTALRM, SIGPROF, SIGABRT, SIGSYS, SIGPOLL, SIGPWR, SIGSTKFLT and the
// real-time signals) remove the open temporary files and backups and then
// end the program as the signal would have. Left to their default are
// SIGKILL and SIGSTOP, which cannot be caught, and the signals of a fault
// of the program itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP). A
// signal that the program was started with ignored stays ignored. SIGXFSZ
// is ignored, so that a file-size limit (ulimit -f) is a failed write,
// "File too large", like any other.
void InstallSignalCleanup();

}  // namespace qorn_demo

#endif  // QORN_DEMO_OUTPUTFILE_H_
