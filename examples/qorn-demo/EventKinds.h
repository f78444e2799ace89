// The kinds of event the host tells apart, and a bus that counts them.
#ifndef QORN_DEMO_EVENTKINDS_H_
#define QORN_DEMO_EVENTKINDS_H_

#include <QORMCommon/EventBus.h>

#include <cstdint>

namespace qorn_demo {

// The event as `T` when it bears the name of T's events (T::EventName()) and
// is one; null otherwise. The name test comes first because it is cheap and
// rules most events out.
template <typename T>
T* As(QORNEvent& event) {
  return event.IsA(T::EventName()) ? dynamic_cast<T*>(&event) : nullptr;
}

enum class EventKind {
  kStartTask,
  kEndTask,
  kConversionStage,
  kStartTranslate,
  kEndTranslate,
  kOther,  // stays last
};
constexpr int kEventKindCount = static_cast<int>(EventKind::kOther) + 1;

EventKind Classify(QORNEvent& event);
const char* KindName(EventKind kind);

// A bus of the host's own that counts what it sends, by kind.
class CountingBus : public QORNIndexedEventBus {
 public:
  CountingBus() = default;
  CountingBus(const CountingBus&) = delete;
  CountingBus& operator=(const CountingBus&) = delete;

  void Send(QORNEvent& event) override;

  uint64_t Count(EventKind kind) const {
    return _counts[static_cast<int>(kind)];
  }
  uint64_t Total() const;

 private:
  uint64_t _counts[kEventKindCount] = {};
};

}  // namespace qorn_demo

#endif  // QORN_DEMO_EVENTKINDS_H_
