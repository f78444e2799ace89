// The run as a trace, written by the library's QORNTraceRecorder into an
// OutputFile, so that the trace follows the rules of the demo's other
// outputs (a temporary replaced at the end, terminals shown escaped).
#ifndef QORN_DEMO_TRACERECORDER_H_
#define QORN_DEMO_TRACERECORDER_H_

#include <QORMCommon/TraceRecorder.h>

#include <cstdio>
#include <memory>

namespace qorn_demo {

class OutputFile;

// Records every event it receives, whatever its level; the mapping replies
// it records are those of the listeners before it, so it goes last.
class TraceRecorder : public QORNEventListener {
 public:
  // Starts the trace in `file`, which stays the caller's.
  explicit TraceRecorder(OutputFile& file);
  ~TraceRecorder() override;
  void HandleEvent(QORNEvent& event) override { _recorder->HandleEvent(event); }

  // Ends the trace. Returns false once a write to the file has failed (the
  // file's Finish says why).
  bool Close();

 private:
  std::FILE* _stream;  // writes go to the OutputFile
  std::unique_ptr<QORNTraceRecorder> _recorder;
};

}  // namespace qorn_demo

#endif  // QORN_DEMO_TRACERECORDER_H_
