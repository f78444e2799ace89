// The translator module of the tutorial. It knows nothing of its host: it
// reports what it does only through events on the current bus.
#ifndef QORM_TUTORIAL_TRANSLATOR_H_
#define QORM_TUTORIAL_TRANSLATOR_H_

#include <cstdint>

// One source entity. An entity with parts is split into one target per part;
// one without stays whole and becomes one target.
struct SourceEntity {
  uint64_t id;
  const char* type;
  const char* name;
  int32_t parts;
};

struct TranslationCounts {
  int32_t translated;
  int32_t accepted;  // mappings that a listener accepted
};

// Translates `count` entities of the model `modelName`.
TranslationCounts Translate(const char* modelName, const SourceEntity* entities,
                            int32_t count);

#endif  // QORM_TUTORIAL_TRANSLATOR_H_
