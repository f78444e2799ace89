// OutputFile: a file that appears under its name only once it is complete.
//
// Everything is written to a temporary file beside the final one (the final
// name plus ".tmp", in the same directory so that the rename cannot cross file
// systems). Commit() closes it and renames it over the final name; Discard(),
// or destroying an uncommitted file, removes it. A failed run therefore never
// leaves a half-written file behind.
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

  // Creates the temporary file for `path`. Returns false, with a message of
  // the form "PATH: cannot create: REASON" in `error`, if it cannot.
  bool Open(const std::string& path, std::string& error);

  bool IsOpen() const { return _file != nullptr; }

  // Appends `size` bytes. Returns false once any write has failed; the
  // failure is reported again by Commit().
  bool Write(const char* data, std::size_t size);
  bool Write(const std::string& text) { return Write(text.data(), text.size()); }

  // Closes the temporary file and renames it to the final name. On failure
  // the temporary file is removed and `error` says why.
  bool Commit(std::string& error);

  // Closes and removes the temporary file, if one is open.
  void Discard();

 private:
  std::FILE* _file = nullptr;
  std::string _path;
  std::string _temporaryPath;
  int _writeError = 0;
};

}  // namespace qorn_demo

#endif  // QORN_DEMO_OUTPUTFILE_H_
