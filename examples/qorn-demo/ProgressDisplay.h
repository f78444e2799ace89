// Progress of the conversion stages on standard error.
#ifndef QORN_DEMO_PROGRESSDISPLAY_H_
#define QORN_DEMO_PROGRESSDISPLAY_H_

#include <QORMCommon/EventBus.h>

#include <string>

#include "Console.h"

namespace qorn_demo {

// A bar redrawn in place on a terminal, otherwise a plain line at every
// further 10 %. The stage is named by the task that started last; the line
// says what its percent and count measure: "Translate  47% of the input's
// bytes, 1 source entity".
class ProgressDisplay : public QORNEventListener {
 public:
  // `percentOf` says what a stage's percent is a share of (see
  // ProgressMeasure in Translator.h); it must outlive the display.
  ProgressDisplay(Console& console, const char* percentOf)
      : _console(console), _percentOf(percentOf) {}
  void HandleEvent(QORNEvent& event) override;

 private:
  // "47% of the input's bytes, 1 source entity".
  std::string Measured(int whole, int count, const char* type) const;
  // The bar for `whole` percent, laid out for the terminal's width.
  std::string Bar(int whole, int count, const char* type);

  Console& _console;
  const char* _percentOf;
  std::string _stage;
  int _lastTenth = 0;
  bool _barOpen = false;
};

}  // namespace qorn_demo

#endif  // QORN_DEMO_PROGRESSDISPLAY_H_
