// OutputFile: an output that a failed or interrupted run leaves untouched.
//
// A regular file, or a name that does not exist yet, is written under a
// temporary name that mkstemp makes unique, in the directory of the final
// file (so that the rename cannot cross file systems): FINAL.XXXXXX, or
// .qorn-demo.XXXXXX where the final name is too long to take the suffix.
// The temporary gets the owner and group (where the system lets us), the
// mode, the ACL and the extended attributes of the file it will replace; a
// new file gets the umask's default mode. A symbolic link is written
// through: the file it leads to is replaced, and the link stays.
//
// Nothing is replaced until CommitOutputs(), which the host calls once, as
// the last step of a run that succeeded in everything else. Discard(),
// destroying an uncommitted file, and SIGINT, SIGTERM, SIGHUP or SIGPIPE
// (once InstallSignalCleanup() has run) remove the temporary file, so a
// failed run leaves nothing behind and no file it did not create is touched.
//
// Anything else (a character device, a FIFO, a terminal) is opened and
// written directly. "-" and a name for the program's own standard output
// (such as /dev/stdout) write to standard output. On a terminal, control
// bytes are shown escaped, as messages show them.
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
    kStandardInput,   // "-" as an input, when standard input is no file
    kStandardOutput,  // "-" or a name of the program's standard output
    kExisting,        // a file that exists: its device and inode
    kNew,             // a name not there yet: its directory's, and the name
  };
  Kind kind = kUnknown;
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;  // kNew only
};

// The identity of `path` as an output: links followed, "-" is standard
// output.
FileIdentity IdentifyOutput(const std::string& path);
// The identity of `path` as an input: "-" is whatever standard input is.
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
  bool IsStandardOutput() const { return _standardOutput; }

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

  // Closes and removes the temporary file, if one is open.
  void Discard();

 private:
  friend bool CommitOutputs(const std::vector<OutputFile*>& outputs,
                            std::string& error);
  // Renames a finished temporary over the final name.
  bool Rename(std::string& error);
  bool WriteBytes(const char* data, std::size_t size);

  std::FILE* _file = nullptr;
  std::string _path;           // as given, for messages
  std::string _finalPath;      // the file a temporary replaces
  std::string _temporaryPath;  // empty when written directly
  int _slot = -1;              // in the signal handler's table
  bool _standardOutput = false;
  bool _terminal = false;  // data shown with its control bytes escaped
  bool _finished = false;
  int _writeError = 0;
};

// Replaces the final files by the finished temporaries of `outputs` (each
// Finish()ed), with the cleanup signals blocked from here to the end of the
// program: a signal that arrives now finds the run done, and the program
// ends with the status of the commit. Returns false, with the reason in
// `error`, if a rename fails; the outputs renamed before it stay replaced,
// and the message says which.
bool CommitOutputs(const std::vector<OutputFile*>& outputs, std::string& error);

// Makes SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the open temporary files
// and then end the program as the signal would have (status 128 + signal).
// A signal that the program was started with ignored stays ignored.
void InstallSignalCleanup();

}  // namespace qorn_demo

#endif  // QORN_DEMO_OUTPUTFILE_H_
