// Progress of the conversion stages on standard error.
#ifndef QORN_DEMO_PROGRESSDISPLAY_H_
#define QORN_DEMO_PROGRESSDISPLAY_H_

#include <QORMCommon/EventBus.h>

#include <string>

#include "Console.h"

namespace qorn_demo {

// A bar redrawn in place on a terminal, otherwise a plain line at every
// further 10 %. The stage is named by the task that started last.
class ProgressDisplay : public QORNEventListener {
 public:
  explicit ProgressDisplay(Console& console) : _console(console) {}
  void HandleEvent(QORNEvent& event) override;

 private:
  // The bar for `whole` percent, laid out for the terminal's width.
  std::string Bar(int whole, int count, const char* type);

  Console& _console;
  std::string _stage;
  int _lastTenth = 0;
  bool _barOpen = false;
};

}  // namespace qorn_demo

#endif  // QORN_DEMO_PROGRESSDISPLAY_H_
