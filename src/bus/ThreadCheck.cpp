#include "bus/ThreadCheck.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace qormcommon {
namespace internal {

constinit std::atomic<int> ThreadCheck::_state{ThreadCheck::kUnread};

namespace {

#if defined(QORM_THREAD_CHECK_DEFAULT_ON) || !defined(NDEBUG)
constexpr bool kOnByDefault = true;
#else
constexpr bool kOnByDefault = false;
#endif

// The owner word: the inside thread's tag, aligned so that its low bits hold
// the thread's outermost operation; 0 when no thread is inside. One word, so
// that a thread that meets the owner reads both at once.
constexpr std::uintptr_t kOperationBits = 15;
static_assert(ThreadCheck::kOperations <= kOperationBits + 1,
              "every operation fits in the tag's low bits");
constinit std::atomic<std::uintptr_t> g_owner{0};
// How often the owner is inside, nested; written by the owner only.
constinit std::size_t g_depth = 0;

constexpr const char* kNames[ThreadCheck::kOperations] = {
    "Send",
    "AddListener",
    "RemoveListener",
    "RemoveFirstNode",
    "RemoveNode",
    "the destructor of QORNEventBus",
    "QORNEventBus::operator=",
    "RegisterEventBus",
    "UseOriginalBus",
    "the constructor of QORNListenerRegistration",
    "QORNListenerRegistration::Reset",
    "QORNListenerRegistration::IsActive",
    "the constructor of QORNIndexedEventBus",
    "GetListenerCount",
};

struct alignas(kOperationBits + 1) Tag {
  char _byte;
};

std::uintptr_t Self() {
  static thread_local Tag tag;
  return reinterpret_cast<std::uintptr_t>(&tag);
}

bool IsSelf(std::uintptr_t word, std::uintptr_t self) {
  return (word & ~kOperationBits) == self;
}

[[noreturn]] void Met(std::uintptr_t entering, std::uintptr_t holder) {
  std::fprintf(
      stderr,
      "QORMCommon: %s on one thread met %s on another. Firing, "
      "changing listeners, switching buses and making or ending "
      "registrations must be done by one thread at a time: the host "
      "serialises them (QORMCommon/EventBus.h, \"The thread check\").\n",
      kNames[entering & kOperationBits], kNames[holder & kOperationBits]);
  std::abort();
}

}  // namespace

int ThreadCheck::Read() noexcept {
  const char* const value = std::getenv("QORM_CHECK_THREADS");
  int state = kOnByDefault ? kOn : kOff;
  if (value != nullptr && value[0] != '\0' && value[1] == '\0') {
    if (value[0] == '1') state = kOn;
    if (value[0] == '0') state = kOff;
  }
  // Threads that read at once read the same value.
  int unread = kUnread;
  _state.compare_exchange_strong(unread, state, std::memory_order_relaxed);
  return _state.load(std::memory_order_relaxed);
}

void ThreadCheck::Enter(Operation operation) noexcept {
  const std::uintptr_t self = Self();
  const std::uintptr_t word = self | operation;
  std::uintptr_t holder = 0;
  if (g_owner.compare_exchange_strong(holder, word,
                                      std::memory_order_acquire)) {
    g_depth = 1;
    return;
  }
  if (IsSelf(holder, self)) {
    ++g_depth;
    return;
  }
  Met(word, holder);
}

void ThreadCheck::Leave() noexcept {
  if (--g_depth != 0) return;
  g_owner.store(0, std::memory_order_release);
}

void ThreadCheck::Suspend(Outside& outside) noexcept {
  outside._depth = g_depth;
  outside._word = g_owner.load(std::memory_order_relaxed);
  g_depth = 0;
  g_owner.store(0, std::memory_order_release);
}

void ThreadCheck::Resume(Outside& outside) noexcept {
  std::uintptr_t holder = 0;
  if (g_owner.compare_exchange_strong(holder, outside._word,
                                      std::memory_order_acquire)) {
    g_depth = outside._depth;
    return;
  }
  // Another fiber of this thread is inside: the counts add up, and each
  // side leaves its own.
  if (IsSelf(holder, Self())) {
    g_depth += outside._depth;
    return;
  }
  Met(outside._word, holder);
}

}  // namespace internal
}  // namespace qormcommon
