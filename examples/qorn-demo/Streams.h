// Standard output and standard error, checked the way careful command-line
// tools check them: every failed write is remembered, and the final flush and
// close decide the exit status.
#ifndef QORN_DEMO_STREAMS_H_
#define QORN_DEMO_STREAMS_H_

#include <string>

namespace qorn_demo {

// Call first thing in main. A standard descriptor that the caller closed
// (`>&-`) gets a read-only stand-in, so that writes to it fail (with EBADF)
// instead of landing in the first file the program opens.
void GuardStandardStreams();

// Writes `text` to standard output or standard error; a failure is
// remembered with its errno. Standard output is flushed before anything goes
// to standard error, so that with both on one file (`>log 2>&1`) no line of
// one tears a line of the other.
void WriteOutput(const char* text);
void WriteError(const char* text);
void FlushError();

// Flushes both streams. Returns true when every write to them so far has
// succeeded; otherwise CloseStandardStreams() will report the failure.
bool FlushStandardStreams();

// Writes "qorn-demo: MESSAGE" and a newline to standard error.
void WriteErrorMessage(const std::string& message);

// Flushes and closes standard output and checks standard error. On any
// failure returns 1 after printing, when standard error still works, one
// message "qorn-demo: write error: REASON"; otherwise returns `status`.
int CloseStandardStreams(int status);

}  // namespace qorn_demo

#endif  // QORN_DEMO_STREAMS_H_
