/// \file
/// QORNTraceRecorder: a listener that records a run as a trace that trace
/// viewers open (the Perfetto UI, chrome://tracing, speedscope).
///
/// The recording is Chrome Trace Event JSON in its array form, written to a
/// stream as the events arrive, so its memory stays flat however long the
/// run is: `[`, one event object per line, `]`. On the "Tasks" track each
/// task (a start-task event and the end-task event after it, nested as they
/// come) is one complete span named by the task, with args `task` (its
/// identifier, when it has one) and `result` (the end's result code); each
/// conversion-stage event is a counter "<task> progress" (the innermost open
/// task) with args `percent` and `count`. On the "Entities" track each
/// entity, from its start-translate to its end-translate event, is one span
/// named by its source identifier's type, with args `id`, `representation`,
/// `targets` (the count of the list), `accepted` (the mapping reply as the
/// listeners before the recorder left it, so register it last) and `result`.
/// Any other event is an instant on the Tasks track. Times are microseconds
/// of a monotonic clock from the recorder's construction. Every text is
/// escaped as JSON requires, and each byte that is not part of valid UTF-8
/// becomes U+FFFD, so any bytes in a name give valid JSON.
///
/// The recording reaches the stream in whole events: the stream is flushed
/// after every block of them, so a recording cut short by a crash ends after
/// an event, which viewers that accept a truncated array (the Perfetto UI,
/// chrome://tracing) still open; only the last block is lost.
///
/// Ownership: the stream is the host's; the recorder writes to it and
/// flushes it but never closes it, and the host keeps it open until Finish
/// or the destructor. Threads: as for any listener, one delivery at a time.
#ifndef QORMCOMMON_TRACERECORDER_H_
#define QORMCOMMON_TRACERECORDER_H_

#include <cstdio>

#include "QORMCommon/EventBus.h"
#include "QORMCommon/Export.h"

/// \cond INTERNAL
namespace qormcommon {
namespace internal {
struct TraceWriter;
}  // namespace internal
}  // namespace qormcommon
/// \endcond

/// Records every event it receives into a trace on a host's stream.
class QORMCOMMON_API QORNTraceRecorder : public QORNEventListener {
 public:
  /// Starts the recording in `file`, with the process named `processName`
  /// (a copy; null or empty: "QORMCommon") and its two tracks named. Throws
  /// std::bad_alloc if the recorder's buffer cannot be allocated. A null
  /// `file` records nothing, and Finish answers false.
  explicit QORNTraceRecorder(std::FILE* file,
                             const char* processName = nullptr);

  /// Finishes the recording if Finish has not run.
  ~QORNTraceRecorder() override;

  /// Writes `event` into the recording; after Finish, does nothing. Throws
  /// nothing: should the memory for a task's name run out, the recording
  /// goes on without that task and Finish answers false.
  void HandleEvent(QORNEvent& event) override;

  /// Ends the recording: writes each task still open as a span that ends
  /// now, closes the array and flushes the stream. True when every write
  /// and the flush succeeded and nothing was left out; the same answer
  /// again on a second call, which writes nothing.
  bool Finish() noexcept;

 private:
  QORNTraceRecorder(const QORNTraceRecorder&) = delete;
  QORNTraceRecorder& operator=(const QORNTraceRecorder&) = delete;

  qormcommon::internal::TraceWriter* _pWriter;
};

#endif  // QORMCOMMON_TRACERECORDER_H_
