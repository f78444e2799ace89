#include "ProgressDisplay.h"

#include <QORMCommon/TaskEvents.h>
#include <QORMCommon/TranslateEntityEvents.h>

#include "EventKinds.h"
#include "Text.h"

namespace qorn_demo {

namespace {

constexpr int kBarWidth = 30;
// Below this many '#' and '.' the bar gives way to the short form.
constexpr int kMinBarWidth = 10;

}  // namespace

std::string ProgressDisplay::Measured(int whole, int count,
                                      const char* type) const {
  std::string text = Format("%3d%% %s, %d ", whole, _percentOf, count);
  if (*type != '\0') {
    text += type;
    text += ' ';
  }
  text += count == 1 ? "entity" : "entities";
  return text;
}

std::string ProgressDisplay::Bar(int whole, int count, const char* type) {
  std::string before = Format("%-9s [", _stage.c_str());
  std::string after = "] " + Measured(whole, count, type);
  int room = _console.BarColumns() -
             static_cast<int>(Columns(before) + Columns(after));
  int width = room < kBarWidth ? room : kBarWidth;
  if (width < kMinBarWidth) {
    // The short form drops whole fields, the count first, rather than cut a
    // number: a cut count would read as a different one.
    std::string forms[] = {Format("%s %d%% %d", _stage.c_str(), whole, count),
                           Format("%s %d%%", _stage.c_str(), whole),
                           Format("%d%%", whole)};
    for (const std::string& form : forms) {
      if (Columns(form) <= static_cast<std::size_t>(_console.BarColumns())) {
        return form;
      }
    }
    return std::string();
  }
  int filled = whole * width / 100;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(width - filled), '.');
  return before + bar + after;
}

void ProgressDisplay::HandleEvent(QORNEvent& event) {
  // Per-entity events are by far the most frequent; leave them at once.
  if (event.IsA(QORNStartTranslateEntityEvent::EventName()) ||
      event.IsA(QORNEndTranslateEntityEvent::EventName())) {
    return;
  }
  if (auto* stage = As<QORNConversionStageEvent>(event)) {
    int whole = WholePercent(stage->GetStagePercent());
    std::string text =
        stage->GetEntityType() != nullptr ? Plain(stage->GetEntityType()) : "";
    const char* type = text.c_str();
    int count = stage->GetEntityCount();
    if (_console.ErrorIsTerminal()) {
      _console.ShowBar(Bar(whole, count, type));
      _barOpen = true;
      if (stage->GetFinished()) {
        _console.EndBar();
        _barOpen = false;
      }
    } else if (whole / 10 > _lastTenth) {
      _lastTenth = whole / 10;
      _console.ErrorLine(Format("%-9s ", _stage.c_str()) +
                         Measured(whole, count, type));
    }
    return;
  }
  if (auto* task = dynamic_cast<QORNTaskEvent*>(&event)) {
    if (task->GetKind() == QORNTaskEvent::QORM_TASK_START) {
      const char* name = task->GetEventName();
      _stage = name != nullptr ? Plain(name) : "";
      _lastTenth = 0;
    } else if (_barOpen) {
      // A stage that ends without finishing keeps its bar as it stood.
      _console.EndBar();
      _barOpen = false;
    }
  }
}

}  // namespace qorn_demo
