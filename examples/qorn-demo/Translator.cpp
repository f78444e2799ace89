// The translator module: reads, translates and writes entities, and says so
// through the event bus. kDataFormatHelp describes the data format and the
// rule.
#include "Translator.h"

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
#include <string_view>
#include <unordered_map>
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

// Stable storage for texts that live for the whole run: the representations
// of generated entities and the targets' type names. Identifiers and
// start-translate events borrow their texts, so nothing here is freed
// before the run ends.
class TextArena {
 public:
  char* Allocate(std::size_t size) {
    if (size > _left) {
      std::size_t blockSize = std::max(size, kBlockSize);
      _blocks.push_back(std::make_unique<char[]>(blockSize));
      _next = _blocks.back().get();
      _left = blockSize;
    }
    char* text = _next;
    _next += size;
    _left -= size;
    return text;
  }

  // "PREFIX" + separator + number, NUL-terminated.
  const char* Compose(std::string_view prefix, char separator,
                      uint64_t number) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    std::size_t digitCount = static_cast<std::size_t>(end - digits);
    char* text = Allocate(prefix.size() + 1 + digitCount + 1);
    std::memcpy(text, prefix.data(), prefix.size());
    text[prefix.size()] = separator;
    std::memcpy(text + prefix.size() + 1, digits, digitCount);
    text[prefix.size() + 1 + digitCount] = '\0';
    return text;
  }

  const char* Copy(std::string_view text) {
    char* copy = Allocate(text.size() + 1);
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
  }

 private:
  static constexpr std::size_t kBlockSize = 1 << 20;
  std::vector<std::unique_ptr<char[]>> _blocks;
  char* _next = nullptr;
  std::size_t _left = 0;
};

struct SourceEntity {
  uint64_t id;
  const char* type;
  const char* representation;
  int32_t parts;
  // With parts: the targets' type, as an index into Run::_partTypeNames,
  // looked up once for Translate and Write both.
  uint32_t partType;
};
// The index fills what would be padding: the memory --help states holds.
static_assert(sizeof(void*) != 8 || sizeof(SourceEntity) == 32,
              "an entity takes 32 bytes");

// One conversion stage: a task of its own, with progress at 0 %, at every
// further tenth of the work and a finished event at the end.
class Stage {
 public:
  Stage(const char* name, const std::string& task, const char* entityType,
        int64_t totalWork)
      : _name(name), _task(task), _entityType(entityType), _total(totalWork) {
    QORNStartTaskEvent start(_name, _task.c_str(), QORM_LEVEL_VERBOSE);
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
                         QORM_LEVEL_VERBOSE, false);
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

  void Execute() {
    try {
      if (_request.generate > 0) {
        Generate();
      } else {
        Read();
      }
      Translate();
      Write();
    } catch (const std::bad_alloc&) {
      // What held the most goes first, so that the events of the failure
      // find room.
      std::vector<char>().swap(_targetTexts);
      throw ModuleError{Name() + ": out of memory " + _where};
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
  // The stage lives in the run, not on the stack of the stage's function, so
  // that a failure can still end it after the stack has unwound.
  Stage& StartStage(const char* name, const char* entityType,
                    int64_t totalWork) {
    _stage.emplace(name, _request.name, entityType, totalWork);
    return *_stage;
  }

  void FinishStage(int64_t count) {
    _stage->Finish(count);
    _stage.reset();
  }

  // The input's name as messages show it.
  std::string Name() const { return Plain(_request.name, kNameShown); }

  [[noreturn]] void Fail(int64_t line, const std::string& what) const {
    throw ModuleError{Name() + ":" + std::to_string(line) + ": " + what};
  }

  [[noreturn]] void Fail(const std::string& what) const {
    throw ModuleError{Name() + ": " + what};
  }

  void LoadFile() {
    _where = "while loading the file";
    bool standardInput = _request.input == "-";
    std::FILE* file =
        standardInput ? stdin : std::fopen(_request.input.c_str(), "rb");
    if (file == nullptr) {
      Fail(std::string("cannot open: ") + std::strerror(errno));
    }
    char chunk[1 << 16];
    std::size_t got;
    errno = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
      _text.append(chunk, got);
    }
    bool failed = std::ferror(file) != 0;
    int reason = errno != 0 ? errno : EIO;
    if (!standardInput) {
      std::fclose(file);
    }
    if (failed) {
      Fail(std::string("cannot read: ") + std::strerror(reason));
    }
  }

  void Read() {
    LoadFile();
    Stage& stage =
        StartStage("Read", "source", static_cast<int64_t>(_text.size()));
    std::unordered_map<uint64_t, int64_t> firstLine;
    bool headerSeen = false;
    int64_t line = 0;
    // A UTF-8 byte-order mark says nothing the reader needs.
    std::size_t start = _text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (start < _text.size()) {
      std::size_t end = _text.find('\n', start);
      if (end == std::string::npos) {
        end = _text.size();
      } else {
        _text[end] = '\0';
      }
      ++line;
      _where = "on line " + std::to_string(line) + " (Read stage)";
      std::string_view text(_text.data() + start, end - start);
      std::size_t next = end + 1;
      if (text.find('\0') != std::string_view::npos) {
        // Every text handed on ends at its first NUL: refuse the line rather
        // than let the rest of a field go unseen.
        Fail(line, "the line holds a NUL byte (at byte " +
                       std::to_string(text.find('\0') + 1) + ")");
      }
      if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
      }
      std::string_view trimmed = Trim(text);
      if (trimmed.empty() || trimmed.front() == '#') {
        // A comment or a blank line.
      } else if (!headerSeen) {
        if (trimmed != kHeader) {
          Fail(line, std::string("expected the header line '") + kHeader + "'");
        }
        headerSeen = true;
      } else {
        ParseEntity(text, line, firstLine);
      }
      start = next;
      stage.Advance(static_cast<int64_t>(std::min(start, _text.size())),
                    static_cast<int64_t>(_entities.size()));
    }
    if (!headerSeen) {
      Fail(line + 1, std::string("expected the header line '") + kHeader + "'");
    }
    _report.entitiesRead = static_cast<int64_t>(_entities.size());
    FinishStage(_report.entitiesRead);
  }

  // `line` points into _text, which stays alive for the run: each field is
  // cut out in place and NUL-terminated there.
  void ParseEntity(std::string_view line, int64_t number,
                   std::unordered_map<uint64_t, int64_t>& firstLine) {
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
    auto [previous, added] = firstLine.emplace(id, number);
    if (!added) {
      Fail(number, "duplicate id " + std::to_string(id) + " (first on line " +
                       std::to_string(previous->second) + ")");
    }
    int64_t targets = partCount == 0 ? 1 : static_cast<int64_t>(partCount);
    if (static_cast<int64_t>(_entities.size()) >= kMaxEntities ||
        _targetCount + targets > kMaxEntities) {
      Fail(number, "too many entities");
    }
    _targetCount += targets;
    const char* type = Terminate(fields[1]);
    _entities.push_back({id, type, Terminate(fields[2]),
                         static_cast<int32_t>(partCount),
                         partCount == 0 ? 0 : PartType(type)});
  }

  // The field ends before a ',', a blank, '\r' or the line's NUL: all of it
  // is ours to overwrite.
  const char* Terminate(std::string_view field) {
    char* begin = _text.data() + (field.data() - _text.data());
    begin[field.size()] = '\0';
    return begin;
  }

  void Generate() {
    static const char* const kTypes[] = {"Assembly", "Part", "Surface",
                                         "Curve"};
    int64_t count = _request.generate;
    _where = "while generating the entities (Read stage)";
    Stage& stage = StartStage("Read", "source", count);
    _entities.reserve(static_cast<std::size_t>(count));
    for (int64_t i = 1; i <= count; ++i) {
      uint64_t id = static_cast<uint64_t>(i);
      int32_t parts = static_cast<int32_t>(i % 3);
      const char* type = kTypes[i % 4];
      _entities.push_back({id, type, _arena.Compose("entity", '-', id), parts,
                           parts == 0 ? 0 : PartType(type)});
      _targetCount += parts == 0 ? 1 : parts;
      stage.Advance(i, i);
    }
    _report.entitiesRead = count;
    FinishStage(count);
  }

  // The index in _partTypeNames of "TYPE.part".
  uint32_t PartType(const char* type) {
    auto [found, added] =
        _partTypes.emplace(type, static_cast<uint32_t>(_partTypeNames.size()));
    if (added) {
      _partTypeNames.push_back(_arena.Copy(std::string(type) + ".part"));
    }
    return found->second;
  }

  void Translate() {
    int64_t total = static_cast<int64_t>(_entities.size());
    Stage& stage = StartStage("Translate", "source", total);
    uint64_t nextTarget = 1;
    QORNIdentifiers parts;
    int64_t done = 0;
    for (const SourceEntity& entity : _entities) {
      ++done;
      _where = "translating entity " + std::to_string(done) + " (id " +
               std::to_string(entity.id) + ", " + std::to_string(entity.parts) +
               " parts)";
      QORNStartTranslateEntityEvent::Fire(entity.type, entity.representation,
                                          static_cast<int32_t>(done));
      QORNIdentifier source(entity.id, entity.type, entity.representation);
      bool accepted;
      if (entity.parts == 0) {
        QORNIdentifier target(nextTarget++, entity.type, entity.representation);
        accepted = QORNEndTranslateEntityEvent::Fire(QORNResult::QORN_OK,
                                                     source, target);
      } else {
        const char* type = _partTypeNames[entity.partType];
        MakeTargetTexts(entity);
        // SetCount makes the new list before it frees the old one: freed
        // first, the two are never held at once.
        parts.SetCount(0);
        parts.SetCount(entity.parts);
        const char* text = _targetTexts.data();
        for (int32_t k = 0; k < entity.parts; ++k) {
          QORNIdentifier target(nextTarget++, type, text);
          parts.Set(k, target);
          text += std::strlen(text) + 1;
        }
        accepted = QORNEndTranslateEntityEvent::Fire(QORNResult::QORN_OK,
                                                     source, parts);
      }
      if (!accepted) {
        ++_report.mappingsRejected;
      }
      stage.Advance(done, done);
    }
    _report.entitiesTranslated = done;
    FinishStage(done);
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

  // The targets are made again from the sources, exactly as Translate made
  // them, and each is written and forgotten: what a run holds depends on its
  // input, not on the number of targets.
  void Write() {
    _where = "while writing the targets (Write stage)";
    Stage& stage = StartStage("Write", "target", _targetCount);
    OutputFile* output = _request.output;
    if (output != nullptr) {
      output->Write(std::string("# Target entities written by qorn-demo\n") +
                    kHeader + "\n");
    }
    std::string line;
    int64_t done = 0;
    for (const SourceEntity& entity : _entities) {
      int32_t count = entity.parts == 0 ? 1 : entity.parts;
      const char* type =
          entity.parts == 0 ? entity.type : _partTypeNames[entity.partType];
      for (int32_t k = 1; k <= count; ++k) {
        ++done;
        if (output != nullptr) {
          line.clear();
          AppendNumber(line, static_cast<uint64_t>(done));
          line += ',';
          line += type;
          line += ',';
          line += entity.representation;
          if (entity.parts != 0) {
            line += '#';
            AppendNumber(line, static_cast<uint64_t>(k));
          }
          line += ",0\n";
          output->Write(line);
        }
        stage.Advance(done, done);
      }
    }
    if (output != nullptr) {
      // Finished now, so that a write that failed fails the run before the
      // host commits anything.
      std::string error;
      if (!output->Finish(error)) {
        throw ModuleError{error};
      }
      _report.targetsWritten = done;
    }
    _report.targetsMade = done;
    FinishStage(done);
  }

  const TranslationRequest& _request;
  TranslationReport& _report;
  std::optional<Stage> _stage;
  // Where the run is, for a message that memory ran out.
  std::string _where = "at the start";
  // The loaded file; entity texts point into it.
  std::string _text;
  TextArena _arena;
  // The texts of the targets of the entity being translated.
  std::vector<char> _targetTexts;
  std::vector<SourceEntity> _entities;
  int64_t _targetCount = 0;
  std::unordered_map<std::string_view, uint32_t> _partTypes;
  std::vector<const char*> _partTypeNames;
};

}  // namespace

const char kDataFormatHelp[] =
    "FILE is a text file of comma-separated lines. Blank lines and lines whose\n"
    "first non-blank character is '#' are skipped. The first other line is the\n"
    "header 'id,type,representation,parts'; each further line is one entity\n"
    "with exactly those four fields, blanks around them ignored:\n"
    "  id              a whole number from 1 to 18446744073709551615, unique\n"
    "  type            non-empty text, the entity's type\n"
    "  representation  non-empty text, what the entity looks like\n"
    "  parts           a whole number from 0 to 1000000\n"
    "An entity with 0 parts becomes one target of the same type and\n"
    "representation; one with N parts becomes N targets of type TYPE.part with\n"
    "representations REPRESENTATION#1 to REPRESENTATION#N. Targets are numbered\n"
    "1, 2, 3, ... in the order they are made; --output writes them in the same\n"
    "format, so the demo reads its own output back.\n";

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
