// The console shared by the host's displays.
#ifndef QORN_DEMO_CONSOLE_H_
#define QORN_DEMO_CONSOLE_H_

#include <string>

namespace qorn_demo {

// Standard output for the log and the summary, standard error for progress;
// when standard output carries data (an output named "-"), the log and the
// summary go to standard error as well.
// When standard error is a terminal the progress bar is one line redrawn in
// place, never wider than the terminal (whose width is asked again after
// each SIGWINCH); a line on standard output, when that is the same terminal,
// first wipes the bar and then draws it again below. Every write goes
// through Streams, which checks it.
class Console {
 public:
  // `logToError`: the log and the summary go to standard error.
  explicit Console(bool logToError);

  bool ErrorIsTerminal() const { return _errorIsTerminal; }

  // The columns a bar may use: one less than the terminal has, so that the
  // cursor never reaches the last column and the line never wraps.
  int BarColumns();

  // Draws `text` (cut to BarColumns()) as the bar, replacing the bar drawn
  // before.
  void ShowBar(const std::string& text);
  // Leaves the bar as it stands and moves to a new line.
  void EndBar();
  void ErrorLine(const std::string& text);
  // "qorn-demo: MESSAGE" on a line of its own, after the bar.
  void ErrorMessage(const std::string& message);
  void OutputLine(const std::string& text);

 private:
  void WipeBar();

  bool _errorIsTerminal;
  bool _logToError;
  bool _sameTerminal;
  bool _barShown = false;
  int _columns = 0;  // 0 until asked
  std::string _bar;
};

}  // namespace qorn_demo

#endif  // QORN_DEMO_CONSOLE_H_
