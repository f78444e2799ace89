#include "MappingRecorder.h"

#include <QORMCommon/TranslateEntityEvents.h>

#include "EventKinds.h"
#include "Text.h"

namespace qorn_demo {

namespace {

constexpr std::size_t kPiece = 1 << 16;

}  // namespace

MappingRecorder::MappingRecorder(OutputFile& file) : _file(file) {
  _file.Write(
      "# Mapping table written by qorn-demo.\n"
      "# One line per source entity: SOURCE -> TARGET; TARGET; ...\n"
      "# where each entity is written id,type,representation.\n");
}

void MappingRecorder::HandleEvent(QORNEvent& event) {
  auto* end = As<QORNEndTranslateEntityEvent>(event);
  if (end == nullptr) {
    return;
  }
  // The copy is made before the old list goes: emptied first, the two
  // never take room at once.
  _targets.SetCount(0);
  if (!end->GetTranslationMapping(_source, _targets).IsOk()) {
    return;
  }
  _line.clear();
  AppendIdentifier(_line, _source);
  _line += " ->";
  int32_t count = _targets.GetCount();
  bool written = true;
  for (int32_t i = 0; i < count; ++i) {
    _line += i == 0 ? " " : "; ";
    AppendIdentifier(_line, _targets.Get(i));
    // A split entity's line goes out in pieces, so that it never has to be
    // held whole.
    if (_line.size() >= kPiece) {
      written = _file.Write(_line) && written;
      _line.clear();
    }
  }
  _line += '\n';
  if (_file.Write(_line) && written) {
    end->SetMappingSuccess(true);
    ++_accepted;
  }
}

}  // namespace qorn_demo
