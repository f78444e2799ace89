// The check for threads that misuse the library: two threads inside its code
// that touches shared state (the current bus, the listener lists, the
// records of deliveries in progress, the registrations' places) at the same
// moment.
//
// A thread takes the check's owner word when it enters such an operation and
// gives it back when it leaves; a second thread that finds the word taken
// stops the process with a message naming both operations. The word is given
// back around every call into the host's code made from inside (a listener's
// HandleEvent, a derived bus's AddListener or RemoveListener), so a thread
// whose delivery is suspended in a listener holds nothing: threads that take
// turns from inside listeners, and fibers on one thread, are never stopped.
// On one thread the word nests.
//
// On when QORM_CHECK_THREADS is "1", off when it is "0", read once at the
// first operation that looks; otherwise on in a build without NDEBUG (or
// with QORM_THREAD_CHECK_DEFAULT_ON), off in an optimised one. Off, an
// operation pays for one load of the state and a predicted branch; Send pays
// that once per delivery and walks an unchecked copy of its loop.
#ifndef QORMCOMMON_SRC_BUS_THREADCHECK_H_
#define QORMCOMMON_SRC_BUS_THREADCHECK_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qormcommon {
namespace internal {

class ThreadCheck {
 public:
  // The operations the message names.
  enum Operation : unsigned {
    kSend,
    kAddListener,
    kRemoveListener,
    kRemoveFirstNode,
    kRemoveNode,
    kDestroyBus,
    kAssignBus,
    kRegisterEventBus,
    kUseOriginalBus,
    kMakeRegistration,
    kEndRegistration,
    kIsActive,
    kMakeIndexedBus,
    kGetListenerCount,
    kOperations
  };

  // False once the check is known to be off; true while it is on or not yet
  // read. One relaxed load: the test on the hot path, before IsOn().
  static bool MayBeOn() {
    return _state.load(std::memory_order_relaxed) != kOff;
  }

  // Whether the check is on, reading the environment on the first call.
  static bool IsOn() {
    const int state = _state.load(std::memory_order_relaxed);
    return (state == kUnread ? Read() : state) == kOn;
  }

  // Held for the length of one operation that touches shared state.
  class Inside {
   public:
    explicit Inside(Operation operation) noexcept : _on(IsOn()) {
      if (_on) Enter(operation);
    }
    ~Inside() {
      if (_on) Leave();
    }
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;

   private:
    bool _on;
  };

  // Around a call into the host's code from inside an operation: the thread
  // holds nothing meanwhile, and takes the word back afterwards, also when
  // the call throws.
  class Outside {
   public:
    Outside() noexcept : _on(IsOn()), _depth(0), _word(0) {
      if (_on) Suspend(*this);
    }
    ~Outside() {
      if (_on) Resume(*this);
    }
    Outside(const Outside&) = delete;
    Outside& operator=(const Outside&) = delete;

   private:
    friend class ThreadCheck;
    bool _on;
    std::size_t _depth;
    std::uintptr_t _word;  // the owner word given back
  };

  // Implementation details -------------------------------------------------

 private:
  enum State : int { kOff = 0, kOn = 1, kUnread = 2 };

  static int Read() noexcept;
  static void Enter(Operation operation) noexcept;
  static void Leave() noexcept;
  static void Suspend(Outside& outside) noexcept;
  static void Resume(Outside& outside) noexcept;

  static std::atomic<int> _state;
};

}  // namespace internal
}  // namespace qormcommon

#endif  // QORMCOMMON_SRC_BUS_THREADCHECK_H_
