#include "QORMCommon/TraceRecorder.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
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

  void Reserve(std::size_t capacity) {
    if (capacity <= _capacity) return;
    char* data = new char[capacity];
    if (_size != 0) std::memcpy(data, _data, _size);
    delete[] _data;
    _data = data;
    _capacity = capacity;
  }
  void Append(const char* begin, const char* end) {
    Append(begin, static_cast<std::size_t>(end - begin));
  }
  void Append(const char* text, std::size_t size) {
    if (_capacity - _size < size) Reserve(2 * _capacity + size);
    std::memcpy(_data + _size, text, size);
    _size += size;
  }
  Bytes& operator+=(char c) {
    if (_size == _capacity) Reserve(2 * _capacity + 16);
    _data[_size++] = c;
    return *this;
  }
  Bytes& operator+=(const char* text) {
    Append(text, std::strlen(text));
    return *this;
  }
  const char* Data() const { return _data; }
  std::size_t Size() const { return _size; }
  bool Empty() const { return _size == 0; }
  void Clear() { _size = 0; }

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
    std::string _name;
    std::string _identifier;
    bool _identified;
    int64_t _start;
  };

  explicit TraceWriter(std::FILE* stream) : _file(stream) {}

  std::FILE* _file;
  Bytes _buffer;
  std::string _processName;
  std::vector<OpenTask> _tasks;  // innermost last
  int64_t _origin = 0;
  int64_t _entityStart = -1;  // of the entity being translated, or -1
  bool _events = false;       // an event is in the array already
  bool _failed = false;       // a write failed, or something was left out
  bool _finished = false;

  // --- JSON -----------------------------------------------------------------

  void Raw(std::string_view text) { _buffer.Append(text.data(), text.size()); }

  void String(const char* text) {
    _buffer += '"';
    StringBody(text);
    _buffer += '"';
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
      _buffer.Append(reinterpret_cast<const char*>(p) + i, run - i);
      i = run;
      if (i == size) break;
      unsigned char c = p[i];
      if (c >= 0x80) {
        std::size_t length = Utf8Length(p + i, size - i);
        if (length == 0) {
          _buffer += kReplacement;
          ++i;
        } else {
          _buffer.Append(reinterpret_cast<const char*>(p) + i, length);
          i += length;
        }
        continue;
      }
      _buffer += '\\';
      switch (c) {
        case '"':
          _buffer += '"';
          break;
        case '\\':
          _buffer += '\\';
          break;
        case '\n':
          _buffer += 'n';
          break;
        case '\t':
          _buffer += 't';
          break;
        case '\r':
          _buffer += 'r';
          break;
        default:
          _buffer += "u00";
          _buffer += kHex[c >> 4];
          _buffer += kHex[c & 0xF];
          break;
      }
      ++i;
    }
  }

  template <typename Integer>
  void Number(Integer number) {
    char digits[24];
    _buffer.Append(digits,
                   std::to_chars(digits, digits + sizeof digits, number).ptr);
  }

  // A finite double to six significant digits.
  void Number(double number) {
    char digits[32];
    _buffer.Append(digits, std::to_chars(digits, digits + sizeof digits, number,
                                         std::chars_format::general, 6)
                               .ptr);
  }

  // `nanoseconds` / 1000 with three decimals: "12.345".
  void Microseconds(int64_t nanoseconds) {
    if (nanoseconds < 0) {
      _buffer += '-';
      nanoseconds = -nanoseconds;
    }
    Number(nanoseconds / 1000);
    int64_t fraction = nanoseconds % 1000;
    _buffer += '.';
    _buffer += static_cast<char>('0' + fraction / 100);
    _buffer += static_cast<char>('0' + fraction / 10 % 10);
    _buffer += static_cast<char>('0' + fraction % 10);
  }

  // --- Trace events ---------------------------------------------------------

  // Opens the next event object with its common members; the caller adds
  // its own after a comma and closes it with EndEvent.
  // The name is `name` followed by `suffix`.
  void BeginEvent(const char* name, char phase, int64_t time, int track,
                  const char* suffix = "") {
    Raw(_events ? ",\n{\"name\":\"" : "\n{\"name\":\"");
    _events = true;
    StringBody(name);
    Raw(suffix);
    Raw("\",\"ph\":\"");
    _buffer += phase;
    Raw("\",\"ts\":");
    Microseconds(time);
    Raw(",\"pid\":1,\"tid\":");
    Number(track);
  }

  // Closes the event; a full block goes to the stream.
  void EndEvent() {
    _buffer += '}';
    if (_buffer.Size() >= kBlock) Flush();
  }

  void Metadata(const char* what, int track, const char* name) {
    BeginEvent(what, 'M', 0, track);
    Raw(",\"args\":{\"name\":");
    String(name);
    _buffer += '}';
    EndEvent();
  }

  // Hands the buffer to the stream and flushes it. After a failed write
  // nothing more is written, so that the stream holds whole events only.
  void Flush() {
    if (!_failed && !_buffer.Empty()) {
      if (_file == nullptr ||
          std::fwrite(_buffer.Data(), 1, _buffer.Size(), _file) !=
              _buffer.Size() ||
          std::fflush(_file) != 0) {
        _failed = true;
      }
    }
    _buffer.Clear();
  }

  int64_t Now() const { return MonotonicNanoseconds() - _origin; }

  void TaskSpan(const OpenTask& task, int64_t now,
                const QORNEndTaskEvent* end) {
    BeginEvent(task._name.c_str(), 'X', task._start, kTasksTrack);
    Raw(",\"dur\":");
    Microseconds(now - task._start);
    Raw(",\"args\":{");
    if (task._identified) {
      Raw("\"task\":");
      String(task._identifier.c_str());
    }
    if (end != nullptr) {
      Raw(task._identified ? ",\"result\":" : "\"result\":");
      Number(end->GetEndTaskResult().GetResult());
    }
    _buffer += '}';
    EndEvent();
  }

  void EntitySpan(QORNEndTranslateEntityEvent& end, int64_t now) {
    const QORNIdentifier& source = end.GetSourceIdentifier();
    int64_t start = _entityStart >= 0 ? _entityStart : now;
    _entityStart = -1;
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
    _buffer += '}';
    EndEvent();
  }

  void Counter(QORNConversionStageEvent& stage, int64_t now) {
    BeginEvent(_tasks.empty() ? "Stage" : _tasks.back()._name.c_str(), 'C', now,
               kTasksTrack, " progress");
    Raw(",\"args\":{\"count\":");
    Number(stage.GetEntityCount());
    // JSON has no NaN or infinity: such a percentage is left out.
    double percent = stage.GetStagePercent();
    if (std::isfinite(percent)) {
      Raw(",\"percent\":");
      Number(percent);
    }
    _buffer += '}';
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
      if (_tasks.empty()) return;  // an end without its start: no span
      OpenTask open = std::move(_tasks.back());
      _tasks.pop_back();
      TaskSpan(open, now, dynamic_cast<QORNEndTaskEvent*>(task));
      return;
    }
    if (dynamic_cast<QORNStartTranslateEntityEvent*>(task) != nullptr) {
      _entityStart = now;
      return;
    }
    if (auto* stage = dynamic_cast<QORNConversionStageEvent*>(task)) {
      Counter(*stage, now);
      return;
    }
    const char* identifier = nullptr;
    bool identified = task->GetTaskIdentifier(identifier) == 0;
    _tasks.push_back(OpenTask{Text(event.GetEventName()),
                              identified ? Text(identifier) : "", identified,
                              now});
  }
};

}  // namespace internal
}  // namespace qormcommon

using qormcommon::internal::TraceWriter;

QORNTraceRecorder::QORNTraceRecorder(std::FILE* file, const char* processName)
    : _pWriter(nullptr) {
  // Held here until the recorder is whole: an allocation that fails below
  // leaves no destructor to free it.
  std::unique_ptr<TraceWriter> writer(new TraceWriter(file));
  TraceWriter& w = *writer;
  w._origin = qormcommon::internal::MonotonicNanoseconds();
  w._buffer.Reserve(qormcommon::internal::kBlock + 4096);
  w._processName = processName != nullptr && processName[0] != '\0'
                       ? processName
                       : "QORMCommon";
  if (file == nullptr) w._failed = true;
  w._buffer += '[';
  w.Metadata("process_name", qormcommon::internal::kTasksTrack,
             w._processName.c_str());
  w.Metadata("thread_name", qormcommon::internal::kTasksTrack, "Tasks");
  w.Metadata("thread_name", qormcommon::internal::kEntitiesTrack, "Entities");
  // The start goes out at once: even a recording cut short at its first
  // event is then an array that viewers open.
  w.Flush();
  _pWriter = writer.release();
}

QORNTraceRecorder::~QORNTraceRecorder() {
  Finish();
  delete _pWriter;
  _pWriter = nullptr;
}

void QORNTraceRecorder::HandleEvent(QORNEvent& event) {
  if (_pWriter->_finished) return;
  // Only the memory for a task's texts can run out here. Caught whole: a
  // catch by type would make this DLL export the standard type's
  // information on Windows.
  try {
    _pWriter->Record(event);
  } catch (...) {
    _pWriter->_failed = true;
  }
}

bool QORNTraceRecorder::Finish() noexcept {
  TraceWriter& w = *_pWriter;
  if (w._finished) return !w._failed;
  w._finished = true;
  try {
    int64_t now = w.Now();
    while (!w._tasks.empty()) {
      w.TaskSpan(w._tasks.back(), now, nullptr);
      w._tasks.pop_back();
    }
    w._buffer += "\n]\n";
  } catch (...) {
    w._failed = true;
  }
  w.Flush();
  if (w._file != nullptr && std::ferror(w._file)) w._failed = true;
  return !w._failed;
}
