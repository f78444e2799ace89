#include "ProgressDisplay.h"

#include <QORMCommon/TaskEvents.h>

#include "EventKinds.h"
#include "Text.h"

namespace qorn_demo {

namespace {

constexpr int kBarWidth = 30;

}  // namespace

void ProgressDisplay::HandleEvent(QORNEvent& event) {
  // Per-entity events are by far the most frequent; leave them at once.
  if (event.IsA(kStartTranslateName) || event.IsA(kEndTranslateName)) {
    return;
  }
  if (auto* stage = As<QORNConversionStageEvent>(event, kStageName)) {
    double percent = stage->GetStagePercent();
    int whole = percent <= 0.0 ? 0 : percent >= 100.0 ? 100 : static_cast<int>(percent);
    const char* type = stage->GetEntityType() != nullptr ? stage->GetEntityType() : "";
    int count = stage->GetEntityCount();
    if (_console.ErrorIsTerminal()) {
      int filled = whole * kBarWidth / 100;
      std::string bar(static_cast<std::size_t>(filled), '#');
      bar.append(static_cast<std::size_t>(kBarWidth - filled), '.');
      _console.ShowBar(Format("%-9s [%s] %3d%%  %d %s", _stage.c_str(), bar.c_str(),
                              whole, count, type));
      _barOpen = true;
      if (stage->GetFinished()) {
        _console.EndBar();
        _barOpen = false;
      }
    } else if (whole / 10 > _lastTenth) {
      _lastTenth = whole / 10;
      _console.ErrorLine(Format("%-9s %3d%%  %d %s", _stage.c_str(), whole, count, type));
    }
    return;
  }
  if (auto* task = dynamic_cast<QORNTaskEvent*>(&event)) {
    if (task->GetKind() == QORNTaskEvent::QORM_TASK_START) {
      const char* name = task->GetEventName();
      _stage = name != nullptr ? name : "";
      _lastTenth = 0;
    } else if (_barOpen) {
      // A stage that ends without finishing keeps its bar as it stood.
      _console.EndBar();
      _barOpen = false;
    }
  }
}

}  // namespace qorn_demo
