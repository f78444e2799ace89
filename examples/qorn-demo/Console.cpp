/*
 * Keeps one progress bar in place on a terminal while whole lines are printed around it. ShowBar
 * remembers the cut text in _bar, so that OutputLine can wipe the bar, write its line and draw the
 * same bar again; error lines end the bar instead. The width is cached until the signal handler
 * raises its flag.
 */
#include "Console.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "Streams.h"
#include "Text.h"

namespace qorn_demo {

namespace {

// Erases from the cursor to the end of the line.
constexpr char kEraseLine[] = "\x1b[K";
constexpr int kFallbackColumns = 80;

volatile std::sig_atomic_t windowChanged = 0;

extern "C" void NoteWindowChange(int) { windowChanged = 1; }

}  // namespace

Console::Console(bool logToError)
    : _errorIsTerminal(isatty(STDERR_FILENO) != 0),
      _logToError(logToError),
      _sameTerminal(_errorIsTerminal &&
                    (logToError || isatty(STDOUT_FILENO) != 0)) {
  if (_errorIsTerminal) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = NoteWindowChange;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
  }
}

int Console::BarColumns() {
  if (_columns == 0 || windowChanged != 0) {
    // Cleared before the size is read: a resize that arrives in between raises the flag again, and
    // the next call asks once more.
    windowChanged = 0;
    struct winsize size;
    _columns = ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0
                   ? size.ws_col
                   : kFallbackColumns;
  }
  return _columns > 1 ? _columns - 1 : 1;
}

void Console::ShowBar(const std::string& text) {
  _bar = CutToColumns(text, static_cast<std::size_t>(BarColumns()));
  std::string line = "\r" + _bar + kEraseLine;
  WriteError(line.c_str());
  FlushError();
  _barShown = true;
}

void Console::EndBar() {
  if (_barShown) {
    WriteError("\n");
    _barShown = false;
    _bar.clear();
  }
}

// Leaves _bar and _barShown alone, since OutputLine still needs the text for the redraw.
void Console::WipeBar() {
  std::string blank = std::string("\r") + kEraseLine;
  WriteError(blank.c_str());
  FlushError();
}

void Console::ErrorLine(const std::string& text) {
  EndBar();
  WriteError((text + "\n").c_str());
}

void Console::ErrorMessage(const std::string& message) {
  EndBar();
  WriteErrorMessage(message);
}

void Console::OutputLine(const std::string& text) {
  bool redraw = _barShown && _sameTerminal;
  if (redraw) {
    WipeBar();
  }
  std::string line = text + "\n";
  if (_logToError) {
    WriteError(line.c_str());
  } else {
    WriteOutput(line.c_str());
  }
  if (redraw) {
    // Standard output may be buffered; without the flush the line could appear after the bar, on
    // the bar's row.
    std::fflush(stdout);
    _barShown = false;
    ShowBar(_bar);
  }
}

}  // namespace qorn_demo
