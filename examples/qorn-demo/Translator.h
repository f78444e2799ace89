// The translator module of qorn-demo.
//
// The module reads a data set of source entities (or makes a synthetic one),
// translates every entity into its target entities and writes the targets.
// It knows nothing of who listens: everything it has to say goes out as
// QORMCommon events on the current bus, and the only answer it takes back is
// the mapping flag of each end-translate event.
//
// The data format and the translation rule are in docs/demo.md: a header
// line "id,type,representation,parts", then one entity a line; an entity of
// N parts becomes N targets of type TYPE.part, one of 0 parts one target
// like itself.
//
// Synthetic data (--generate N): entity i, for i from 1 to N, has id i, type
// Part, Surface, Curve, Assembly in turn, representation "entity-i" and
// i % 3 parts.
//
// The input is read as a stream, one entity at a time: each line is read,
// checked, translated and its targets written before the next is read, so a
// bad line is reported as soon as it is reached, and a line longer than
// 1 MiB as soon as that much of it is in. What the run keeps is the set of
// source ids for the duplicate check (at most 16 bytes per entity, hashed
// under a key drawn for each run; none with --generate, whose ids are
// unique by construction).
//
// Events, in order: start-task "Run" (task identifier: the input's name);
// start-task "Translate", the stage that reads, translates and writes; its
// conversion-stage events (0 %, then each further 10 %, the last one
// finished); during it, a start-translate and an end-translate event for
// every entity; end-task "Translate"; last, end-task "Run" with the result.
// The task events are INFO (ERROR when the run fails), the conversion-stage
// events INFO (as the library makes them), the entity events VERBOSE. The
// stage's percent is the share of the input's bytes read (of the entities
// made, with --generate; a stream of unknown size reports 0 % until it
// ends), its count the source entities translated so far:
// ProgressMeasure() says which.
//
// The texts of a source identifier (and of a start-translate event), and
// those of a split entity's targets, live only until the entity's
// end-translate event has been delivered. A listener that keeps an
// identifier past that keeps its own copy of the texts.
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
  int64_t entitiesTranslated = 0;  // as many as read, in a run that succeeds
  int64_t targetsMade = 0;
  int64_t targetsWritten = 0;    // 0 without an output
  int64_t mappingsRejected = 0;  // end-translate events no listener accepted
};

// The largest synthetic data set.
constexpr int64_t kMaxGenerate = 10000000;

// What the stage's percent measures for `request`, as the log shows it after
// the percent: "of the input's bytes", "of the entities" (--generate), or
// "of an input of unknown size".
const char* ProgressMeasure(const TranslationRequest& request);

// Runs the whole translation and reports it through the current bus.
TranslationReport RunTranslator(const TranslationRequest& request);

}  // namespace qorn_demo

#endif  // QORN_DEMO_TRANSLATOR_H_
