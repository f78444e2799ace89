/*
 * Sends the plain and array forms of operator new through Allocate and the over-aligned ones
 * through AllocateAligned, with malloc underneath; the matching deletes end in Free or
 * FreeAligned. Both allocators first ask ShouldFail, which counts down to the failure that
 * FailAllocation arms, and count a block only once malloc has delivered it. The throwing forms add
 * OrThrow, which turns null into std::bad_alloc.
 */
#include "support/CountingHeap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace qormtest {
namespace heap {

// Constant-initialised: operator new may run before any dynamic initialiser.
std::atomic<long> live{0};
std::atomic<long> allocations{0};

namespace {

// Allocations left until the one that fails; 0 when nothing is armed.
std::atomic<long> countdown{0};
std::atomic<bool> injected{false};

// Plain integers suffice, as each thread touches only its own. Frees never lower them.
thread_local std::size_t t_allocations = 0;
thread_local std::size_t t_bytes = 0;

// True when this allocation is the one to fail.
bool ShouldFail() {
#if defined(QORM_COUNTING_HEAP_PER_THREAD)
  return false;
#else
  // After FailAllocation(3) two allocations take the countdown to 2 and 1, and the third takes it
  // to 0 and fails. Zero also means disarmed, so the fourth succeeds again.
  if (countdown.load() == 0) return false;
  if (--countdown != 0) return false;
  injected = true;
  return true;
#endif
}

void Count(void* block, std::size_t size) {
  if (block == nullptr) return;
  ++t_allocations;
  t_bytes += size;
#if !defined(QORM_COUNTING_HEAP_PER_THREAD)
  ++live;
  ++allocations;
#endif
}

void Uncount() {
#if !defined(QORM_COUNTING_HEAP_PER_THREAD)
  --live;
#endif
}

void* Allocate(std::size_t size) noexcept {
  if (ShouldFail()) return nullptr;
  // malloc(0) may return null, which OrThrow would take for exhaustion, so an empty request gets
  // one byte; it still adds 0 to the byte count.
  void* block = std::malloc(size == 0 ? 1 : size);
  Count(block, size);
  return block;
}

// Over-aligned blocks come from malloc too, with the block malloc returned
// kept just before the aligned address (std::aligned_alloc is not on every
// platform, and Windows frees its aligned blocks with another function).
void* AllocateAligned(std::size_t size, std::size_t alignment) noexcept {
  if (ShouldFail()) return nullptr;
  // Room for the saved pointer and for the worst shift up to alignment. With 8-byte pointers, size
  // 100, alignment 64 and raw at 1040, start is 1048, the block lies at 1088 and raw is saved at
  // 1080. The mask needs a power of two.
  void* raw = std::malloc(size + alignment + sizeof(void*));
  if (raw == nullptr) return nullptr;
  const std::uintptr_t start =
      reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
  const std::uintptr_t aligned =
      (start + alignment - 1) & ~static_cast<std::uintptr_t>(alignment - 1);
  void* block = reinterpret_cast<void*>(aligned);
  static_cast<void**>(block)[-1] = raw;
  Count(block, size);
  return block;
}

void* OrThrow(void* block) {
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void Free(void* block) noexcept {
  if (block == nullptr) return;
  Uncount();
  std::free(block);
}

// Only for blocks from AllocateAligned: the word before any other block is no saved pointer.
void FreeAligned(void* block) noexcept {
  if (block == nullptr) return;
  Uncount();
  std::free(static_cast<void**>(block)[-1]);
}

}  // namespace

std::size_t ThreadAllocations() { return t_allocations; }
std::size_t ThreadBytes() { return t_bytes; }

void FailAllocation(long k) {
  // Cleared before arming, so that a failure on another thread just after arming is not wiped out.
  injected = false;
  countdown = k;
}

bool Disarm() {
  countdown = 0;
  // Reading also clears the flag, so a second Disarm returns false.
  return injected.exchange(false);
}

}  // namespace heap
}  // namespace qormtest

namespace heap = qormtest::heap;

void* operator new(std::size_t size) {
  return heap::OrThrow(heap::Allocate(size));
}
void* operator new[](std::size_t size) {
  return heap::OrThrow(heap::Allocate(size));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return heap::Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return heap::Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return heap::OrThrow(
      heap::AllocateAligned(size, static_cast<std::size_t>(alignment)));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return heap::OrThrow(
      heap::AllocateAligned(size, static_cast<std::size_t>(alignment)));
}
void* operator new(std::size_t size, std::align_val_t alignment,
                   const std::nothrow_t&) noexcept {
  return heap::AllocateAligned(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
  return heap::AllocateAligned(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* block) noexcept { heap::Free(block); }
void operator delete[](void* block) noexcept { heap::Free(block); }
void operator delete(void* block, std::size_t) noexcept { heap::Free(block); }
void operator delete[](void* block, std::size_t) noexcept { heap::Free(block); }
// Runs when a constructor throws inside a nothrow new expression; an ordinary delete expression
// does not pick this form.
void operator delete(void* block, const std::nothrow_t&) noexcept {
  heap::Free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  heap::Free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
  heap::FreeAligned(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
  heap::FreeAligned(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
  heap::FreeAligned(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
  heap::FreeAligned(block);
}
void operator delete(void* block, std::align_val_t,
                     const std::nothrow_t&) noexcept {
  heap::FreeAligned(block);
}
void operator delete[](void* block, std::align_val_t,
                       const std::nothrow_t&) noexcept {
  heap::FreeAligned(block);
}
