// qorn-demo: a host application that runs the translator module and shows
// everything it reports through QORMCommon.
//
// The host installs its listeners on the original bus, then a counting bus of
// its own with RegisterEventBus (which copies them over), times the run with
// a QORNTimingInfo probe, and afterwards goes back to the original bus and
// takes its listeners off both buses before they go out of scope.
#include <QORMCommon/Event.h>
#include <QORMCommon/EventBus.h>
#include <QORMCommon/TimingInfo.h>

#include <charconv>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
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
#include "Translator.h"

namespace qorn_demo {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

std::string Usage() {
  return "Usage: qorn-demo [OPTIONS] FILE\n"
         "       qorn-demo [OPTIONS] --generate N\n"
         "\n"
         "Translates the source entities of FILE (or N synthetic ones) and shows\n"
         "every event the translator reports: progress on standard error, a log of\n"
         "events and a summary on standard output, then the time the run took.\n"
         "\n"
         "Options:\n"
         "  --level NAME    log events at or above level NAME, in any case:\n"
         "                  " +
         LevelNameList(" or ") +
         "\n"
         "                  (default INFO; VERBOSE adds one line per entity event)\n"
         "  --mapping FILE  accept every mapping and write the table\n"
         "                  source -> targets to FILE\n"
         "  --output FILE   write the target entities to FILE, in the input format\n"
         "  --generate N    translate N synthetic entities (1 to " +
         std::to_string(kMaxGenerate) +
         ")\n"
         "                  instead of reading FILE\n"
         "  --help          show this help and exit\n"
         "\n" +
         kDataFormatHelp +
         "\n"
         "Output files appear only when the run succeeds: a regular file is written\n"
         "under a temporary name and renamed over FILE (keeping its mode); a link is\n"
         "written through; a device, a FIFO and '-' (standard output) are written\n"
         "directly.\n"
         "\n"
         "Memory: every source entity is kept for the run, about 64 bytes each with\n"
         "--generate (about 630 MB for 10000000); for FILE, its size plus about 80\n"
         "bytes per entity.\n";
}

struct Options {
  std::string input;
  bool haveInput = false;
  int64_t generate = 0;
  QORMEventLevel level = QORM_LEVEL_INFO;
  std::string mapping;
  std::string output;
};

// Thrown for a bad command line; main prints it and exits with kExitUsage.
struct UsageError {
  std::string message;
};

QORMEventLevel ParseLevel(const std::string& name) {
  // GetLevel knows the names in capitals only; the option takes any case.
  std::string capitals = name;
  for (char& c : capitals) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  // GetLevel hands back the default for any unknown name, so a default that
  // is no level at all tells the unknown names apart.
  const QORMEventLevel unknown = static_cast<QORMEventLevel>(-1);
  QORMEventLevel level = QORNEvent::GetLevel(capitals.c_str(), unknown);
  if (level == unknown) {
    throw UsageError{"unknown level " + Quote(name) + "; the levels are " +
                     LevelNameList(", ")};
  }
  return level;
}

int64_t ParseCount(const std::string& text) {
  int64_t count = 0;
  const char* end = text.data() + text.size();
  auto parsed = std::from_chars(text.data(), end, count);
  if (text.empty() || parsed.ec != std::errc() || parsed.ptr != end ||
      count < 1 || count > kMaxGenerate) {
    throw UsageError{"--generate: " + Quote(text) +
                     " is not a whole number from 1 to " +
                     std::to_string(kMaxGenerate)};
  }
  return count;
}

// Returns false when --help was asked for.
bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      return false;
    }
    if (argument.size() > 1 && argument[0] == '-') {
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
          name != "--generate") {
        throw UsageError{"unknown option " + Quote(argument) + " (see --help)"};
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
      } else if (name == "--output") {
        options.output = value;
      } else {
        options.generate = ParseCount(value);
      }
      if ((name == "--mapping" || name == "--output") && value.empty()) {
        throw UsageError{"option " + name + " needs a file name"};
      }
      continue;
    }
    if (options.haveInput) {
      throw UsageError{"more than one input file: '" + options.input +
                       "' and '" + argument + "'"};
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
  if (!options.mapping.empty() && options.mapping == options.output) {
    throw UsageError{"--mapping and --output name the same file"};
  }
  if (options.generate > 0) {
    options.input = "generated-" + std::to_string(options.generate);
  }
  return true;
}

// Listeners go on the original bus, then the counting bus becomes current
// with copies of them. On the way out the original bus comes back and every
// listener leaves both buses, whatever happened in between.
class BusSession {
 public:
  BusSession(CountingBus& bus, const std::vector<QORNEventListener*>& listeners)
      : _original(QORNEventBus::GetEventBus()),
        _bus(bus),
        _listeners(listeners) {
    for (QORNEventListener* listener : _listeners) {
      _original.AddListener(listener);
    }
    QORNEventBus::RegisterEventBus(&_bus);
  }

  BusSession(const BusSession&) = delete;
  BusSession& operator=(const BusSession&) = delete;

  ~BusSession() {
    QORNEventBus::UseOriginalBus();
    for (QORNEventListener* listener : _listeners) {
      _bus.RemoveListener(listener);
      _original.RemoveListener(listener);
    }
  }

 private:
  QORNEventBus& _original;
  CountingBus& _bus;
  std::vector<QORNEventListener*> _listeners;
};

void PrintSummary(Console& console, const Options& options,
                  const TranslationReport& report, int64_t accepted,
                  const CountingBus& bus) {
  auto row = [&console](const char* what, int64_t value) {
    console.OutputLine("  " + std::string(what) +
                       std::string(22 - std::string(what).size(), ' ') +
                       std::to_string(value));
  };
  console.OutputLine("Summary of " + options.input);
  row("entities read", report.entitiesRead);
  row("entities translated", report.entitiesTranslated);
  row("targets made", report.targetsMade);
  row("targets written", report.targetsWritten);
  row("mappings accepted", accepted);
  row("mappings rejected", report.mappingsRejected);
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

  Console console;
  auto fail = [&console](const std::string& error) {
    console.ErrorMessage(error);
    return kExitFailed;
  };
  OutputFile mappingFile;
  std::unique_ptr<MappingRecorder> recorder;
  if (!options.mapping.empty()) {
    std::string error;
    if (!mappingFile.Open(options.mapping, error)) {
      return fail(error);
    }
    recorder = std::make_unique<MappingRecorder>(mappingFile);
  }
  EventLog log(console, options.level);
  ProgressDisplay progress(console);
  // The recorder comes first, so the log already sees its answer.
  std::vector<QORNEventListener*> listeners;
  if (recorder) {
    listeners.push_back(recorder.get());
  }
  listeners.push_back(&log);
  listeners.push_back(&progress);

  TranslationRequest request;
  request.input = options.input;
  request.generate = options.generate;
  request.output = options.output;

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
  if (recorder) {
    std::string error;
    if (!mappingFile.Commit(error)) {
      return fail(error);
    }
  }
  PrintSummary(console, options, report, recorder ? recorder->Accepted() : 0,
               bus);
  std::fflush(stdout);
  probe.Difference();  // checked with the rest of standard output at close
  return kExitOk;
}

}  // namespace
}  // namespace qorn_demo

int main(int argc, char** argv) {
  qorn_demo::GuardStandardStreams();
  int status;
  try {
    status = qorn_demo::Main(argc, argv);
  } catch (const std::exception& error) {
    qorn_demo::WriteErrorMessage(error.what());
    status = 1;
  }
  return qorn_demo::CloseStandardStreams(status);
}
