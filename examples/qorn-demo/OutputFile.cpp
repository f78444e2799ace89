#include "OutputFile.h"

#include <cerrno>
#include <cstring>

namespace qorn_demo {

namespace {

// Large enough that a million-line table goes out in a few hundred writes.
constexpr std::size_t kBufferSize = 1 << 16;

}  // namespace

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& path, std::string& error) {
  Discard();
  _path = path;
  _temporaryPath = path + ".tmp";
  _writeError = 0;
  _file = std::fopen(_temporaryPath.c_str(), "wb");
  if (_file == nullptr) {
    error = path + ": cannot create: " + std::strerror(errno);
    return false;
  }
  std::setvbuf(_file, nullptr, _IOFBF, kBufferSize);
  return true;
}

bool OutputFile::Write(const char* data, std::size_t size) {
  if (_file == nullptr || _writeError != 0) {
    return false;
  }
  if (std::fwrite(data, 1, size, _file) != size) {
    _writeError = errno != 0 ? errno : EIO;
    return false;
  }
  return true;
}

bool OutputFile::Commit(std::string& error) {
  if (_file == nullptr) {
    error = _path + ": not open";
    return false;
  }
  std::FILE* file = _file;
  _file = nullptr;
  if (std::fflush(file) != 0 && _writeError == 0) {
    _writeError = errno;
  }
  if (std::fclose(file) != 0 && _writeError == 0) {
    _writeError = errno;
  }
  if (_writeError == 0 && std::rename(_temporaryPath.c_str(), _path.c_str()) != 0) {
    _writeError = errno;
  }
  if (_writeError != 0) {
    error = _path + ": cannot write: " + std::strerror(_writeError);
    std::remove(_temporaryPath.c_str());
    return false;
  }
  return true;
}

void OutputFile::Discard() {
  if (_file == nullptr) {
    return;
  }
  std::fclose(_file);
  _file = nullptr;
  std::remove(_temporaryPath.c_str());
}

}  // namespace qorn_demo
