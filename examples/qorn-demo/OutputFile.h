// OutputFile: an output that a failed or interrupted run leaves untouched.
//
// A regular file, or a name that does not exist yet, is written under a
// temporary name that mkstemp makes unique, in the directory of the final
// file (so that the rename cannot cross file systems). Commit() flushes it,
// syncs it to disk and renames it over the final file, which keeps its mode
// (a new file gets the umask's default). A symbolic link is written through:
// the file it leads to is replaced, and the link stays. Discard(), destroying
// an uncommitted file, and SIGINT, SIGTERM, SIGHUP or SIGPIPE (once
// InstallSignalCleanup() has run) remove the temporary file, so a failed run
// leaves nothing behind and no file it did not create is touched.
//
// Anything else (a character device, a FIFO, a terminal) is opened and
// written directly. "-" and a name for the program's own standard output
// (such as /dev/stdout) write to standard output.
#ifndef QORN_DEMO_OUTPUTFILE_H_
#define QORN_DEMO_OUTPUTFILE_H_

#include <cstddef>
#include <cstdio>
#include <string>

namespace qorn_demo {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Prepares the output for `path`. Returns false, with a message of the
  // form "PATH: cannot create: REASON" in `error`, if it cannot.
  bool Open(const std::string& path, std::string& error);

  bool IsOpen() const { return _file != nullptr; }

  // Appends `size` bytes. Returns false once any write has failed; the
  // failure is reported again by Commit().
  bool Write(const char* data, std::size_t size);
  bool Write(const std::string& text) {
    return Write(text.data(), text.size());
  }

  // Finishes the output: for a temporary file, flush, fsync, close and
  // rename over the final name. On failure the temporary file is removed and
  // `error` says why ("PATH: cannot write: REASON"). Standard output is only
  // flushed; its errors are the business of CloseStandardStreams().
  bool Commit(std::string& error);

  // Closes and removes the temporary file, if one is open.
  void Discard();

 private:
  std::FILE* _file = nullptr;
  std::string _path;           // as given, for messages
  std::string _finalPath;      // the file a temporary replaces
  std::string _temporaryPath;  // empty when written directly
  int _slot = -1;              // in the signal handler's table
  bool _standardOutput = false;
  int _writeError = 0;
};

// Makes SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the open temporary files
// and then end the program as the signal would have (status 128 + signal).
// A signal that the program was started with ignored stays ignored.
void InstallSignalCleanup();

}  // namespace qorn_demo

#endif  // QORN_DEMO_OUTPUTFILE_H_
