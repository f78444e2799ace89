/*
 * Turns the host's events into one JSON trace document, written to the output file as they arrive.
 * The constructor opens the top object and its event array, HandleEvent() adds entries, and
 * Close() ends both, so no event may follow it. Entities and tasks become spans written only at
 * their end: the start time of an entity waits in a single slot, those of tasks on a stack. Times
 * count from the recorder's construction.
 */
#include "TraceRecorder.h"

#include <QORMCommon/TaskEvents.h>
#include <QORMCommon/TranslateEntityEvents.h>

#include <time.h>
#include <unistd.h>

#include "EventKinds.h"
#include "OutputFile.h"

namespace qorn_demo {

namespace {

constexpr int kTasksTrack = 1;
constexpr int kEntitiesTrack = 2;

// The monotonic clock does not jump when the system time is set, so differences between two
// readings are usable as durations.
int64_t MonotonicNanoseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

const char* Text(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

TraceRecorder::TraceRecorder(OutputFile& file)
    : _json(file), _start(MonotonicNanoseconds()), _pid(getpid()) {
  _json.BeginObject();
  _json.Key("traceEvents");
  _json.BeginArray();
  Metadata("process_name", kTasksTrack, "qorn-demo");
  Metadata("thread_name", kTasksTrack, "Run and stages");
  Metadata("thread_name", kEntitiesTrack, "Entities");
}

int64_t TraceRecorder::Now() const { return MonotonicNanoseconds() - _start; }

// Writes the fields common to all entries and leaves the object open. The caller adds its own
// fields and must then call EndObject().
void TraceRecorder::BeginEvent(std::string_view name, char phase, int64_t time,
                               int track) {
  _json.NewLine();
  _json.BeginObject();
  _json.Key("name");
  _json.String(name);
  _json.Key("ph");
  _json.String(std::string_view(&phase, 1));
  _json.Key("ts");
  _json.Microseconds(time);
  _json.Key("pid");
  _json.Number(_pid);
  _json.Key("tid");
  _json.Number(static_cast<int64_t>(track));
}

void TraceRecorder::BeginEvent(const char* name, char phase, int64_t time,
                               int track) {
  BeginEvent(std::string_view(Text(name)), phase, time, track);
}

void TraceRecorder::Metadata(const char* what, int track, const char* name) {
  BeginEvent(what, 'M', 0, track);
  _json.Key("args");
  _json.BeginObject();
  _json.Key("name");
  _json.String(name);
  // The first call closes args, the second the object BeginEvent() opened.
  _json.EndObject();
  _json.EndObject();
}

void TraceRecorder::HandleEvent(QORNEvent& event) {
  // Read before anything is written, so the work of recording this event does not lengthen its
  // span.
  int64_t now = Now();
  if (auto* start = As<QORNStartTranslateEntityEvent>(event)) {
    // Nothing is written yet. The end event takes its start time and type from here, so a second
    // start before that end would replace them.
    _entityStart = now;
    _entityType = Text(start->GetEntityType());
    return;
  }
  if (auto* end = As<QORNEndTranslateEntityEvent>(event)) {
    _targets.SetCount(0);  // never two target lists at once
    bool mapped = end->GetTranslationMapping(_source, _targets).IsOk();
    BeginEvent(_entityType, 'X', _entityStart, kEntitiesTrack);
    _json.Key("dur");
    // A start at 2,000,000 ns and an end at 5,000,000 ns give a span placed at the start with a
    // duration of 3,000,000 ns.
    _json.Microseconds(now - _entityStart);
    _json.Key("args");
    _json.BeginObject();
    // Without a mapping, _source and _targets are not read, and the entry carries only "accepted".
    if (mapped) {
      _json.Key("id");
      _json.Number(static_cast<uint64_t>(_source._id));
      _json.Key("targets");
      _json.Number(_targets.GetCount());
    }
    _json.Key("accepted");
    _json.Bool(end->IsMappingSuccess());
    _json.EndObject();
    _json.EndObject();
    return;
  }
  if (auto* stage = As<QORNConversionStageEvent>(event)) {
    // The innermost open task names the counter, so the stages of differently named tasks get
    // separate graphs; with no task open it is "- progress".
    std::string name =
        (_tasks.empty() ? std::string("-") : _tasks.back().name) + " progress";
    BeginEvent(name, 'C', now, kTasksTrack);
    _json.Key("args");
    _json.BeginObject();
    _json.Key("percent");
    _json.Number(stage->GetStagePercent());
    _json.Key("count");
    _json.Number(stage->GetEntityCount());
    _json.EndObject();
    _json.EndObject();
    return;
  }
  auto* task = dynamic_cast<QORNTaskEvent*>(&event);
  const char* name = Text(event.GetEventName());
  if (task == nullptr) {
    BeginEvent(name, 'i', now, kTasksTrack);
    // Scope "t" ties the instant mark to its thread's track.
    _json.Key("s");
    _json.String("t");
    _json.EndObject();
    return;
  }
  const char* identifier = nullptr;
  // Remembered apart from the text, so that an empty identifier still differs from none at the
  // end.
  bool identified = task->GetTaskIdentifier(identifier) == 0;
  if (task->GetKind() == QORNTaskEvent::QORM_TASK_START) {
    _tasks.push_back(
        {name, identified ? Text(identifier) : "", identified, now});
    return;
  }
  if (_tasks.empty()) {
    return;  // an end without its start says nothing a span could show
  }
  // The span is written whole at its end, with the result beside the task
  // identifier in one set of args that every viewer shows.
  OpenTask open = std::move(_tasks.back());
  // Ends are matched to starts by nesting alone: after starts A and B, the first end closes B and
  // the next closes A, whatever names they carry.
  _tasks.pop_back();
  BeginEvent(open.name, 'X', open.start, kTasksTrack);
  _json.Key("dur");
  _json.Microseconds(now - open.start);
  _json.Key("args");
  _json.BeginObject();
  if (open.identified) {
    _json.Key("task");
    _json.String(open.identifier);
  }
  // Only an end event of this type carries a result; other task events that get here close the
  // span without one.
  if (auto* ended = dynamic_cast<QORNEndTaskEvent*>(task)) {
    _json.Key("result");
    _json.Number(ended->GetEndTaskResult().GetResult());
  }
  _json.EndObject();
  _json.EndObject();
}

// Call once, after the last event. The array must end before further keys of the top object can
// follow, and the result is that of the final flush.
bool TraceRecorder::Close() {
  _json.EndArray();
  _json.Key("displayTimeUnit");
  _json.String("ms");
  _json.EndObject();
  _json.NewLine();
  return _json.Flush();
}

}  // namespace qorn_demo
