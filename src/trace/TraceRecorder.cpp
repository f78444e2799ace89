#include "QORMCommon/TraceRecorder.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "QORMCommon/TaskEvents.h"
#include "QORMCommon/TranslateEntityEvents.h"

namespace qormcommon {
namespace internal {

namespace {

constexpr int kTasksTrack = 1;
constexpr int kEntitiesTrack = 2;
// Whole events gather up to about this many bytes before they go to the
// stream together, followed by a flush.
constexpr std::size_t kBlock = 1 << 16;
constexpr char kHex[] = "0123456789abcdef";
// U+FFFD in UTF-8, for each byte that is no part of valid UTF-8.
constexpr char kReplacement[] = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at the start of `text`, or 0 when
// it starts with none (a stray continuation byte, an overlong form, a
// surrogate, a code point past U+10FFFF, or a sequence cut short).
std::size_t Utf8Length(const unsigned char* text, std::size_t size) {
  unsigned char lead = text[0];
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  if (size < length || text[1] < low || text[1] > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((text[i] & 0xC0) != 0x80) return 0;
  }
  return length;
}

int64_t MonotonicNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const char* Text(const char* text) { return text != nullptr ? text : ""; }

// A growing byte buffer whose appends stay inline: the recording is made of
// many small ones.
class Bytes {
 public:
  Bytes() = default;
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  ~Bytes() { delete[] _data; }

  void reserve(std::size_t capacity) {
    if (capacity <= _capacity) return;
    char* data = new char[capacity];
    if (_size != 0) std::memcpy(data, _data, _size);
    delete[] _data;
    _data = data;
    _capacity = capacity;
  }
  void append(const char* begin, const char* end) {
    append(begin, static_cast<std::size_t>(end - begin));
  }
  void append(const char* text, std::size_t size) {
    if (_capacity - _size < size) reserve(2 * _capacity + size);
    std::memcpy(_data + _size, text, size);
    _size += size;
  }
  Bytes& operator+=(char c) {
    if (_size == _capacity) reserve(2 * _capacity + 16);
    _data[_size++] = c;
    return *this;
  }
  Bytes& operator+=(const char* text) {
    append(text, std::strlen(text));
    return *this;
  }
  const char* data() const { return _data; }
  std::size_t size() const { return _size; }
  bool empty() const { return _size == 0; }
  void clear() { _size = 0; }

 private:
  char* _data = nullptr;
  std::size_t _size = 0;
  std::size_t _capacity = 0;
};

}  // namespace

// The recorder's state, behind one pointer so that the exported class keeps
// its layout whatever this holds.
struct TraceWriter {
  struct OpenTask {
    std::string name;
    std::string identifier;
    bool identified;
    int64_t start;
  };

  explicit TraceWriter(std::FILE* stream) : file(stream) {}

  std::FILE* file;
  Bytes buffer;
  std::string processName;
  std::vector<OpenTask> tasks;  // innermost last
  int64_t origin = 0;
  int64_t entityStart = -1;  // of the entity being translated, or -1
  bool events = false;       // an event is in the array already
  bool failed = false;       // a write failed, or something was left out
  bool finished = false;

  // --- JSON -----------------------------------------------------------------

  void Raw(std::string_view text) { buffer.append(text.data(), text.size()); }

  void String(const char* text) {
    buffer += '"';
    StringBody(text);
    buffer += '"';
  }

  // `text` escaped, without the quotes.
  void StringBody(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(Text(text));
    std::size_t size = std::strlen(reinterpret_cast<const char*>(p));
    std::size_t i = 0;
    while (i < size) {
      // Plain runs go in whole: most texts need no escape at all.
      std::size_t run = i;
      while (run < size && p[run] >= 0x20 && p[run] < 0x80 && p[run] != '"' &&
             p[run] != '\\') {
        ++run;
      }
      buffer.append(reinterpret_cast<const char*>(p) + i, run - i);
      i = run;
      if (i == size) break;
      unsigned char c = p[i];
      if (c >= 0x80) {
        std::size_t length = Utf8Length(p + i, size - i);
        if (length == 0) {
          buffer += kReplacement;
          ++i;
        } else {
          buffer.append(reinterpret_cast<const char*>(p) + i, length);
          i += length;
        }
        continue;
      }
      buffer += '\\';
      switch (c) {
        case '"':
          buffer += '"';
          break;
        case '\\':
          buffer += '\\';
          break;
        case '\n':
          buffer += 'n';
          break;
        case '\t':
          buffer += 't';
          break;
        case '\r':
          buffer += 'r';
          break;
        default:
          buffer += "u00";
          buffer += kHex[c >> 4];
          buffer += kHex[c & 0xF];
          break;
      }
      ++i;
    }
  }

  template <typename Integer>
  void Number(Integer number) {
    char digits[24];
    buffer.append(digits,
                  std::to_chars(digits, digits + sizeof digits, number).ptr);
  }

  // A finite double to six significant digits.
  void Number(double number) {
    char digits[32];
    buffer.append(digits, std::to_chars(digits, digits + sizeof digits, number,
                                        std::chars_format::general, 6)
                              .ptr);
  }

  // `nanoseconds` / 1000 with three decimals: "12.345".
  void Microseconds(int64_t nanoseconds) {
    if (nanoseconds < 0) {
      buffer += '-';
      nanoseconds = -nanoseconds;
    }
    Number(nanoseconds / 1000);
    int64_t fraction = nanoseconds % 1000;
    buffer += '.';
    buffer += static_cast<char>('0' + fraction / 100);
    buffer += static_cast<char>('0' + fraction / 10 % 10);
    buffer += static_cast<char>('0' + fraction % 10);
  }

  // --- Trace events ---------------------------------------------------------

  // Opens the next event object with its common members; the caller adds
  // its own after a comma and closes it with EndEvent.
  // The name is `name` followed by `suffix`.
  void BeginEvent(const char* name, char phase, int64_t time, int track,
                  const char* suffix = "") {
    Raw(events ? ",\n{\"name\":\"" : "\n{\"name\":\"");
    events = true;
    StringBody(name);
    Raw(suffix);
    Raw("\",\"ph\":\"");
    buffer += phase;
    Raw("\",\"ts\":");
    Microseconds(time);
    Raw(",\"pid\":1,\"tid\":");
    Number(track);
  }

  // Closes the event; a full block goes to the stream.
  void EndEvent() {
    buffer += '}';
    if (buffer.size() >= kBlock) Flush();
  }

  void Metadata(const char* what, int track, const char* name) {
    BeginEvent(what, 'M', 0, track);
    Raw(",\"args\":{\"name\":");
    String(name);
    buffer += '}';
    EndEvent();
  }

  // Hands the buffer to the stream and flushes it. After a failed write
  // nothing more is written, so that the stream holds whole events only.
  void Flush() {
    if (!failed && !buffer.empty()) {
      if (file == nullptr ||
          std::fwrite(buffer.data(), 1, buffer.size(), file) != buffer.size() ||
          std::fflush(file) != 0) {
        failed = true;
      }
    }
    buffer.clear();
  }

  int64_t Now() const { return MonotonicNanoseconds() - origin; }

  void TaskSpan(const OpenTask& task, int64_t now,
                const QORNEndTaskEvent* end) {
    BeginEvent(task.name.c_str(), 'X', task.start, kTasksTrack);
    Raw(",\"dur\":");
    Microseconds(now - task.start);
    Raw(",\"args\":{");
    if (task.identified) {
      Raw("\"task\":");
      String(task.identifier.c_str());
    }
    if (end != nullptr) {
      Raw(task.identified ? ",\"result\":" : "\"result\":");
      Number(end->GetEndTaskResult().GetResult());
    }
    buffer += '}';
    EndEvent();
  }

  void EntitySpan(QORNEndTranslateEntityEvent& end, int64_t now) {
    const QORNIdentifier& source = end.GetSourceIdentifier();
    int64_t start = entityStart >= 0 ? entityStart : now;
    entityStart = -1;
    BeginEvent(source._type, 'X', start, kEntitiesTrack);
    Raw(",\"dur\":");
    Microseconds(now - start);
    Raw(",\"args\":{\"id\":");
    Number(static_cast<uint64_t>(source._id));
    Raw(",\"representation\":");
    String(source._representation);
    Raw(",\"targets\":");
    Number(end.GetTargetIdentifiers().GetCount());
    Raw(end.IsMappingSuccess() ? ",\"accepted\":true" : ",\"accepted\":false");
    Raw(",\"result\":");
    Number(end.GetEndTaskResult().GetResult());
    buffer += '}';
    EndEvent();
  }

  void Counter(QORNConversionStageEvent& stage, int64_t now) {
    BeginEvent(tasks.empty() ? "Stage" : tasks.back().name.c_str(), 'C', now,
               kTasksTrack, " progress");
    Raw(",\"args\":{\"count\":");
    Number(stage.GetEntityCount());
    // JSON has no NaN or infinity: such a percentage is left out.
    double percent = stage.GetStagePercent();
    if (std::isfinite(percent)) {
      Raw(",\"percent\":");
      Number(percent);
    }
    buffer += '}';
    EndEvent();
  }

  void Record(QORNEvent& event) {
    int64_t now = Now();
    auto* task = dynamic_cast<QORNTaskEvent*>(&event);
    if (task == nullptr) {
      BeginEvent(event.GetEventName(), 'i', now, kTasksTrack);
      Raw(",\"s\":\"t\"");
      EndEvent();
      return;
    }
    if (task->GetKind() == QORNTaskEvent::QORM_TASK_END) {
      if (auto* end = dynamic_cast<QORNEndTranslateEntityEvent*>(task)) {
        EntitySpan(*end, now);
        return;
      }
      if (tasks.empty()) return;  // an end without its start: no span
      OpenTask open = std::move(tasks.back());
      tasks.pop_back();
      TaskSpan(open, now, dynamic_cast<QORNEndTaskEvent*>(task));
      return;
    }
    if (dynamic_cast<QORNStartTranslateEntityEvent*>(task) != nullptr) {
      entityStart = now;
      return;
    }
    if (auto* stage = dynamic_cast<QORNConversionStageEvent*>(task)) {
      Counter(*stage, now);
      return;
    }
    const char* identifier = nullptr;
    bool identified = task->GetTaskIdentifier(identifier) == 0;
    tasks.push_back(OpenTask{Text(event.GetEventName()),
                             identified ? Text(identifier) : "", identified,
                             now});
  }
};

}  // namespace internal
}  // namespace qormcommon

using qormcommon::internal::TraceWriter;

QORNTraceRecorder::QORNTraceRecorder(std::FILE* file, const char* processName)
    : _pWriter(new TraceWriter(file)) {
  TraceWriter& w = *_pWriter;
  w.origin = qormcommon::internal::MonotonicNanoseconds();
  w.buffer.reserve(qormcommon::internal::kBlock + 4096);
  w.processName = processName != nullptr && processName[0] != '\0'
                      ? processName
                      : "QORMCommon";
  if (file == nullptr) w.failed = true;
  w.buffer += '[';
  w.Metadata("process_name", qormcommon::internal::kTasksTrack,
             w.processName.c_str());
  w.Metadata("thread_name", qormcommon::internal::kTasksTrack, "Tasks");
  w.Metadata("thread_name", qormcommon::internal::kEntitiesTrack, "Entities");
  // The start goes out at once: even a recording cut short at its first
  // event is then an array that viewers open.
  w.Flush();
}

QORNTraceRecorder::~QORNTraceRecorder() {
  Finish();
  delete _pWriter;
  _pWriter = nullptr;
}

void QORNTraceRecorder::HandleEvent(QORNEvent& event) {
  if (_pWriter->finished) return;
  try {
    _pWriter->Record(event);
  } catch (const std::bad_alloc&) {
    _pWriter->failed = true;
  }
}

bool QORNTraceRecorder::Finish() noexcept {
  TraceWriter& w = *_pWriter;
  if (w.finished) return !w.failed;
  w.finished = true;
  try {
    int64_t now = w.Now();
    while (!w.tasks.empty()) {
      w.TaskSpan(w.tasks.back(), now, nullptr);
      w.tasks.pop_back();
    }
    w.buffer += "\n]\n";
  } catch (const std::bad_alloc&) {
    w.failed = true;
  }
  w.Flush();
  if (w.file != nullptr && std::ferror(w.file)) w.failed = true;
  return !w.failed;
}
