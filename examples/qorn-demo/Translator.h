// The translator module of qorn-demo.
//
// The module reads a data set of source entities (or makes a synthetic one),
// translates every entity into its target entities and writes the targets.
// It knows nothing of who listens: everything it has to say goes out as
// QORMCommon events on the current bus, and the only answer it takes back is
// the mapping flag of each end-translate event.
//
// The data format and the translation rule are kDataFormatHelp below.
//
// Synthetic data (--generate N): entity i, for i from 1 to N, has id i, type
// Part, Surface, Curve, Assembly in turn, representation "entity-i" and
// i % 3 parts.
//
// Events, in order: start-task "Run" (task identifier: the input's name), and
// for each stage "Read", "Translate" and "Write" a start-task event, the
// stage's conversion-stage events (0 %, then each further 10 %, the last one
// finished), and an end-task event. During "Translate" every entity gets a
// start-translate event and an end-translate event. Last comes end-task
// "Run" with the result. Per-stage task events and per-entity events are
// VERBOSE; the run's task events are INFO, or ERROR when the run fails.
//
// The texts of a source identifier (and of a start-translate event) live
// for the whole run; those of a split entity's targets only until its
// end-translate event has been delivered, so that memory does not grow with
// the number of targets. A listener that keeps a target identifier past
// that keeps its own copy of the texts.
#ifndef QORN_DEMO_TRANSLATOR_H_
#define QORN_DEMO_TRANSLATOR_H_

#include <cstdint>
#include <string>

#include <QORMCommon/Result.h>

namespace qorn_demo {

class OutputFile;

struct TranslationRequest {
  // The data file to read; "-" reads standard input.
  std::string input;
  // The input's name in messages, and the task identifier.
  std::string name;
  // When above 0, translate this many synthetic entities instead of reading
  // `input`.
  int64_t generate = 0;
  // Where to write the target entities, in the input format; none if null.
  // The host opened it and commits it once the whole run has succeeded.
  OutputFile* output = nullptr;
};

struct TranslationReport {
  QORNResult result;  // failure until the run succeeds
  std::string error;  // "FILE:LINE: what" (or "FILE: what") on failure
  int64_t entitiesRead = 0;
  int64_t entitiesTranslated = 0;
  int64_t targetsMade = 0;
  int64_t targetsWritten = 0;    // 0 without an output
  int64_t mappingsRejected = 0;  // end-translate events no listener accepted
};

// The data format and the translation rule, as --help shows them.
extern const char kDataFormatHelp[];

// The largest synthetic data set.
constexpr int64_t kMaxGenerate = 10000000;

// Runs the whole translation and reports it through the current bus.
TranslationReport RunTranslator(const TranslationRequest& request);

}  // namespace qorn_demo

#endif  // QORN_DEMO_TRANSLATOR_H_
