// qorn-demo: a host application that runs the translator module and shows
// everything it reports through QORMCommon.
//
// The host holds its listeners on the original bus with registrations, then
// makes a counting bus of its own current with RegisterEventBus (which copies
// them over), times the run with a QORNTimingInfo probe, and afterwards goes
// back to the original bus; the registrations take the listeners off both
// buses before they go out of scope. Every output is committed at the very
// end, once all the rest has succeeded.
#include <QORMCommon/Event.h>
#include <QORMCommon/EventBus.h>
#include <QORMCommon/ListenerRegistration.h>
#include <QORMCommon/TimingInfo.h>

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "Console.h"
#include "EventKinds.h"
#include "EventLog.h"
#include "Levels.h"
#include "MappingRecorder.h"
#include "OutputFile.h"
#include "ProgressDisplay.h"
#include "Streams.h"
#include "Text.h"
#include "TraceRecorder.h"
#include "Translator.h"

namespace qorn_demo {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

std::string Usage() {
  return "Usage: qorn-demo [OPTIONS] [--] FILE\n"
         "       qorn-demo [OPTIONS] --generate N\n"
         "\n"
         "Translates the source entities of FILE ('-' for standard input), or N\n"
         "synthetic ones, and shows what the translator reports: progress on\n"
         "standard error, a log and a summary on standard output, then the time\n"
         "the run took. FILE is a header line 'id,type,representation,parts' and\n"
         "one entity a line; docs/demo.md gives the format, the translation rule\n"
         "and the rules for outputs in full.\n"
         "\n"
         "Options:\n"
         "  --level NAME    log the events at or above level NAME, in any case:\n"
         "                  " +
         LevelNameList(" or ") +
         "\n"
         "                  (default INFO: tasks, each stage's start and end,\n"
         "                  and results; VERBOSE adds every entity and every\n"
         "                  step of the progress)\n"
         "  --mapping FILE  accept every mapping and write the table\n"
         "                  source -> targets to FILE\n"
         "  --output FILE   write the target entities to FILE, in the input format\n"
         "  --trace FILE    write every event to FILE as a trace (Chrome Trace\n"
         "                  Event format) for speedscope, the Perfetto UI or\n"
         "                  chrome://tracing\n"
         "  --generate N    translate N synthetic entities (1 to " +
         std::to_string(kMaxGenerate) +
         ")\n"
         "  --no-progress   show no progress; the progress gives the share of\n"
         "                  the input's bytes read (of the entities, with\n"
         "                  --generate) and the source entities translated:\n"
         "                  'Translate  47% of the input's bytes, 1 source entity'\n"
         "  --help          show this help and exit\n"
         "\n"
         "Outputs are all or nothing: a run that exits with a status other than 0\n"
         "has replaced no file. Each output is written beside its file under a\n"
         "temporary name, and all are renamed over their files at the very end;\n"
         "if one rename fails, the files replaced before it are put back. '-',\n"
         "/dev/null, devices, FIFOs and the files that standard output and\n"
         "standard error go to are written directly. Every signal that ends\n"
         "the demo removes the temporaries and backups first, but SIGKILL,\n"
         "which no program can catch: it can leave them beside their files\n"
         "(and, where no hard link can be made, an old file under its backup\n"
         "name), and during the final renames some outputs new and the\n"
         "others old.\n";
}

struct Options {
  std::string input;
  bool haveInput = false;
  int64_t generate = 0;
  QORMEventLevel level = QORM_LEVEL_INFO;
  std::string mapping;
  std::string output;
  std::string trace;
  // Where on the command line each output was given, so that a message
  // names two of them in the order they were typed.
  int mappingAt = 0;
  int outputAt = 0;
  int traceAt = 0;
  bool progress = true;
};

// Thrown for a bad command line; main prints it and exits with kExitUsage.
struct UsageError {
  std::string message;
};

QORMEventLevel ParseLevel(const std::string& name) {
  // Level names are taken in any case: GetLevel reads them whole and in
  // capitals, so the name is upper-cased (ASCII letters only) first. Its
  // default, a value that is no level, tells the unknown names apart.
  std::string capitals = name;
  for (char& c : capitals) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  const QORMEventLevel unknown = static_cast<QORMEventLevel>(-1);
  QORMEventLevel level = QORNEvent::GetLevel(capitals.c_str(), unknown);
  if (level == unknown) {
    throw UsageError{"unknown level " + Quote(name) + "; the levels are " +
                     LevelNameList(", ")};
  }
  return level;
}

int64_t ParseCount(const std::string& text) {
  std::string range = "1 to " + std::to_string(kMaxGenerate);
  std::size_t digits = text.compare(0, 1, "-") == 0 ? 1 : 0;
  if (text.size() == digits ||
      text.find_first_not_of("0123456789", digits) != std::string::npos) {
    throw UsageError{"--generate: " + Quote(text) +
                     " is not a whole number from " + range};
  }
  int64_t count = 0;
  const char* end = text.data() + text.size();
  auto parsed = std::from_chars(text.data(), end, count);
  if (parsed.ec != std::errc() || count < 1 || count > kMaxGenerate) {
    throw UsageError{"--generate: " + Quote(text) + " is out of range (" +
                     range + ")"};
  }
  return count;
}

// Refuses, before any work, outputs that would overwrite one another or
// the input: names are compared by the files they lead to, not as text.
void CheckOutputs(const Options& options) {
  struct Output {
    const char* option;
    const std::string& path;
    FileIdentity identity;
  };
  struct Given {
    const char* option;
    const std::string* path;
    int at;
  };
  Given given[] = {{"--mapping", &options.mapping, options.mappingAt},
                   {"--output", &options.output, options.outputAt},
                   {"--trace", &options.trace, options.traceAt}};
  std::sort(std::begin(given), std::end(given),
            [](const Given& a, const Given& b) { return a.at < b.at; });
  std::vector<Output> outputs;
  for (const Given& each : given) {
    if (!each.path->empty()) {
      outputs.push_back({each.option, *each.path, IdentifyOutput(*each.path)});
    }
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    for (std::size_t j = i + 1; j < outputs.size(); ++j) {
      if (!SameFile(outputs[i].identity, outputs[j].identity)) {
        continue;
      }
      if (outputs[i].identity.kind == FileIdentity::kStandardOutput) {
        throw UsageError{std::string(outputs[i].option) + " " +
                         Quote(outputs[i].path, kNameShown) + " and " +
                         outputs[j].option + " " +
                         Quote(outputs[j].path, kNameShown) +
                         " both write to standard output"};
      }
      throw UsageError{Quote(outputs[i].path, kNameShown) + " and " +
                       Quote(outputs[j].path, kNameShown) +
                       " are the same file"};
    }
  }
  if (!options.haveInput) {
    return;
  }
  // --output may replace an input file: the temporary takes its place only
  // once the input has been read to its end. Any other output would lose
  // it, and an output into the input's pipe, FIFO or terminal would feed
  // the demo its own output, or wait for ever for an end that never comes.
  FileIdentity input = IdentifyInput(options.input);
  for (const Output& output : outputs) {
    if (!SameFile(output.identity, input) ||
        (std::string(output.option) == "--output" && input.regular)) {
      continue;
    }
    throw UsageError{
        std::string(output.option) + " " + Quote(output.path, kNameShown) +
        (options.input == "-"
             ? std::string(" is standard input, which is read")
             : " is the input file " + Quote(options.input, kNameShown))};
  }
}

// Returns false when --help was asked for.
bool ParseOptions(int argc, char** argv, Options& options) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && (argument == "--help" || argument == "-h")) {
      return false;
    }
    if (!optionsEnded && argument == "--no-progress") {
      options.progress = false;
      continue;
    }
    if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      std::string name = argument;
      std::string value;
      bool inlineValue = false;
      std::size_t equals = argument.find('=');
      if (argument.compare(0, 2, "--") == 0 && equals != std::string::npos) {
        name = argument.substr(0, equals);
        value = argument.substr(equals + 1);
        inlineValue = true;
      }
      if (name != "--level" && name != "--mapping" && name != "--output" &&
          name != "--trace" && name != "--generate") {
        throw UsageError{"unknown option " + Quote(argument, kNameShown) +
                         " (see --help)"};
      }
      if (!inlineValue) {
        if (i + 1 >= argc) {
          throw UsageError{"option " + name + " needs a value"};
        }
        value = argv[++i];
      }
      if (name == "--level") {
        options.level = ParseLevel(value);
      } else if (name == "--mapping") {
        options.mapping = value;
        options.mappingAt = i;
      } else if (name == "--output") {
        options.output = value;
        options.outputAt = i;
      } else if (name == "--trace") {
        options.trace = value;
        options.traceAt = i;
      } else {
        options.generate = ParseCount(value);
      }
      if ((name == "--mapping" || name == "--output" || name == "--trace") &&
          value.empty()) {
        throw UsageError{"option " + name + " needs a file name"};
      }
      continue;
    }
    if (options.haveInput) {
      throw UsageError{
          "more than one input file: " + Quote(options.input, kNameShown) +
          " and " + Quote(argument, kNameShown)};
    }
    if (argument.empty()) {
      throw UsageError{
          "the input file name is empty (give FILE, or '-' for standard "
          "input)"};
    }
    options.input = argument;
    options.haveInput = true;
  }
  if (options.haveInput && options.generate > 0) {
    throw UsageError{"give either FILE or --generate N, not both"};
  }
  if (!options.haveInput && options.generate == 0) {
    throw UsageError{"no input: give FILE or --generate N (see --help)"};
  }
  CheckOutputs(options);
  return true;
}

// Listeners go on the original bus, each held there by a registration, then
// the counting bus becomes current with copies of them, which are the
// registrations' too. On the way out the original bus comes back, and the
// registrations take the listeners off both buses, whatever happened in
// between.
class BusSession {
 public:
  BusSession(CountingBus& bus, const std::vector<QORNEventListener*>& listeners)
      : _bus(bus) {
    QORNEventBus& original = QORNEventBus::GetEventBus();
    _places.reserve(listeners.size());
    for (QORNEventListener* listener : listeners) {
      _places.emplace_back(original, *listener);
    }
    QORNEventBus::RegisterEventBus(&_bus);
  }

  BusSession(const BusSession&) = delete;
  BusSession& operator=(const BusSession&) = delete;

  ~BusSession() { QORNEventBus::UseOriginalBus(); }

 private:
  CountingBus& _bus;
  // On the original bus, with their copies on the counting bus.
  std::vector<QORNListenerRegistration> _places;
};

void PrintSummary(Console& console, const std::string& name,
                  const TranslationReport& report, bool recordsMappings,
                  int64_t accepted, const CountingBus& bus) {
  auto row = [&console](const char* what, int64_t value) {
    console.OutputLine("  " + std::string(what) +
                       std::string(22 - std::string(what).size(), ' ') +
                       std::to_string(value));
  };
  console.OutputLine("Summary of " + Plain(name, kNameShown));
  row("entities read", report.entitiesRead);
  row("entities translated", report.entitiesTranslated);
  row("targets made", report.targetsMade);
  row("targets written", report.targetsWritten);
  if (recordsMappings) {
    row("mappings accepted", accepted);
    row("mappings rejected", report.mappingsRejected);
  } else {
    // No listener was there to accept them: not a failure of any mapping.
    console.OutputLine("  mappings              not recorded (no --mapping)");
  }
  std::string kinds;
  for (int kind = 0; kind < kEventKindCount; ++kind) {
    uint64_t count = bus.Count(static_cast<EventKind>(kind));
    if (count != 0) {
      kinds += kinds.empty() ? "" : ", ";
      kinds += std::string(KindName(static_cast<EventKind>(kind))) + " " +
               std::to_string(count);
    }
  }
  console.OutputLine("  events                " + std::to_string(bus.Total()) +
                     " (" + kinds + ")");
}

// Prints the probe's line, which it writes to standard output, on standard
// error instead when standard output carries data.
void PrintTiming(QORNTimingInfo& probe, bool toError) {
  if (!toError) {
    probe.Difference();
    return;
  }
  std::fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  if (saved < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    if (saved >= 0) {
      close(saved);
    }
    WriteErrorMessage("cannot show the timing line on standard error");
    return;
  }
  probe.Difference();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
}

int Main(int argc, char** argv) {
  Options options;
  try {
    if (!ParseOptions(argc, argv, options)) {
      WriteOutput(Usage().c_str());
      return kExitOk;
    }
  } catch (const UsageError& error) {
    WriteErrorMessage(error.message);
    return kExitUsage;
  }
  InstallSignalCleanup();

  // Data on standard output moves the log there to standard error; data on
  // standard error leaves the progress out, which would run through it.
  bool dataOnOutput = false;
  bool dataOnError = false;
  for (const std::string* path :
       {&options.mapping, &options.output, &options.trace}) {
    FileIdentity::Kind kind =
        path->empty() ? FileIdentity::kUnknown : IdentifyOutput(*path).kind;
    dataOnOutput = dataOnOutput || kind == FileIdentity::kStandardOutput;
    dataOnError = dataOnError || kind == FileIdentity::kStandardError;
  }
  Console console(dataOnOutput);
  // The outputs, in the order they are committed.
  OutputFile targetFile;
  OutputFile mappingFile;
  OutputFile traceFile;
  std::vector<OutputFile*> outputs;
  // Every failure removes what the run made before it says why, and says
  // what it could not remove.
  auto fail = [&console, &outputs](const std::string& error) {
    console.ErrorMessage(error + LeftBehind(outputs));
    return kExitFailed;
  };
  for (auto [path, file] : {std::pair<const std::string*, OutputFile*>{
                                &options.output, &targetFile},
                            {&options.mapping, &mappingFile},
                            {&options.trace, &traceFile}}) {
    if (path->empty()) {
      continue;
    }
    std::string error;
    if (!file->Open(*path, error)) {
      return fail(error);
    }
    outputs.push_back(file);
  }
  // Names not there yet that the file system takes for one file (such as
  // NEW.csv and new.csv where case is ignored), refused as CheckOutputs
  // refuses two names of one existing file, in the order they were typed.
  auto typedAt = [&](const OutputFile* file) {
    return file == &targetFile    ? options.outputAt
           : file == &mappingFile ? options.mappingAt
                                  : options.traceAt;
  };
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    for (std::size_t j = i + 1; j < outputs.size(); ++j) {
      if (SameFinalFile(*outputs[i], *outputs[j])) {
        bool inOrder = typedAt(outputs[i]) < typedAt(outputs[j]);
        const OutputFile& first = inOrder ? *outputs[i] : *outputs[j];
        const OutputFile& second = inOrder ? *outputs[j] : *outputs[i];
        console.ErrorMessage(Quote(first.Path(), kNameShown) + " and " +
                             Quote(second.Path(), kNameShown) +
                             " are the same file" + LeftBehind(outputs));
        return kExitUsage;
      }
    }
  }
  std::unique_ptr<MappingRecorder> recorder;
  if (mappingFile.IsOpen()) {
    recorder = std::make_unique<MappingRecorder>(mappingFile);
  }
  TranslationRequest request;
  request.input = options.input;
  request.name = options.generate > 0
                     ? "generated-" + std::to_string(options.generate)
                 : options.input == "-" ? "(standard input)"
                                        : options.input;
  request.generate = options.generate;
  request.output = targetFile.IsOpen() ? &targetFile : nullptr;

  const char* percentOf = ProgressMeasure(request);
  EventLog log(console, options.level, percentOf);
  ProgressDisplay progress(console, percentOf);
  // The recorder comes first, so the log already sees its answer.
  std::vector<QORNEventListener*> listeners;
  if (recorder) {
    listeners.push_back(recorder.get());
  }
  listeners.push_back(&log);
  if (options.progress && !dataOnError) {
    listeners.push_back(&progress);
  }
  // The trace goes last, so that it records the answer the others gave.
  std::unique_ptr<TraceRecorder> trace;
  if (traceFile.IsOpen()) {
    trace = std::make_unique<TraceRecorder>(traceFile);
    listeners.push_back(trace.get());
  }

  CountingBus bus;
  TranslationReport report;
  QORNTimingInfo probe("translation");
  {
    BusSession session(bus, listeners);
    probe.Begin();
    report = RunTranslator(request);
    probe.End();
  }

  if (!report.result.IsOk()) {
    return fail(report.error);
  }
  if (trace) {
    trace->Close();
  }
  for (OutputFile* file : {&mappingFile, &traceFile}) {
    std::string error;
    if (file->IsOpen() && !file->Finish(error)) {
      return fail(error);
    }
  }
  // Every rename is made sure of, and the files it replaces kept, before
  // the run is reported as done.
  std::string error;
  if (!PrepareCommit(outputs, error)) {
    return fail(error);
  }
  PrintSummary(console, request.name, report, recorder != nullptr,
               recorder ? recorder->Accepted() : 0, bus);
  PrintTiming(probe, dataOnOutput);
  // Everything the run shows has gone out; only the renames are left.
  if (!FlushStandardStreams()) {
    return kExitFailed;  // CloseStandardStreams says why
  }
  if (!CommitOutputs(outputs, error)) {
    return fail(error);
  }
  return kExitOk;
}

}  // namespace
}  // namespace qorn_demo

int main(int argc, char** argv) {
  qorn_demo::GuardStandardStreams();
  int status;
  try {
    status = qorn_demo::Main(argc, argv);
  } catch (const std::bad_alloc&) {
    qorn_demo::WriteErrorMessage("out of memory (in the host)");
    status = 1;
  } catch (const std::exception& error) {
    qorn_demo::WriteErrorMessage(error.what());
    status = 1;
  }
  return qorn_demo::CloseStandardStreams(status);
}
