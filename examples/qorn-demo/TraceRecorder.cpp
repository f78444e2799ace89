#include "TraceRecorder.h"

#include <stdio.h>

#include <cerrno>
#include <new>

#include "OutputFile.h"

namespace qorn_demo {

namespace {

// A stream whose writes go to an OutputFile (glibc's fopencookie), which
// checks and reports them as for every output.
ssize_t WriteToOutput(void* cookie, const char* data, size_t size) {
  if (!static_cast<OutputFile*>(cookie)->Write(data, size)) {
    errno = EIO;
    return -1;
  }
  return static_cast<ssize_t>(size);
}

std::FILE* OpenStream(OutputFile& file) {
  cookie_io_functions_t functions = {};
  functions.write = WriteToOutput;
  std::FILE* stream = fopencookie(&file, "w", functions);
  if (stream == nullptr) {
    throw std::bad_alloc();
  }
  // The recorder hands over blocks of whole events; the stream's own buffer
  // would only split them.
  setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

}  // namespace

TraceRecorder::TraceRecorder(OutputFile& file) : _stream(OpenStream(file)) {
  try {
    _recorder = std::make_unique<QORNTraceRecorder>(_stream, "qorn-demo");
  } catch (...) {
    std::fclose(_stream);
    throw;
  }
}

TraceRecorder::~TraceRecorder() {
  _recorder.reset();
  std::fclose(_stream);
}

bool TraceRecorder::Close() { return _recorder->Finish(); }

}  // namespace qorn_demo
