// The host's listeners. Every listener receives every event and first asks
// what it got: dynamic_cast works across the library boundary, most derived
// class first.
#ifndef QORM_TUTORIAL_LISTENERS_H_
#define QORM_TUTORIAL_LISTENERS_H_

#include <QORMCommon/QORMCommon.h>

#include <cstdio>
#include <string>
#include <vector>

// Prints each step of a stage's progress.
class ProgressListener : public QORNEventListener {
 public:
  void HandleEvent(QORNEvent& event) override {
    auto* stage = dynamic_cast<QORNConversionStageEvent*>(&event);
    if (stage == nullptr) return;
    std::printf("progress %3.0f%% %2d %s%s\n", stage->GetStagePercent(),
                stage->GetEntityCount(), stage->GetEntityType(),
                stage->GetFinished() ? ", finished" : "");
  }
};

// Logs the task and entity events at or above a level.
class EventLog : public QORNEventListener {
 public:
  explicit EventLog(QORMEventLevel level) : _level(level) {}

  void HandleEvent(QORNEvent& event) override {
    // The library filters nothing; the progress listener shows the stages.
    if (event.GetLevel() < _level ||
        event.IsA(QORNConversionStageEvent::EventName())) {
      return;
    }
    std::printf("%-8s ", LevelName(event.GetLevel()));
    if (auto* end = dynamic_cast<QORNEndTranslateEntityEvent*>(&event)) {
      QORNIdentifier source;
      QORNIdentifiers targets;
      end->GetTranslationMapping(source, targets);
      std::printf("end translate %s -> %d target(s)\n", source._representation,
                  targets.GetCount());
    } else if (auto* start =
                   dynamic_cast<QORNStartTranslateEntityEvent*>(&event)) {
      std::printf("start translate #%d %s %s\n", start->GetEntityNumber(),
                  start->GetEntityType(), start->GetRepresentation());
    } else if (auto* task = dynamic_cast<QORNTaskEvent*>(&event)) {
      const char* model = "";
      task->GetTaskIdentifier(model);
      auto* ending = dynamic_cast<QORNEndTaskEvent*>(task);
      std::printf("%s task %s (%s)", ending ? "end" : "start",
                  task->GetEventName(), model);
      if (ending) {
        std::printf(", %s",
                    ending->GetEndTaskResult().IsOk() ? "ok" : "failed");
      }
      std::printf("\n");
    } else {
      std::printf("%s\n", event.GetEventName() ? event.GetEventName() : "");
    }
  }

  // The name of a level, as QORNEvent::GetLevel reads it.
  static const char* LevelName(QORMEventLevel level) {
    static const char* const kNames[] = {"ALL",  "DEBUG", "TEST",  "VERBOSE",
                                         "INFO", "ERROR", "ABORT", "NONE"};
    for (const char* name : kNames) {
      if (QORNEvent::GetLevel(name, QORM_LEVEL_ALL) == level) return name;
    }
    return "?";
  }

 private:
  QORMEventLevel _level;
};

// Accepts every mapping and keeps a copy of it: the texts of the identifiers
// are the module's, and valid only while the event is being delivered.
class MappingRecorder : public QORNEventListener {
 public:
  void HandleEvent(QORNEvent& event) override {
    auto* end = dynamic_cast<QORNEndTranslateEntityEvent*>(&event);
    if (end == nullptr) return;
    QORNIdentifier source;
    QORNIdentifiers targets;
    if (!end->GetTranslationMapping(source, targets).IsOk()) return;
    std::string line = Text(source) + " ->";
    for (int32_t i = 0; i < targets.GetCount(); ++i) {
      line += (i == 0 ? " " : "; ") + Text(targets.Get(i));
    }
    _mappings.push_back(line);
    end->SetMappingSuccess(true);
  }

  const std::vector<std::string>& Mappings() const { return _mappings; }

 private:
  static std::string Text(const QORNIdentifier& id) {
    return std::to_string(id._id) + " " + id._type + " " + id._representation;
  }

  std::vector<std::string> _mappings;
};

#endif  // QORM_TUTORIAL_LISTENERS_H_
