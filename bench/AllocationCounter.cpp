/*
 * Replaces the global operator new and operator delete, so that a new-expression in the program
 * adds to two totals kept per thread. Each form of new goes through one of two counting helpers,
 * plain or aligned, and the throwing forms add a null check on top. The forms of delete only free,
 * so the totals never go down: they tell what was requested, not what is live. To measure a
 * stretch of code, take a reading before and after it on the same thread and subtract.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {

// Per thread, so the count needs no atomic operation and a helper thread of
// the benchmark framework (if it ever starts one) does not disturb it.
thread_local std::size_t t_allocations = 0;
thread_local std::size_t t_bytes = 0;

// Counts before it allocates, so a request that malloc refuses is in the totals too.
void* Allocate(std::size_t size) noexcept {
  ++t_allocations;
  t_bytes += size;
  // malloc(0) may return null, which the callers would take for a failure; operator new owes a
  // non-null pointer even for zero bytes.
  return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(std::size_t size) {
  void* block = Allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
  ++t_allocations;
  // The size as requested, not as rounded below: 100 bytes aligned to 64 add 100 here, while the
  // block takes (100 + 63) / 64 * 64 = 128.
  t_bytes += size;
  const std::size_t align = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t rounded = (size + align - 1) / align * align;
  // A size of 0 rounds to 0, so one full alignment unit is requested instead.
  return std::aligned_alloc(align, rounded == 0 ? align : rounded);
}

void* AllocateAlignedOrThrow(std::size_t size, std::align_val_t alignment) {
  void* block = AllocateAligned(size, alignment);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

std::size_t qormbench::AllocationCount() { return t_allocations; }
std::size_t qormbench::AllocatedBytes() { return t_bytes; }

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
// The nothrow forms hand a null from the helper straight to the caller.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return AllocateAlignedOrThrow(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateAlignedOrThrow(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment,
                   const std::nothrow_t&) noexcept {
  return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
  return AllocateAligned(size, alignment);
}

// Blocks from malloc and from aligned_alloc both go back through free, which ignores null, so
// every form of delete can share this body and disregard size and alignment.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
  std::free(block);
}
// The nothrow forms of delete run when a constructor throws inside a nothrow new-expression.
void operator delete(void* block, std::align_val_t,
                     const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::align_val_t,
                       const std::nothrow_t&) noexcept {
  std::free(block);
}
