// The host half of qorn-demo: a console shared by the displays, and the
// listeners and the bus that the host puts on the event road. None of them
// knows the translator; they see only QORMCommon events.
#ifndef QORN_DEMO_HOST_H_
#define QORN_DEMO_HOST_H_

#include <QORMCommon/EventBus.h>
#include <QORMCommon/Identifiers.h>

#include <cstdint>
#include <string>

#include "OutputFile.h"

namespace qorn_demo {

// Standard output for the log and the summary, standard error for progress.
// When standard error is a terminal the progress bar is one line redrawn in
// place; a line on standard output, when that is the same terminal, first
// wipes the bar and then draws it again below.
class Console {
 public:
  Console();

  bool ErrorIsTerminal() const { return _errorIsTerminal; }

  // Draws `text` as the bar, replacing the bar drawn before.
  void ShowBar(const std::string& text);
  // Leaves the bar as it stands and moves to a new line.
  void EndBar();
  void ErrorLine(const std::string& text);
  void OutputLine(const std::string& text);

 private:
  void WipeBar();

  bool _errorIsTerminal;
  bool _sameTerminal;
  bool _barShown = false;
  std::string _bar;
};

// The kinds of event the host tells apart.
enum class EventKind {
  kStartTask,
  kEndTask,
  kConversionStage,
  kStartTranslate,
  kEndTranslate,
  kOther,
};
constexpr int kEventKindCount = 6;

EventKind Classify(QORNEvent& event);
const char* KindName(EventKind kind);

// A bus of the host's own that counts what it sends, by kind.
class CountingBus : public QORNEventBus {
 public:
  CountingBus() = default;
  CountingBus(const CountingBus&) = delete;
  CountingBus& operator=(const CountingBus&) = delete;

  void Send(QORNEvent& event) override;

  uint64_t Count(EventKind kind) const { return _counts[static_cast<int>(kind)]; }
  uint64_t Total() const;

 private:
  uint64_t _counts[kEventKindCount] = {};
};

// Progress of the conversion stages on standard error: a bar redrawn in place
// on a terminal, otherwise a plain line at every further 10 %. The stage is
// named by the task that started last.
class ProgressDisplay : public QORNEventListener {
 public:
  explicit ProgressDisplay(Console& console) : _console(console) {}
  void HandleEvent(QORNEvent& event) override;

 private:
  Console& _console;
  std::string _stage;
  int _lastTenth = 0;
  bool _barOpen = false;
};

// One line on standard output for each event at or above a level, with the
// event's clock and calendar-time stamps. At QORM_LEVEL_NONE nothing is
// logged.
class EventLog : public QORNEventListener {
 public:
  EventLog(Console& console, QORMEventLevel threshold)
      : _console(console), _threshold(threshold) {}
  void HandleEvent(QORNEvent& event) override;

 private:
  void Describe(QORNEvent& event, std::string& line);

  Console& _console;
  QORMEventLevel _threshold;
  int64_t _lastTime = -1;
  std::string _lastTimeText;
  QORNIdentifier _source;
  QORNIdentifiers _targets;
  std::string _line;
};

// Accepts every mapping that it manages to record, writing one line
// "SOURCE -> TARGET; TARGET..." per end-translate event to `file`, each
// entity as "id,type,representation".
class MappingRecorder : public QORNEventListener {
 public:
  explicit MappingRecorder(OutputFile& file);
  void HandleEvent(QORNEvent& event) override;

  int64_t Accepted() const { return _accepted; }

 private:
  OutputFile& _file;
  int64_t _accepted = 0;
  QORNIdentifier _source;
  QORNIdentifiers _targets;
  std::string _line;
};

// Level names as QORNEvent::GetLevel accepts them, in rising order.
extern const char* const kLevelNames[8];

}  // namespace qorn_demo

#endif  // QORN_DEMO_HOST_H_
