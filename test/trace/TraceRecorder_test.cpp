// QORNTraceRecorder's promises about its stream: whole events before Finish,
// one closing, the answer about the writes, the tasks left open. What the
// recording holds is read by a trace viewer's rules in check_recording.py.
#include "QORMCommon/TraceRecorder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "QORMCommon/TaskEvents.h"
#include "support/PlainEvent.h"

namespace {

// A file of the test's own, read back whole.
class TraceFile {
 public:
  explicit TraceFile(const char* name) : _name(name) {
    _file = std::fopen(name, "w+b");
    EXPECT_NE(nullptr, _file);
  }
  ~TraceFile() {
    if (_file != nullptr) std::fclose(_file);
    std::remove(_name.c_str());
  }
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  std::FILE* get() { return _file; }

  // What reached the file so far, without flushing the stream.
  std::string Written() const {
    std::string text;
    std::FILE* reader = std::fopen(_name.c_str(), "rb");
    if (reader == nullptr) return text;
    char block[4096];
    std::size_t size;
    while ((size = std::fread(block, 1, sizeof block, reader)) > 0) {
      text.append(block, size);
    }
    std::fclose(reader);
    return text;
  }

 private:
  std::string _name;
  std::FILE* _file;
};

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(QORNTraceRecorder, HandsOverWholeEventsAndClosesTheArrayOnce) {
  TraceFile file("qorm_trace_whole_events.json");
  QORNTraceRecorder recorder(file.get(), "host");
  // The start is there at once, ending after an event.
  std::string start = file.Written();
  EXPECT_EQ('[', start.front());
  EXPECT_NE(std::string::npos, start.find("\"process_name\""));
  EXPECT_EQ('}', start.back());

  QORNStartTaskEvent start1("Run", "input", QORM_LEVEL_INFO);
  recorder.HandleEvent(start1);
  QORNEndTaskEvent end1(QORNResult(0), "Run", "input", QORM_LEVEL_INFO, true);
  recorder.HandleEvent(end1);
  EXPECT_TRUE(recorder.Finish());
  std::string finished = file.Written();
  EXPECT_TRUE(EndsWith(finished, "}\n]\n")) << finished;
  EXPECT_NE(std::string::npos,
            finished.find("\"args\":{\"task\":\"input\",\"result\":0}"));

  // Finished: events and a second Finish add nothing.
  recorder.HandleEvent(start1);
  EXPECT_TRUE(recorder.Finish());
  EXPECT_EQ(finished, file.Written());
}

TEST(QORNTraceRecorder, DestructorFinishesAndClosesTheTasksLeftOpen) {
  TraceFile file("qorm_trace_destructor.json");
  {
    QORNTraceRecorder recorder(file.get());
    QORNStartTaskEvent run("Run", nullptr, QORM_LEVEL_INFO);
    recorder.HandleEvent(run);
    QORNStartTaskEvent stage("Stage", "s", QORM_LEVEL_INFO);
    recorder.HandleEvent(stage);
  }
  std::string text = file.Written();
  EXPECT_TRUE(EndsWith(text, "}\n]\n")) << text;
  EXPECT_NE(std::string::npos, text.find("\"QORMCommon\""));
  // Innermost first, each a span without a result.
  std::size_t stage = text.find("{\"name\":\"Stage\",\"ph\":\"X\"");
  std::size_t run = text.find("{\"name\":\"Run\",\"ph\":\"X\"");
  ASSERT_NE(std::string::npos, stage);
  ASSERT_NE(std::string::npos, run);
  EXPECT_LT(stage, run);
  EXPECT_EQ(std::string::npos, text.find("\"result\""));
}

TEST(QORNTraceRecorder, FinishAnswersFalseWhenAWriteFailed) {
  {
    // A stream open for reading only: every write fails.
    TraceFile made("qorm_trace_read_only.json");
    std::FILE* readOnly = std::fopen("qorm_trace_read_only.json", "rb");
    ASSERT_NE(nullptr, readOnly);
    {
      QORNTraceRecorder recorder(readOnly);
      qormtest::PlainEvent note("note", QORM_LEVEL_INFO);
      recorder.HandleEvent(note);
      EXPECT_FALSE(recorder.Finish());
      EXPECT_FALSE(recorder.Finish());
    }
    std::fclose(readOnly);
  }
  QORNTraceRecorder none(nullptr);
  qormtest::PlainEvent note("note", QORM_LEVEL_INFO);
  none.HandleEvent(note);
  EXPECT_FALSE(none.Finish());
}

}  // namespace
