#include "Console.h"

#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#define QORN_DEMO_ISATTY(stream) (_isatty(_fileno(stream)) != 0)
#else
#include <unistd.h>
#define QORN_DEMO_ISATTY(stream) (isatty(fileno(stream)) != 0)
#endif

namespace qorn_demo {

Console::Console()
    : _errorIsTerminal(QORN_DEMO_ISATTY(stderr)),
      _sameTerminal(_errorIsTerminal && QORN_DEMO_ISATTY(stdout)) {}

void Console::ShowBar(const std::string& text) {
  std::string line = "\r" + text;
  // Pad over whatever the former bar had beyond the new one.
  if (_barShown && _bar.size() > text.size()) {
    line.append(_bar.size() - text.size(), ' ');
  }
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  _bar = text;
  _barShown = true;
}

void Console::EndBar() {
  if (_barShown) {
    std::fputc('\n', stderr);
    _barShown = false;
    _bar.clear();
  }
}

void Console::WipeBar() {
  std::string blank = "\r" + std::string(_bar.size(), ' ') + "\r";
  std::fputs(blank.c_str(), stderr);
  std::fflush(stderr);
}

void Console::ErrorLine(const std::string& text) {
  EndBar();
  std::fputs(text.c_str(), stderr);
  std::fputc('\n', stderr);
}

void Console::OutputLine(const std::string& text) {
  bool redraw = _barShown && _sameTerminal;
  if (redraw) {
    WipeBar();
  }
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
  if (redraw) {
    std::fflush(stdout);
    _barShown = false;
    ShowBar(_bar);
  }
}

}  // namespace qorn_demo
