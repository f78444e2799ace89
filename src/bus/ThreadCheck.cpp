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

// The thread inside, as the address of its own tag; 0 when none is.
constinit std::atomic<std::uintptr_t> g_owner{0};
// How often the owner is inside, nested; written by the owner only.
constinit std::size_t g_depth = 0;
// What the owner's outermost operation is, for the message of the thread
// that meets it.
constinit std::atomic<const char*> g_operation{nullptr};

std::uintptr_t Self() {
  static thread_local char tag;
  return reinterpret_cast<std::uintptr_t>(&tag);
}

[[noreturn]] void Met(const char* entering, const char* holding) {
  std::fprintf(stderr,
               "QORMCommon: %s on one thread met %s on another. Firing, "
               "changing listeners, switching buses and making or ending "
               "registrations must be done by one thread at a time: the host "
               "serialises them (QORMCommon/EventBus.h, Threads).\n",
               entering, holding != nullptr ? holding : "an operation");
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

void ThreadCheck::Enter(const char* operation) noexcept {
  const std::uintptr_t self = Self();
  std::uintptr_t holder = 0;
  if (g_owner.compare_exchange_strong(holder, self,
                                      std::memory_order_acquire)) {
    g_depth = 1;
    g_operation.store(operation, std::memory_order_relaxed);
    return;
  }
  if (holder == self) {
    ++g_depth;
    return;
  }
  Met(operation, g_operation.load(std::memory_order_relaxed));
}

void ThreadCheck::Leave() noexcept {
  if (--g_depth != 0) return;
  g_operation.store(nullptr, std::memory_order_relaxed);
  g_owner.store(0, std::memory_order_release);
}

void ThreadCheck::Suspend(Outside& outside) noexcept {
  outside._depth = g_depth;
  outside._operation = g_operation.load(std::memory_order_relaxed);
  g_depth = 0;
  g_operation.store(nullptr, std::memory_order_relaxed);
  g_owner.store(0, std::memory_order_release);
}

void ThreadCheck::Resume(Outside& outside) noexcept {
  const std::uintptr_t self = Self();
  std::uintptr_t holder = 0;
  if (g_owner.compare_exchange_strong(holder, self,
                                      std::memory_order_acquire)) {
    g_depth = outside._depth;
    g_operation.store(outside._operation, std::memory_order_relaxed);
    return;
  }
  // Another fiber of this thread is inside: the counts add up, and each
  // side leaves its own.
  if (holder == self) {
    g_depth += outside._depth;
    return;
  }
  Met(outside._operation, g_operation.load(std::memory_order_relaxed));
}

}  // namespace internal
}  // namespace qormcommon
