// The translator module: reads, translates and writes entities, and says so
// through the event bus. docs/demo.md describes the data format and the
// rule.
#include "Translator.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QORMCommon/EventBus.h>
#include <QORMCommon/Identifiers.h>
#include <QORMCommon/TaskEvents.h>
#include <QORMCommon/TranslateEntityEvents.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "OutputFile.h"
#include "Text.h"

namespace qorn_demo {

namespace {

constexpr char kHeader[] = "id,type,representation,parts";
constexpr uint64_t kMaxParts = 1000000;
// Entity numbers and stage counts are 32-bit in the events.
constexpr int64_t kMaxEntities = std::numeric_limits<int32_t>::max();

// A failure of the run; the message already names the file (and line).
struct ModuleError {
  std::string message;
};

// The source ids seen so far, for the duplicate check: open-addressed
// tables of the ids alone, 8 bytes a slot, spread over kParts parts by the
// id's hash so that growing one part moves only a small table. A part grows
// by half once 4 in 5 of its slots are taken, so at least one in two is
// always taken: under 16 bytes per id, while a part grows too.
//
// The hash is SipHash-1-3 of the id under a key drawn at random for each
// set: the ids of an input cannot be chosen to fall into one part and one
// run of slots, which would make each insertion walk all the ids before it.
class IdSet {
 public:
  IdSet() { DrawKey(_key); }

  // Adds `id` (not 0). Returns false when it was there already.
  bool Insert(uint64_t id) {
    uint64_t hash = Hash(id);
    Part& part = _parts[hash >> (64 - kPartBits)];
    if ((part.size + 1) * 5 > part.capacity * 4) {
      Grow(part);
    }
    return Place(part, id, hash);
  }

 private:
  static constexpr int kPartBits = 10;
  static constexpr std::size_t kParts = std::size_t{1} << kPartBits;

  struct Part {
    std::unique_ptr<uint64_t[]> slots;  // 0 is an empty slot
    std::size_t capacity = 0;
    std::size_t size = 0;
  };

  static void DrawKey(uint64_t (&key)[2]) {
    unsigned char bytes[sizeof key];
    std::size_t got = 0;
    while (got < sizeof bytes) {
      ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
      if (n <= 0) {
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    if (got < sizeof bytes) {
      std::random_device device;  // where getrandom is not to be had
      for (unsigned char& byte : bytes) {
        byte = static_cast<unsigned char>(device());
      }
    }
    std::memcpy(key, bytes, sizeof key);
  }

  static uint64_t Rotate(uint64_t x, int bits) {
    return (x << bits) | (x >> (64 - bits));
  }

  static void SipRound(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
    v0 += v1;
    v1 = Rotate(v1, 13) ^ v0;
    v0 = Rotate(v0, 32);
    v2 += v3;
    v3 = Rotate(v3, 16) ^ v2;
    v0 += v3;
    v3 = Rotate(v3, 21) ^ v0;
    v2 += v1;
    v1 = Rotate(v1, 17) ^ v2;
    v2 = Rotate(v2, 32);
  }

  // SipHash-1-3 of the id's 8 bytes (little-endian) under _key.
  uint64_t Hash(uint64_t id) const {
    uint64_t v0 = _key[0] ^ 0x736f6d6570736575ULL;
    uint64_t v1 = _key[1] ^ 0x646f72616e646f6dULL;
    uint64_t v2 = _key[0] ^ 0x6c7967656e657261ULL;
    uint64_t v3 = _key[1] ^ 0x7465646279746573ULL;
    v3 ^= id;
    SipRound(v0, v1, v2, v3);
    v0 ^= id;
    const uint64_t last = uint64_t{8} << 56;  // the length, no bytes left
    v3 ^= last;
    SipRound(v0, v1, v2, v3);
    v0 ^= last;
    v2 ^= 0xff;
    SipRound(v0, v1, v2, v3);
    SipRound(v0, v1, v2, v3);
    SipRound(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
  }

  static bool Place(Part& part, uint64_t id, uint64_t hash) {
    // The low half of the hash, scaled to the capacity.
    std::size_t slot = static_cast<std::size_t>(
        ((hash & 0xffffffffULL) * part.capacity) >> 32);
    while (part.slots[slot] != 0) {
      if (part.slots[slot] == id) {
        return false;
      }
      slot = slot + 1 == part.capacity ? 0 : slot + 1;
    }
    part.slots[slot] = id;
    ++part.size;
    return true;
  }

  void Grow(Part& part) const {
    Part grown;
    grown.capacity = std::max<std::size_t>(16, part.capacity / 2 * 3);
    grown.slots = std::make_unique<uint64_t[]>(grown.capacity);
    for (std::size_t i = 0; i < part.capacity; ++i) {
      if (part.slots[i] != 0) {
        Place(grown, part.slots[i], Hash(part.slots[i]));
      }
    }
    part = std::move(grown);
  }

  uint64_t _key[2];
  Part _parts[kParts];
};

// The longest line taken, without its line end. A longer one is refused as
// soon as that many bytes of it are in, so the buffer never holds much more.
constexpr std::size_t kMaxLine = std::size_t{1} << 20;

// The lines of a file or a stream, read in blocks with read(2): a line is
// handed out as soon as it is whole, so only the current line (and what
// came with it in its block) is held, at most kMaxLine bytes of it. Each
// byte is searched for the line end once. End of file is taken the first
// time read() reports it, so one Ctrl-D ends a terminal's input.
class LineReader {
 public:
  // Reads `fd` from where it stands, or with pread(2) from `offset` on when
  // that is 0 or more, leaving the descriptor's own position alone.
  explicit LineReader(int fd, off_t offset = -1)
      : _fd(fd), _offset(offset), _buffer(kBlock) {}

  // The next line, without its '\n' and followed by a NUL in place; valid
  // until the next call. Returns false at the end of the input. Throws the
  // errno of a failed read as a ReadError, and a line longer than kMaxLine
  // as a LongLine.
  bool Next(char*& line, std::size_t& length) {
    while (true) {
      char* begin = _buffer.data() + _start;
      void* newline =
          std::memchr(_buffer.data() + _scanned, '\n', _end - _scanned);
      if (newline != nullptr || (_ended && _start < _end)) {
        char* end = newline != nullptr ? static_cast<char*>(newline)
                                       : _buffer.data() + _end;
        length = static_cast<std::size_t>(end - begin);
        if (length > kMaxLine) {
          throw LongLine{NulAt(begin)};
        }
        *end = '\0';  // a last line without '\n' has room kept for it
        _start += length + (newline != nullptr ? 1 : 0);
        if (newline == nullptr) {
          _start = _end;
        }
        _scanned = _start;
        _consumed += static_cast<int64_t>(length) + (newline != nullptr);
        line = begin;
        return true;
      }
      _scanned = _end;
      if (_ended) {
        return false;
      }
      if (_end - _start > kMaxLine) {
        throw LongLine{NulAt(begin)};
      }
      Fill();
    }
  }

  // The bytes handed out so far, line ends included.
  int64_t Consumed() const { return _consumed; }

  struct ReadError {
    int reason;
  };

  // A line past kMaxLine; `nulAt` is the place (from 1) of the first NUL
  // among its first kMaxLine bytes, 0 if there is none.
  struct LongLine {
    std::size_t nulAt;
  };

 private:
  static constexpr std::size_t kBlock = 1 << 16;

  static std::size_t NulAt(const char* begin) {
    const void* nul = std::memchr(begin, '\0', kMaxLine);
    return nul != nullptr ? static_cast<std::size_t>(
                                static_cast<const char*>(nul) - begin) +
                                1
                          : 0;
  }

  void Fill() {
    // The unread rest goes to the front; a line longer than the buffer
    // doubles it, up to what kMaxLine needs. One byte is always kept free
    // for the last line's NUL.
    if (_start > 0) {
      std::memmove(_buffer.data(), _buffer.data() + _start, _end - _start);
      _end -= _start;
      _scanned -= _start;
      _start = 0;
    }
    if (_buffer.size() - _end < kBlock / 2) {
      _buffer.resize(_buffer.size() * 2);
    }
    while (true) {
      std::size_t room = _buffer.size() - _end - 1;
      ssize_t got = _offset >= 0
                        ? pread(_fd, _buffer.data() + _end, room, _offset)
                        : read(_fd, _buffer.data() + _end, room);
      if (got > 0) {
        _end += static_cast<std::size_t>(got);
        if (_offset >= 0) {
          _offset += got;
        }
        return;
      }
      if (got == 0) {
        _ended = true;
        return;
      }
      if (errno != EINTR) {
        throw ReadError{errno};
      }
    }
  }

  int _fd;
  off_t _offset;
  std::vector<char> _buffer;
  std::size_t _start = 0;    // the first byte not handed out
  std::size_t _scanned = 0;  // the first byte not searched for a line end
  std::size_t _end = 0;      // the end of what was read
  bool _ended = false;
  int64_t _consumed = 0;
};

// One conversion stage: a task of its own, with progress at 0 %, at every
// further tenth of the work and a finished event at the end.
class Stage {
 public:
  Stage(const char* name, const std::string& task, const char* entityType,
        int64_t totalWork)
      : _name(name), _task(task), _entityType(entityType), _total(totalWork) {
    QORNStartTaskEvent start(_name, _task.c_str(), QORM_LEVEL_INFO);
    QORNEventBus::Fire(start);
    Report(0.0, 0, false);
    SetNextTenth(1);
  }

  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  // `done` units of the total work are done; `count` entities so far.
  void Advance(int64_t done, int64_t count) {
    if (done < _nextReport) {
      return;
    }
    int64_t tenth = done * 10 / _total;
    Report(100.0 * static_cast<double>(done) / static_cast<double>(_total),
           count, false);
    SetNextTenth(tenth + 1);
  }

  void Finish(int64_t count) {
    Report(100.0, count, true);
    QORNEndTaskEvent end(QORNResult::QORN_OK, _name, _task.c_str(),
                         QORM_LEVEL_INFO, false);
    QORNEventBus::Fire(end);
    _open = false;
  }

  // Ends a stage that could not finish.
  void Fail() {
    if (!_open) {
      return;
    }
    _open = false;
    QORNEndTaskEvent end(QORNResult::QORN_FAIL, _name, _task.c_str(),
                         QORM_LEVEL_ERROR, false);
    QORNEventBus::Fire(end);
  }

 private:
  void Report(double percent, int64_t count, bool finished) {
    QORNConversionStageEvent event(_entityType, static_cast<int32_t>(count),
                                   percent, true);
    if (finished) {
      event.SetFinished();
    }
    QORNEventBus::Fire(event);
  }

  void SetNextTenth(int64_t tenth) {
    // The report at 100 % is the finished one.
    _nextReport = tenth < 10 && _total > 0
                      ? (_total * tenth + 9) / 10
                      : std::numeric_limits<int64_t>::max();
  }

  const char* _name;
  const std::string& _task;
  const char* _entityType;
  int64_t _total;
  int64_t _nextReport = 0;
  bool _open = true;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

enum class Whole { kNotANumber, kOutOfRange, kInRange };

// A whole number of decimal digits only, from `min` to `max`. A leading '-'
// before the digits makes a number too, below every range here (-0 included,
// as a sign shows the field is not what it should be).
Whole ParseWhole(std::string_view text, uint64_t min, uint64_t max,
                 uint64_t& value) {
  bool negative = !text.empty() && text.front() == '-';
  std::string_view digits = negative ? text.substr(1) : text;
  if (digits.empty() ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return Whole::kNotANumber;
  }
  auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || negative || value < min || value > max) {
    return Whole::kOutOfRange;
  }
  return Whole::kInRange;
}

// "(MIN to MAX)", as a range message ends.
std::string Range(uint64_t min, uint64_t max) {
  return "(" + std::to_string(min) + " to " + std::to_string(max) + ")";
}

class Run {
 public:
  Run(const TranslationRequest& request, TranslationReport& report)
      : _request(request), _report(report) {}

  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  ~Run() {
    if (_fd > STDIN_FILENO) {
      close(_fd);
    }
  }

  void Execute() {
    try {
      if (_request.output != nullptr) {
        _request.output->Write(std::string("# Target entities written by ") +
                               "qorn-demo\n" + kHeader + "\n");
      }
      if (_request.generate > 0) {
        Generate();
      } else {
        Read();
      }
      Finish();
    } catch (const std::bad_alloc&) {
      // What held the most goes first, so that the events of the failure
      // find room.
      std::vector<char>().swap(_targetTexts);
      throw ModuleError{Name() + ": out of memory " + Where()};
    }
  }

  // Ends the stage that a failure interrupted, if any, and drops the output.
  void Abandon() {
    if (_stage) {
      _stage->Fail();
      _stage.reset();
    }
    if (_request.output != nullptr) {
      _request.output->Discard();
    }
  }

 private:
  struct SourceEntity {
    uint64_t id;
    const char* type;
    const char* representation;
    int32_t parts;
  };

  // The input's name as messages show it.
  std::string Name() const { return Plain(_request.name, kNameShown); }

  // Where the run is, for a message that memory ran out.
  std::string Where() const {
    if (!_translating) {
      return _line > 0 ? "on line " + std::to_string(_line) : "at the start";
    }
    return "translating entity " + std::to_string(_report.entitiesRead) +
           " (id " + std::to_string(_entityId) + ", " +
           std::to_string(_entityParts) + " parts)";
  }

  [[noreturn]] void Fail(int64_t line, const std::string& what) const {
    throw ModuleError{Name() + ":" + std::to_string(line) + ": " + what};
  }

  [[noreturn]] void Fail(const std::string& what) const {
    throw ModuleError{Name() + ": " + what};
  }

  // Opens the input and starts the stage, measured in the input's bytes
  // when its size is known.
  void Open() {
    _fd = _request.input == "-"
              ? STDIN_FILENO
              : open(_request.input.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (_fd < 0) {
      Fail(std::string("cannot open: ") + std::strerror(errno));
    }
    struct stat status;
    if (fstat(_fd, &status) != 0) {
      Fail(std::string("cannot read: ") + std::strerror(errno));
    }
    if (S_ISDIR(status.st_mode)) {
      Fail(std::string("cannot read: ") + std::strerror(EISDIR));
    }
    int64_t size = 0;
    if (S_ISREG(status.st_mode)) {
      off_t at = lseek(_fd, 0, SEEK_CUR);
      _startOffset = at > 0 ? at : 0;
      _regular = true;
      size = static_cast<int64_t>(status.st_size) - _startOffset;
    }
    _stage.emplace("Translate", _request.name, "source", size);
  }

  void Read() {
    Open();
    LineReader reader(_fd);
    IdSet ids;
    bool headerSeen = false;
    char* text = nullptr;
    std::size_t length = 0;
    while (NextLine(reader, text, length)) {
      std::string_view line(text, length);
      if (_line == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        // A UTF-8 byte-order mark says nothing the reader needs.
        line.remove_prefix(3);
      }
      if (line.find('\0') != std::string_view::npos) {
        // Every text handed on ends at its first NUL: refuse the line rather
        // than let the rest of a field go unseen.
        Fail(_line, "the line holds a NUL byte (at byte " +
                        std::to_string(line.find('\0') + 1) + ")");
      }
      if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
      }
      std::string_view trimmed = Trim(line);
      if (trimmed.empty() || trimmed.front() == '#') {
        continue;  // a comment or a blank line
      }
      if (!headerSeen) {
        if (trimmed != kHeader) {
          Fail(_line,
               std::string("expected the header line '") + kHeader + "'");
        }
        headerSeen = true;
        continue;
      }
      SourceEntity entity = ParseEntity(line, _line);
      if (!ids.Insert(entity.id)) {
        Fail(_line, "duplicate id " + std::to_string(entity.id) +
                        FirstSeen(entity.id));
      }
      Translate(entity);
      _stage->Advance(reader.Consumed(), _report.entitiesRead);
    }
    if (!headerSeen) {
      Fail(_line + 1,
           std::string("expected the header line '") + kHeader + "'");
    }
  }

  bool NextLine(LineReader& reader, char*& text, std::size_t& length) {
    try {
      if (!reader.Next(text, length)) {
        return false;
      }
    } catch (const LineReader::ReadError& error) {
      Fail(std::string("cannot read: ") + std::strerror(error.reason));
    } catch (const LineReader::LongLine& error) {
      // Refused at the limit, without reading on to the line's end; a NUL
      // within it is the likelier fault (a binary or sparse file).
      Fail(_line + 1, error.nulAt > 0
                          ? "the line holds a NUL byte (at byte " +
                                std::to_string(error.nulAt) + ")"
                          : "the line is longer than " +
                                std::to_string(kMaxLine) + " bytes");
    }
    ++_line;
    return true;
  }

  // " (first on line N)", found by reading a regular file again, through
  // the descriptor the run reads (never by its name, which may lead
  // elsewhere by now), up to the duplicate's line: only the ids are kept,
  // not where they were. A pipe, a FIFO or a terminal cannot be read again:
  // " (seen before)".
  std::string FirstSeen(uint64_t id) const {
    if (!_regular) {
      return " (seen before)";
    }
    LineReader reader(_fd, _startOffset);
    bool headerSeen = false;
    char* text = nullptr;
    std::size_t length = 0;
    int64_t found = 0;
    try {
      for (int64_t line = 1; line < _line && reader.Next(text, length);
           ++line) {
        std::string_view trimmed = Trim(std::string_view(text, length));
        if (line == 1 && trimmed.compare(0, 3, "\xEF\xBB\xBF") == 0) {
          trimmed = Trim(trimmed.substr(3));
        }
        if (trimmed.empty() || trimmed.front() == '#') {
          continue;
        }
        if (!headerSeen) {
          headerSeen = true;
          continue;
        }
        uint64_t value = 0;
        std::string_view first = Trim(trimmed.substr(0, trimmed.find(',')));
        if (ParseWhole(first, 1, std::numeric_limits<uint64_t>::max(), value) ==
                Whole::kInRange &&
            value == id) {
          found = line;
          break;
        }
      }
    } catch (const LineReader::ReadError&) {
      // Said as below.
    } catch (const LineReader::LongLine&) {
      // The file changed under the run: said as below.
    }
    return found > 0 ? " (first on line " + std::to_string(found) + ")"
                     : " (seen before)";
  }

  // `line` points into the reader's buffer, which holds it until the next
  // line is read: each field is cut out in place and NUL-terminated there.
  SourceEntity ParseEntity(std::string_view line, int64_t number) {
    std::string_view fields[4];
    std::size_t found = 0;
    std::size_t start = 0;
    while (true) {
      std::size_t comma = line.find(',', start);
      std::string_view field = line.substr(
          start, comma == std::string_view::npos ? comma : comma - start);
      if (found < 4) {
        fields[found] = Trim(field);
      }
      ++found;
      if (comma == std::string_view::npos) {
        break;
      }
      start = comma + 1;
    }
    if (found != 4) {
      Fail(number, "expected 4 fields (id,type,representation,parts), found " +
                       std::to_string(found));
    }
    constexpr uint64_t kMaxId = std::numeric_limits<uint64_t>::max();
    uint64_t id = 0;
    switch (ParseWhole(fields[0], 1, kMaxId, id)) {
      case Whole::kNotANumber:
        Fail(number,
             "id " + Quote(fields[0]) + " is not a whole number from 1 up");
      case Whole::kOutOfRange:
        Fail(number,
             "id " + Quote(fields[0]) + " is out of range " + Range(1, kMaxId));
      case Whole::kInRange:
        break;
    }
    if (fields[1].empty()) {
      Fail(number, "the type is empty");
    }
    if (fields[2].empty()) {
      Fail(number, "the representation is empty");
    }
    std::string_view parts = fields[3];
    uint64_t partCount = 0;
    switch (ParseWhole(parts, 0, kMaxParts, partCount)) {
      case Whole::kNotANumber:
        Fail(number, "parts count " + Quote(parts) + " is not a whole number");
      case Whole::kOutOfRange:
        Fail(number, std::string(parts.front() == '-' ? "negative " : "") +
                         "parts count " + Quote(parts) + " is out of range " +
                         Range(0, kMaxParts));
      case Whole::kInRange:
        break;
    }
    // The field ends before a ',', a blank, '\r' or the line's NUL: all of
    // it is ours to overwrite.
    for (int i : {1, 2}) {
      const_cast<char*>(fields[i].data())[fields[i].size()] = '\0';
    }
    return {id, fields[1].data(), fields[2].data(),
            static_cast<int32_t>(partCount)};
  }

  void Generate() {
    static const char* const kTypes[] = {"Assembly", "Part", "Surface",
                                         "Curve"};
    int64_t count = _request.generate;
    _stage.emplace("Translate", _request.name, "source", count);
    char representation[32] = "entity-";
    for (int64_t i = 1; i <= count; ++i) {
      uint64_t id = static_cast<uint64_t>(i);
      *std::to_chars(representation + 7,
                     representation + sizeof representation - 1, id)
           .ptr = '\0';
      Translate(
          {id, kTypes[i % 4], representation, static_cast<int32_t>(i % 3)});
      _stage->Advance(i, i);
    }
  }

  // Translates one entity, fires its events and writes its targets.
  void Translate(const SourceEntity& entity) {
    int64_t targets = entity.parts == 0 ? 1 : entity.parts;
    if (_report.entitiesRead >= kMaxEntities ||
        _report.targetsMade + targets > kMaxEntities) {
      Fail(_line, "too many entities");
    }
    _translating = true;
    _entityId = entity.id;
    _entityParts = entity.parts;
    int64_t number = ++_report.entitiesRead;
    QORNStartTranslateEntityEvent::Fire(entity.type, entity.representation,
                                        static_cast<int32_t>(number));
    QORNIdentifier source(entity.id, entity.type, entity.representation);
    uint64_t first = static_cast<uint64_t>(_report.targetsMade) + 1;
    bool accepted;
    const char* type = entity.type;
    if (entity.parts == 0) {
      QORNIdentifier target(first, entity.type, entity.representation);
      accepted = QORNEndTranslateEntityEvent::Fire(QORNResult::QORN_OK, source,
                                                   target);
    } else {
      _partType.assign(entity.type).append(".part");
      type = _partType.c_str();
      MakeTargetTexts(entity);
      // SetCount makes the new list before it frees the old one: freed
      // first, the two are never held at once.
      _parts.SetCount(0);
      _parts.SetCount(entity.parts);
      const char* text = _targetTexts.data();
      for (int32_t k = 0; k < entity.parts; ++k) {
        QORNIdentifier target(first + static_cast<uint64_t>(k), type, text);
        _parts.Set(k, target);
        text += std::strlen(text) + 1;
      }
      accepted = QORNEndTranslateEntityEvent::Fire(QORNResult::QORN_OK, source,
                                                   _parts);
    }
    if (!accepted) {
      ++_report.mappingsRejected;
    }
    _report.targetsMade += targets;
    ++_report.entitiesTranslated;
    WriteTargets(entity, type, first);
    _translating = false;
  }

  // REPRESENTATION#1 to REPRESENTATION#N, each NUL-terminated, one after
  // the other in _targetTexts, which is laid out once for the entity and so
  // never moves while the targets point into it.
  void MakeTargetTexts(const SourceEntity& entity) {
    std::string_view representation(entity.representation);
    std::size_t size = 0;
    char digits[24];
    for (int32_t k = 1; k <= entity.parts; ++k) {
      auto end = std::to_chars(digits, digits + sizeof digits, k).ptr;
      size +=
          representation.size() + 2 + static_cast<std::size_t>(end - digits);
    }
    if (size > _targetTexts.capacity()) {
      // Grown from empty, so that the old texts are not copied over.
      std::vector<char>().swap(_targetTexts);
    }
    _targetTexts.resize(size);
    char* text = _targetTexts.data();
    for (int32_t k = 1; k <= entity.parts; ++k) {
      std::memcpy(text, representation.data(), representation.size());
      text += representation.size();
      *text++ = '#';
      text = std::to_chars(text, text + sizeof digits, k).ptr;
      *text++ = '\0';
    }
  }

  // The entity's targets, numbered from `first`, one line each.
  void WriteTargets(const SourceEntity& entity, const char* type,
                    uint64_t first) {
    OutputFile* output = _request.output;
    if (output == nullptr) {
      return;
    }
    int32_t count = entity.parts == 0 ? 1 : entity.parts;
    for (int32_t k = 1; k <= count; ++k) {
      _lineOut.clear();
      AppendNumber(_lineOut, first + static_cast<uint64_t>(k - 1));
      _lineOut += ',';
      _lineOut += type;
      _lineOut += ',';
      _lineOut += entity.representation;
      if (entity.parts != 0) {
        _lineOut += '#';
        AppendNumber(_lineOut, static_cast<uint64_t>(k));
      }
      _lineOut += ",0\n";
      output->Write(_lineOut);
    }
    _report.targetsWritten += count;
  }

  void Finish() {
    if (_request.output != nullptr) {
      // Finished now, so that a write that failed fails the run before the
      // host commits anything.
      std::string error;
      if (!_request.output->Finish(error)) {
        throw ModuleError{error};
      }
    }
    _stage->Finish(_report.entitiesRead);
    _stage.reset();
  }

  const TranslationRequest& _request;
  TranslationReport& _report;
  std::optional<Stage> _stage;
  int _fd = -1;
  bool _regular = false;   // the input is a regular file, read from
  off_t _startOffset = 0;  // this offset on
  int64_t _line = 0;       // the line being read
  // The entity being translated, for a message that memory ran out.
  bool _translating = false;
  uint64_t _entityId = 0;
  int32_t _entityParts = 0;
  // The texts of the targets of the entity being translated, their type,
  // their list, and one line of the output.
  std::vector<char> _targetTexts;
  std::string _partType;
  QORNIdentifiers _parts;
  std::string _lineOut;
};

}  // namespace

const char* ProgressMeasure(const TranslationRequest& request) {
  if (request.generate > 0) {
    return "of the entities";
  }
  struct stat status;
  bool sized = request.input == "-" ? fstat(STDIN_FILENO, &status) == 0
                                    : stat(request.input.c_str(), &status) == 0;
  return sized && S_ISREG(status.st_mode) ? "of the input's bytes"
                                          : "of an input of unknown size";
}

TranslationReport RunTranslator(const TranslationRequest& request) {
  TranslationReport report;
  const char* task = request.name.c_str();
  QORNStartTaskEvent start("Run", task, QORM_LEVEL_INFO);
  QORNEventBus::Fire(start);
  {
    Run run(request, report);
    try {
      run.Execute();
      report.result = QORNResult::QORN_OK;
    } catch (const ModuleError& error) {
      report.error = error.message;
      run.Abandon();
    }
  }
  bool ok = report.result.IsOk();
  QORNEndTaskEvent end(report.result, "Run", task,
                       ok ? QORM_LEVEL_INFO : QORM_LEVEL_ERROR, true);
  QORNEventBus::Fire(end);
  return report;
}

}  // namespace qorn_demo
