// A host that uses the library as a user builds it: installed and found with
// find_package or pkg-config, or built inside a parent project. It registers
// a listener, fires one event of each kind, and checks what came back: the
// kinds told apart with dynamic_cast across the library boundary, the fixed
// event names, the mapping reply, the const getters, the version macros, and
// a listener's place held by a registration.
// C++11, so the oldest standard the headers promise is the one exercised.
#include <QORMCommon/QORMCommon.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// What a host can write against constant objects.
bool ok(const QORNResult& r) { return r.IsOk(); }

bool IsStampedInfo(const QORNEvent& event) {
  int32_t clock = -1;
  int64_t time = -1;
  return event.GetLevel() == QORM_LEVEL_INFO && event.GetClock(clock) == 0 &&
         event.GetTime(time) == 0 && time > 0;
}

// The kind of `event`, most derived class first: conversion-stage and
// start-translate events are start-task events too, and end-translate events
// are end-task events.
std::string KindOf(QORNEvent& event) {
  if (dynamic_cast<QORNConversionStageEvent*>(&event)) return "stage";
  if (dynamic_cast<QORNStartTranslateEntityEvent*>(&event))
    return "start-entity";
  if (dynamic_cast<QORNEndTranslateEntityEvent*>(&event)) return "end-entity";
  if (dynamic_cast<QORNStartTaskEvent*>(&event)) return "start-task";
  if (dynamic_cast<QORNEndTaskEvent*>(&event)) return "end-task";
  return "other";
}

class ClassifyingListener : public QORNEventListener {
 public:
  void HandleEvent(QORNEvent& event) override {
    const std::string kind = KindOf(event);
    kinds += kinds.empty() ? kind : " " + kind;
    const QORNEvent& constant = event;
    if (kind == "stage") {
      names_match =
          names_match && constant.IsA(QORNConversionStageEvent::EventName());
      const QORNConversionStageEvent& stage =
          dynamic_cast<const QORNConversionStageEvent&>(event);
      stage_ok = stage.GetEntityCount() == 3 && stage.GetLeaf() &&
                 std::strcmp(stage.GetEntityType(), "Part") == 0 &&
                 IsStampedInfo(stage);
    } else if (kind == "start-entity") {
      names_match = names_match &&
                    constant.IsA(QORNStartTranslateEntityEvent::EventName());
    } else if (kind == "end-entity") {
      names_match =
          names_match && constant.IsA(QORNEndTranslateEntityEvent::EventName());
      static_cast<QORNEndTranslateEntityEvent&>(event).SetMappingSuccess(true);
    } else if (kind == "end-task") {
      const QORNEndTaskEvent& end = static_cast<const QORNEndTaskEvent&>(event);
      const char* identifier = nullptr;
      end_ok = ok(end.GetEndTaskResult()) &&
               end.GetTaskIdentifier(identifier) == 0 &&
               std::strcmp(identifier, "run-1") == 0 &&
               std::strcmp(end.GetEventName(), "consumer") == 0;
    }
  }

  std::string kinds;
  bool names_match = true;
  bool stage_ok = false;
  bool end_ok = false;
};

bool Check(bool condition, const char* what) {
  if (!condition) std::printf("consumer: FAILED: %s\n", what);
  return condition;
}

}  // namespace

int main() {
  ClassifyingListener listener;
  QORNListenerRegistration registration(listener);

  QORNStartTaskEvent::Fire("consumer", "run-1", QORM_LEVEL_INFO);
  QORNConversionStageEvent stage("Part", 3, 50.0, true);
  QORNEventBus::Fire(stage);
  QORNStartTranslateEntityEvent::Fire("Part", "source", 1);
  QORNIdentifier source(1, "Part", "source");
  QORNIdentifier target(2, "Part", "target");
  const bool accepted =
      QORNEndTranslateEntityEvent::Fire(QORNResult::QORN_OK, source, target);
  QORNEndTaskEvent::Fire(QORNResult::QORN_OK, "consumer", "run-1",
                         QORM_LEVEL_INFO, false);

  // Off the bus: the kinds below end with this run's end-task event.
  registration.Reset();
  QORNStartTaskEvent::Fire("consumer", "after", QORM_LEVEL_INFO);

  QORNIdentifiers targets(2);
  targets.Set(1, target);
  const QORNIdentifiers& constant_targets = targets;

  bool passed = true;
  passed &= Check(
      listener.kinds == "start-task stage start-entity end-entity end-task",
      "each kind of event told apart with dynamic_cast");
  passed &= Check(listener.names_match, "event names match EventName()");
  passed &=
      Check(listener.stage_ok, "conversion-stage getters on a const event");
  passed &= Check(listener.end_ok, "end-task getters on a const event");
  passed &= Check(accepted, "mapping accepted by the listener");
  passed &= Check(!ok(QORNResult::QORN_FAIL) && ok(QORNResult::QORN_OK),
                  "const results");
  passed &= Check(
      constant_targets.GetCount() == 2 && constant_targets.Get(1)._id == 2,
      "const identifier list");
  passed &=
      Check(QORNEvent::GetLevel("ERROR", QORM_LEVEL_ALL) == QORM_LEVEL_ERROR,
            "level names");
  passed &= Check(QORMCOMMON_VERSION_MAJOR == 1 &&
                      std::string(QORMCOMMON_VERSION_STRING).find("1.") == 0,
                  "version macros");

  std::printf("consumer: QORMCommon %s, events: %s: %s\n",
              QORMCOMMON_VERSION_STRING, listener.kinds.c_str(),
              passed ? "ok" : "FAILED");
  return passed ? 0 : 1;
}
