#include "MappingRecorder.h"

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

void MappingRecorder::Handle(QORNEndTranslateEntityEvent& end) {
  // Read in place: the event's own list, never copied.
  const QORNIdentifiers& targets = end.GetTargetIdentifiers();
  _line.clear();
  AppendIdentifier(_line, end.GetSourceIdentifier());
  _line += " ->";
  int32_t count = targets.GetCount();
  bool written = true;
  for (int32_t i = 0; i < count; ++i) {
    _line += i == 0 ? " " : "; ";
    AppendIdentifier(_line, targets.Get(i));
    // A split entity's line goes out in pieces, so that it never has to be
    // held whole.
    if (_line.size() >= kPiece) {
      written = _file.Write(_line) && written;
      _line.clear();
    }
  }
  _line += '\n';
  if (_file.Write(_line) && written) {
    end.SetMappingSuccess(true);
    ++_accepted;
  }
}

}  // namespace qorn_demo
