/*
 * Remembers the first failure on standard output and on standard error separately, and turns the
 * two into the exit status at the end. Text for standard error flushes standard output first,
 * which can itself record a failure. GuardStandardStreams() has to run before other descriptors
 * are opened, and CloseStandardStreams() comes last.
 */
#include "Streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qorn_demo {

namespace {

int outputError = 0;
int errorError = 0;

// Keeps the first reason and ignores later ones. A zero errno becomes EIO, because 0 in `error`
// means that nothing failed.
void Note(int& error) {
  if (error == 0) {
    error = errno != 0 ? errno : EIO;
  }
}

}  // namespace

void GuardStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // open() takes the lowest free descriptor, which is `fd`.
      int standIn = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
      if (standIn >= 0 && standIn != fd) {
        close(standIn);
      }
    }
  }
}

void WriteOutput(const char* text) {
  if (std::fputs(text, stdout) == EOF) {
    Note(outputError);
  }
}

namespace {

void FlushOutput() {
  // Cleared so that an errno left by an earlier call is not recorded as the reason.
  errno = 0;
  if (std::fflush(stdout) != 0) {
    Note(outputError);
  }
}

}  // namespace

void WriteError(const char* text) {
  FlushOutput();
  if (std::fputs(text, stderr) == EOF) {
    Note(errorError);
  }
}

void FlushError() {
  if (std::fflush(stderr) != 0) {
    Note(errorError);
  }
}

bool FlushStandardStreams() {
  FlushOutput();
  if (std::ferror(stdout) != 0) {
    Note(outputError);
  }
  FlushError();
  if (std::ferror(stderr) != 0) {
    Note(errorError);
  }
  return outputError == 0 && errorError == 0;
}

void WriteErrorMessage(const std::string& message) {
  WriteError(("qorn-demo: " + message + "\n").c_str());
}

int CloseStandardStreams(int status) {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    Note(outputError);
  }
  errno = 0;
  if (std::fclose(stdout) != 0) {
    Note(outputError);
  }
  if (outputError != 0) {
    WriteErrorMessage(std::string("write error: ") +
                      std::strerror(outputError));
  }
  if (std::fflush(stderr) != 0 || std::ferror(stderr) != 0) {
    Note(errorError);
  }
  return outputError != 0 || errorError != 0 ? 1 : status;
}

}  // namespace qorn_demo
