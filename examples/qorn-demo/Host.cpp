/*
 * Shows and records a run from the events on the bus: a progress bar, a log and a mapping table.
 * CountingBus counts an event by kind and then delivers it; ProgressDisplay, EventLog and
 * MappingRecorder pick out what they need through As or a cast. The bar and the log both write
 * through Console, which can then wipe the bar and redraw it around a log line. The recorder marks
 * a mapping as accepted once its line is written, and the log reads that mark.
 */
#include "Host.h"

#include <QORMCommon/Event.h>
#include <QORMCommon/TaskEvents.h>
#include <QORMCommon/TranslateEntityEvents.h>

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#if defined(_WIN32)
#include <io.h>
#define QORN_DEMO_ISATTY(stream) (_isatty(_fileno(stream)) != 0)
#else
#include <unistd.h>
#define QORN_DEMO_ISATTY(stream) (isatty(fileno(stream)) != 0)
#endif

namespace qorn_demo {

namespace {

// These have to equal the names that the events bear: As compares them before it casts, and with a
// wrong one it returns null, so the event would be treated as a more general kind or be passed
// over.
constexpr char kStageName[] = "QORNConversionStageEvent";
constexpr char kStartTranslateName[] = "QORNStartTranslateEntityEvent";
constexpr char kEndTranslateName[] = "Translate Entity KTR";
constexpr int kBarWidth = 30;

// The event as `T` when it bears `name` and is one; null otherwise. The name
// test comes first because it is cheap and rules most events out.
template <typename T>
T* As(QORNEvent& event, const char* name) {
  return event.IsA(name) ? dynamic_cast<T*>(&event) : nullptr;
}

// Gives null for a value outside the enumerators, which EventLog then prints as a number.
const char* LevelName(QORMEventLevel level) {
  switch (level) {
    case QORM_LEVEL_ALL: return "ALL";
    case QORM_LEVEL_DEBUG: return "DEBUG";
    case QORM_LEVEL_TEST: return "TEST";
    case QORM_LEVEL_VERBOSE: return "VERBOSE";
    case QORM_LEVEL_INFO: return "INFO";
    case QORM_LEVEL_ERROR: return "ERROR";
    case QORM_LEVEL_ABORT: return "ABORT";
    case QORM_LEVEL_NONE: return "NONE";
  }
  return nullptr;
}

void AppendNumber(std::string& text, uint64_t number) {
  // The largest 64-bit number has 20 digits, so the conversion cannot run out of room.
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  text.append(digits, end);
}

// Null texts become empty fields while both commas stay: id 7 without a type gives "7,,frame".
void AppendIdentifier(std::string& text, const QORNIdentifier& identifier) {
  AppendNumber(text, identifier._id);
  text += ',';
  text += identifier._type != nullptr ? identifier._type : "";
  text += ',';
  text += identifier._representation != nullptr ? identifier._representation : "";
}

#if defined(__GNUC__)
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
#endif

std::string Format(const char* format, ...) {
  char buffer[256];
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  // The first vsnprintf uses up `arguments`, so the second pass needs a copy taken before it.
  va_copy(again, arguments);
  int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  std::string text;
  // The length leaves out the terminating null: 255 characters still fit the buffer, 256 do not. A
  // negative length is a failed conversion and yields an empty text.
  if (length >= 0 && static_cast<std::size_t>(length) < sizeof buffer) {
    text.assign(buffer, static_cast<std::size_t>(length));
  } else if (length >= 0) {
    // Long texts (a representation may be any length) take a second pass.
    text.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(&text[0], text.size(), format, again);
    text.resize(static_cast<std::size_t>(length));
  }
  va_end(again);
  return text;
}

}  // namespace

const char* const kLevelNames[8] = {"ALL",  "DEBUG", "TEST",  "VERBOSE",
                                    "INFO", "ERROR", "ABORT", "NONE"};

// Console ------------------------------------------------------------------

Console::Console()
    : _errorIsTerminal(QORN_DEMO_ISATTY(stderr)),
      _sameTerminal(_errorIsTerminal && QORN_DEMO_ISATTY(stdout)) {}

void Console::ShowBar(const std::string& text) {
  std::string line = "\r" + text;
  // Pad over whatever the former bar had beyond the new one.
  if (_barShown && _bar.size() > text.size()) {
    // A bar of 40 bytes followed by one of 36 gets four blanks.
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

// Writes as many blanks as _bar has bytes and returns to the start of the line. _bar itself stays,
// because OutputLine draws it again afterwards.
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
    // Pushes the line out before the bar is drawn through the other stream; left in a buffer, it
    // could land behind the bar.
    std::fflush(stdout);
    // The old bar is wiped and its row now holds the line, so ShowBar has nothing to pad over.
    _barShown = false;
    ShowBar(_bar);
  }
}

// Kinds and the counting bus -------------------------------------------------

EventKind Classify(QORNEvent& event) {
  if (As<QORNStartTranslateEntityEvent>(event, kStartTranslateName) != nullptr) {
    return EventKind::kStartTranslate;
  }
  if (As<QORNEndTranslateEntityEvent>(event, kEndTranslateName) != nullptr) {
    return EventKind::kEndTranslate;
  }
  if (As<QORNConversionStageEvent>(event, kStageName) != nullptr) {
    return EventKind::kConversionStage;
  }
  // Has to follow the three tests above: their events are task events as well and would end up as
  // plain starts or ends.
  if (auto* task = dynamic_cast<QORNTaskEvent*>(&event)) {
    return task->GetKind() == QORNTaskEvent::QORM_TASK_START ? EventKind::kStartTask
                                                              : EventKind::kEndTask;
  }
  return EventKind::kOther;
}

const char* KindName(EventKind kind) {
  switch (kind) {
    case EventKind::kStartTask: return "start task";
    case EventKind::kEndTask: return "end task";
    case EventKind::kConversionStage: return "conversion stage";
    case EventKind::kStartTranslate: return "start translate";
    case EventKind::kEndTranslate: return "end translate";
    case EventKind::kOther: return "other";
  }
  return "?";
}

void CountingBus::Send(QORNEvent& event) {
  // Counts first, so the totals include this event while its listeners run.
  ++_counts[static_cast<int>(Classify(event))];
  QORNEventBus::Send(event);
}

uint64_t CountingBus::Total() const {
  uint64_t total = 0;
  for (uint64_t count : _counts) {
    total += count;
  }
  return total;
}

// Progress -----------------------------------------------------------------

void ProgressDisplay::HandleEvent(QORNEvent& event) {
  // Per-entity events are by far the most frequent; leave them at once.
  if (event.IsA(kStartTranslateName) || event.IsA(kEndTranslateName)) {
    return;
  }
  if (auto* stage = As<QORNConversionStageEvent>(event, kStageName)) {
    double percent = stage->GetStagePercent();
    // Held within 0 and 100: at 110 percent `filled` would be 33, and 30 - 33 dots would turn into
    // a huge unsigned count.
    int whole = percent <= 0.0 ? 0 : percent >= 100.0 ? 100 : static_cast<int>(percent);
    const char* type = stage->GetEntityType() != nullptr ? stage->GetEntityType() : "";
    int count = stage->GetEntityCount();
    if (_console.ErrorIsTerminal()) {
      // Rounds down: 50 percent fills 15 of the 30 cells and 99 percent fills 29, so only 100
      // fills the bar.
      int filled = whole * kBarWidth / 100;
      std::string bar(static_cast<std::size_t>(filled), '#');
      bar.append(static_cast<std::size_t>(kBarWidth - filled), '.');
      _console.ShowBar(Format("%-9s [%s] %3d%%  %d %s", _stage.c_str(), bar.c_str(),
                              whole, count, type));
      _barOpen = true;
      if (stage->GetFinished()) {
        _console.EndBar();
        _barOpen = false;
      }
    } else if (whole / 10 > _lastTenth) {
      // Without a terminal a line appears only when a higher tenth is reached: after a line at 42
      // percent, 47 prints nothing and 50 prints again.
      _lastTenth = whole / 10;
      _console.ErrorLine(Format("%-9s %3d%%  %d %s", _stage.c_str(), whole, count, type));
    }
    return;
  }
  if (auto* task = dynamic_cast<QORNTaskEvent*>(&event)) {
    if (task->GetKind() == QORNTaskEvent::QORM_TASK_START) {
      const char* name = task->GetEventName();
      _stage = name != nullptr ? name : "";
      _lastTenth = 0;
    } else if (_barOpen) {
      // A stage that ends without finishing keeps its bar as it stood.
      _console.EndBar();
      _barOpen = false;
    }
  }
}

// Log ----------------------------------------------------------------------

void EventLog::HandleEvent(QORNEvent& event) {
  QORMEventLevel level = event.GetLevel();
  // NONE is tested on its own, because an event that itself has level NONE would pass the
  // comparison.
  if (_threshold == QORM_LEVEL_NONE || level < _threshold) {
    return;
  }
  int32_t clock = 0;
  int64_t time = 0;
  bool clocked = event.GetClock(clock) == 0;
  bool timed = event.GetTime(time) == 0;
  if (!timed) {
    _lastTimeText = "-";
    _lastTime = -1;
  } else if (time != _lastTime) {
    // Formats only when the time has changed; events that share a second reuse _lastTimeText.
    std::time_t seconds = static_cast<std::time_t>(time);
    char text[32] = "?";
    if (const std::tm* utc = std::gmtime(&seconds)) {
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
    }
    _lastTimeText = text;
    _lastTime = time;
  }
  const char* name = LevelName(level);
  _line = clocked ? Format("%8d ms", clock) : std::string("       - ms");
  _line += "  ";
  _line += _lastTimeText;
  _line += name != nullptr ? Format("  %-7s  ", name) : Format("  %-7d  ", level);
  Describe(event, _line);
  _console.OutputLine(_line);
}

void EventLog::Describe(QORNEvent& event, std::string& line) {
  if (auto* start = As<QORNStartTranslateEntityEvent>(event, kStartTranslateName)) {
    line += Format("start translate #%d %s %s", start->GetEntityNumber(),
                   start->GetEntityType(), start->GetRepresentation());
    return;
  }
  if (auto* end = As<QORNEndTranslateEntityEvent>(event, kEndTranslateName)) {
    line += "end translate ";
    if (end->GetTranslationMapping(_source, _targets).IsOk()) {
      AppendIdentifier(line, _source);
      line += Format(" -> %d target(s)", _targets.GetCount());
    }
    // Shows the mark as it stands when the log is called; a listener called later, such as
    // MappingRecorder, may still set it.
    line += Format(", result %d, %s", end->GetEndTaskResult().GetResult(),
                   end->IsMappingSuccess() ? "accepted" : "not accepted so far");
    return;
  }
  if (auto* stage = As<QORNConversionStageEvent>(event, kStageName)) {
    line += Format("stage %5.1f%% %d %s%s%s", stage->GetStagePercent(),
                   stage->GetEntityCount(),
                   stage->GetEntityType() != nullptr ? stage->GetEntityType() : "-",
                   stage->GetLeaf() ? ", leaf" : "",
                   stage->GetFinished() ? ", finished" : "");
    return;
  }
  const char* name = event.GetEventName();
  auto* task = dynamic_cast<QORNTaskEvent*>(&event);
  if (task == nullptr) {
    line += Format("event %s", name != nullptr ? name : "(nameless)");
    return;
  }
  bool starts = task->GetKind() == QORNTaskEvent::QORM_TASK_START;
  line += Format("%s task %s", starts ? "start" : "end", name != nullptr ? name : "(nameless)");
  const char* identifier = nullptr;
  if (task->GetTaskIdentifier(identifier) == 0) {
    line += Format(" (%s)", identifier);
  }
  if (auto* end = dynamic_cast<QORNEndTaskEvent*>(task)) {
    int32_t result = end->GetEndTaskResult().GetResult();
    line += result == 0 ? std::string(", ok") : Format(", failed with result %d", result);
  }
}

// Mapping recorder -----------------------------------------------------------

MappingRecorder::MappingRecorder(OutputFile& file) : _file(file) {
  // Written at construction, so the explanation stands before the mappings that this recorder
  // adds.
  _file.Write(
      "# Mapping table written by qorn-demo.\n"
      "# One line per source entity: SOURCE -> TARGET; TARGET; ...\n"
      "# where each entity is written id,type,representation.\n");
}

void MappingRecorder::HandleEvent(QORNEvent& event) {
  auto* end = As<QORNEndTranslateEntityEvent>(event, kEndTranslateName);
  if (end == nullptr || !end->GetTranslationMapping(_source, _targets).IsOk()) {
    return;
  }
  _line.clear();
  AppendIdentifier(_line, _source);
  _line += " ->";
  // With no targets the line ends at the arrow, as in "1,Part,frame ->"; two targets give
  // "1,Part,frame -> 2,Part,frame; 3,Part,frame".
  int32_t count = _targets.GetCount();
  for (int32_t i = 0; i < count; ++i) {
    _line += i == 0 ? " " : "; ";
    AppendIdentifier(_line, _targets.Get(i));
  }
  _line += '\n';
  // The mark and the count follow a successful write, so a mapping whose line could not be written
  // is neither marked nor counted here.
  if (_file.Write(_line)) {
    end->SetMappingSuccess(true);
    ++_accepted;
  }
}

}  // namespace qorn_demo
