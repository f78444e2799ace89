// The run as a trace in the Chrome Trace Event format, which the Perfetto
// UI and chrome://tracing open.
#ifndef QORN_DEMO_TRACERECORDER_H_
#define QORN_DEMO_TRACERECORDER_H_

#include <QORMCommon/EventBus.h>
#include <QORMCommon/Identifiers.h>

#include <cstdint>
#include <string>
#include <vector>

#include "JsonWriter.h"

namespace qorn_demo {

class OutputFile;

// Writes every event it receives, whatever its level, as it arrives:
//   - each task (the run and its stage) as one "X" span on the tasks track,
//     written at the task's end, with args {"task", "result"}: the task
//     identifier and the result side by side, where every viewer shows
//     them (a "B" and "E" pair would need the result on the "E" alone, and
//     speedscope takes an "E" whose args differ from its "B"'s for the end
//     of another span);
//   - each conversion-stage event as a counter ("C") of the stage that
//     started last, args {"percent", "count"}: one series per stage;
//   - each entity's translation, from its start-translate to its
//     end-translate event, as one "X" span on the entities track, named by
//     its type, args {"id", "targets", "accepted"}; the acceptance is the
//     one the listeners before this one gave, so the recorder goes last;
//   - any other event as an instant ("i") on the tasks track.
// Metadata events name the process and the two tracks. Times are the
// monotonic clock's, read when the event arrives (delivery is synchronous),
// in microseconds from the recorder's start.
class TraceRecorder : public QORNEventListener {
 public:
  // Starts the document in `file`, which stays the caller's.
  explicit TraceRecorder(OutputFile& file);
  void HandleEvent(QORNEvent& event) override;

  // Ends the document and hands the rest of it to the file. Returns false
  // once a write to the file has failed (the file's Finish says why).
  bool Close();

 private:
  // The common members of every event; the caller ends the object.
  void BeginEvent(const char* name, char phase, int64_t time, int track);
  void BeginEvent(std::string_view name, char phase, int64_t time, int track);
  void Metadata(const char* what, int track, const char* name);
  int64_t Now() const;

  JsonWriter _json;
  int64_t _start;
  int64_t _pid;
  struct OpenTask {
    std::string name;
    std::string identifier;
    bool identified;
    int64_t start;
  };
  std::vector<OpenTask> _tasks;  // the started tasks, innermost last
  // The entity being translated, from its start-translate event.
  int64_t _entityStart = 0;
  std::string _entityType;
  QORNIdentifier _source;
  QORNIdentifiers _targets;
};

}  // namespace qorn_demo

#endif  // QORN_DEMO_TRACERECORDER_H_
