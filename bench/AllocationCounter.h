// Counts the heap blocks that this benchmark binary allocates, the library's
// own allocations included: the global allocation functions are replaced in
// the executable, and the shared library's calls to operator new bind to
// them like any other.
#ifndef QORMCOMMON_BENCH_ALLOCATIONCOUNTER_H_
#define QORMCOMMON_BENCH_ALLOCATIONCOUNTER_H_

#include <cstddef>

namespace qormbench {

// Blocks allocated on the calling thread since it started.
std::size_t AllocationCount();

// Bytes requested by those allocations.
std::size_t AllocatedBytes();

}  // namespace qormbench

#endif  // QORMCOMMON_BENCH_ALLOCATIONCOUNTER_H_
