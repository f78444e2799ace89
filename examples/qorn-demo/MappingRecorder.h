// The listener that accepts mappings and writes them down.
#ifndef QORN_DEMO_MAPPINGRECORDER_H_
#define QORN_DEMO_MAPPINGRECORDER_H_

#include <QORMCommon/EventBus.h>
#include <QORMCommon/TranslateEntityEvents.h>

#include <cstdint>
#include <string>

#include "OutputFile.h"

namespace qorn_demo {

// Accepts every mapping that it manages to record, writing one line
// "SOURCE -> TARGET; TARGET..." per end-translate event to `file`, each
// entity as "id,type,representation".
class MappingRecorder
    : public QORNEventListenerFor<QORNEndTranslateEntityEvent> {
 public:
  explicit MappingRecorder(OutputFile& file);
  void Handle(QORNEndTranslateEntityEvent& end) override;

  int64_t Accepted() const { return _accepted; }

 private:
  OutputFile& _file;
  int64_t _accepted = 0;
  std::string _line;
};

}  // namespace qorn_demo

#endif  // QORN_DEMO_MAPPINGRECORDER_H_
