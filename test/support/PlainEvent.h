// The smallest concrete event, for tests that need an event and nothing
// more: it supplies Clone and keeps the base's IsTimed (false), so a bus
// leaves it unstamped.
#ifndef QORMCOMMON_TEST_SUPPORT_PLAINEVENT_H_
#define QORMCOMMON_TEST_SUPPORT_PLAINEVENT_H_

#include <QORMCommon/Event.h>

namespace qormtest {

class PlainEvent : public QORNEvent {
 public:
  using QORNEvent::QORNEvent;
  PlainEvent() = default;
  QORNEvent* Clone() const override { return new PlainEvent(*this); }
};

}  // namespace qormtest

#endif  // QORMCOMMON_TEST_SUPPORT_PLAINEVENT_H_
