// A counting heap that can fail on demand. CountingHeap.cpp replaces every
// form of the global operator new and delete, so an executable links it at
// most once (the qorm_test_heap target; the benchmarks' qorm_bench_heap);
// its tests then see each block that the executable allocates, and, where
// the platform binds a shared library's operator new to the executable's
// (ELF does), the library's blocks too.
//
// Built with QORM_COUNTING_HEAP_PER_THREAD (the benchmarks), it keeps only
// the per-thread counts, which cost no atomic operation, and never fails.
#ifndef QORMCOMMON_TEST_SUPPORT_COUNTINGHEAP_H_
#define QORMCOMMON_TEST_SUPPORT_COUNTINGHEAP_H_

#include <atomic>
#include <cstddef>

namespace qormtest {
namespace heap {

// Whether the library's allocations come here too. A Windows DLL allocates
// from its own runtime's heap, which the executable cannot replace.
#if defined(QORM_TEST_SEES_LIBRARY_ALLOCATIONS) && \
    QORM_TEST_SEES_LIBRARY_ALLOCATIONS
constexpr bool kSeesLibraryAllocations = true;
#else
constexpr bool kSeesLibraryAllocations = false;
#endif

// Blocks allocated and not yet freed.
extern std::atomic<long> live;
// Blocks allocated since the process started.
extern std::atomic<long> allocations;

// Blocks allocated on the calling thread since it started, and the bytes
// they asked for.
std::size_t ThreadAllocations();
std::size_t ThreadBytes();

// Makes the k-th allocation from now fail (k >= 1): the throwing forms throw
// std::bad_alloc, the nothrow forms return null.
void FailAllocation(long k);

// Disarms the failure; true when the armed allocation did fail.
bool Disarm();

}  // namespace heap
}  // namespace qormtest

#endif  // QORMCOMMON_TEST_SUPPORT_COUNTINGHEAP_H_
