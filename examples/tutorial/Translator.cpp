#include "Translator.h"

#include <QORMCommon/QORMCommon.h>

#include <string>
#include <vector>

namespace {

// The stage's progress: the share of the entities translated so far.
void FireProgress(int32_t done, int32_t count) {
  double percent = count > 0 ? 100.0 * done / count : 100.0;
  QORNConversionStageEvent progress("source entity", done, percent, true);
  if (done == count) progress.SetFinished();
  QORNEventBus::Fire(progress);
}

}  // namespace

TranslationCounts Translate(const char* modelName, const SourceEntity* entities,
                            int32_t count) {
  TranslationCounts counts = {0, 0};
  uint64_t nextTarget = 1;
  // The task, and inside it the stage with its progress.
  QORNStartTaskEvent::Fire("Convert", modelName, QORM_LEVEL_INFO);
  QORNStartTaskEvent::Fire("Translate", modelName, QORM_LEVEL_INFO);
  FireProgress(0, count);
  for (int32_t i = 0; i < count; ++i) {
    const SourceEntity& entity = entities[i];
    QORNStartTranslateEntityEvent::Fire(entity.type, entity.name, i + 1);
    // Identifiers borrow their texts: these live until Fire has returned,
    // and a listener that keeps a mapping copies them.
    QORNIdentifier source(entity.id, entity.type, entity.name);
    bool accepted = false;
    if (entity.parts == 0) {
      QORNIdentifier target(nextTarget++, entity.type, entity.name);
      accepted = QORNEndTranslateEntityEvent::Fire(QORNResult::QORN_OK, source,
                                                   target);
    } else {
      // Room for every name first: the targets point into them.
      std::vector<std::string> names;
      names.reserve(static_cast<size_t>(entity.parts));
      QORNIdentifiers targets(entity.parts);
      for (int32_t p = 0; p < entity.parts; ++p) {
        names.push_back(std::string(entity.name) + "#" + std::to_string(p + 1));
        targets.Set(
            p, QORNIdentifier(nextTarget++, entity.type, names.back().c_str()));
      }
      accepted = QORNEndTranslateEntityEvent::Fire(QORNResult::QORN_OK, source,
                                                   targets);
    }
    ++counts.translated;
    if (accepted) ++counts.accepted;
    FireProgress(i + 1, count);
  }
  QORNEndTaskEvent::Fire(QORNResult::QORN_OK, "Translate", modelName,
                         QORM_LEVEL_INFO, false);
  QORNEndTaskEvent::Fire(QORNResult::QORN_OK, "Convert", modelName,
                         QORM_LEVEL_INFO, true);
  return counts;
}
