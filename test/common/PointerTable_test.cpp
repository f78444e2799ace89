// The pointer table behind the bus's index and the registrations' places:
// lookups stay right through any order of erasures (keys move back into the
// holes), a small table with slots of its own takes no heap, and a failed
// Reserve leaves the table as it was.
#include "common/PointerTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <random>
#include <vector>

#include "support/CountingHeap.h"

namespace {

using qormcommon::internal::PointerTable;
namespace heap = qormtest::heap;

// Keys as the library's are: addresses a fixed stride apart.
std::vector<const void*> Keys(std::size_t count, std::size_t stride) {
  static char block[1 << 20];
  std::vector<const void*> keys;
  for (std::size_t i = 0; i < count; ++i) keys.push_back(block + i * stride);
  return keys;
}

// Every key still in the table is found with its value, no erased one is.
template <typename Table>
void ExpectHolds(const Table& table, const std::vector<const void*>& keys,
                 const std::vector<bool>& in) {
  std::size_t present = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::size_t* value = table.Find(keys[i]);
    if (in[i]) {
      ASSERT_NE(nullptr, value) << "key " << i;
      EXPECT_EQ(i, *value) << "key " << i;
      ++present;
    } else {
      EXPECT_EQ(nullptr, value) << "key " << i;
    }
  }
  EXPECT_EQ(present, table._size);
}

TEST(PointerTable, FindsEveryKeyThroughErasuresInAnyOrder) {
  struct Case {
    std::size_t count, stride;
    unsigned seed;
  };
  // Strides of listeners (8), nodes (16) and larger objects; sizes that fill
  // the table to half, where runs are long and wrap around its end.
  for (const Case c : {Case{8, 8, 1}, Case{64, 8, 2}, Case{512, 16, 3},
                       Case{1000, 24, 4}, Case{4096, 16, 5}}) {
    SCOPED_TRACE(testing::Message() << c.count << " keys " << c.stride
                                    << " bytes apart, seed " << c.seed);
    PointerTable<std::size_t> table;
    const std::vector<const void*> keys = Keys(c.count, c.stride);
    table.Reserve(c.count);
    for (std::size_t i = 0; i < keys.size(); ++i) table.Insert(keys[i], i);
    std::vector<bool> in(keys.size(), true);
    ExpectHolds(table, keys, in);

    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(c.seed));
    for (std::size_t n = 0; n < order.size(); ++n) {
      const std::size_t i = order[n];
      if (n % 2 == 0) {
        table.Erase(keys[i]);
      } else {
        table.EraseSlot(table.FindSlot(keys[i]));
      }
      in[i] = false;
      if (n % 97 == 0) ExpectHolds(table, keys, in);
    }
    ExpectHolds(table, keys, in);
    table.Erase(keys[0]);  // a key no longer there changes nothing
    EXPECT_EQ(0u, table._size);
    table.Release();
  }
}

TEST(PointerTable, GrowsKeepingEveryKey) {
  PointerTable<std::size_t> table;
  const std::vector<const void*> keys = Keys(3000, 16);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    table.Reserve(table._size + 1);
    table.Insert(keys[i], i);
  }
  ExpectHolds(table, keys, std::vector<bool>(keys.size(), true));
  EXPECT_LE(2 * table._size, table._mask + 1);  // at most half full
  table.Release();
}

TEST(PointerTable, SmallTableWithSlotsOfItsOwnTakesNoHeap) {
  if (!heap::kSeesLibraryAllocations) GTEST_SKIP() << "no counting heap";
  PointerTable<std::size_t, 16> table;
  const std::vector<const void*> keys = Keys(8, 8);
  const long before = heap::allocations.load();
  for (int round = 0; round < 3; ++round) {
    table.Reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) table.Insert(keys[i], i);
    for (const void* key : keys) table.Erase(key);
    table.Release();
  }
  EXPECT_EQ(before, heap::allocations.load());
  // Past its own slots it moves to the heap, keeping its keys.
  table.Reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) table.Insert(keys[i], i);
  table.Reserve(64);
  EXPECT_GT(heap::allocations.load(), before);
  ExpectHolds(table, keys, std::vector<bool>(keys.size(), true));
  table.Release();
}

TEST(PointerTable, FailedReserveLeavesTheTableAsItWas) {
  if (!heap::kSeesLibraryAllocations) GTEST_SKIP() << "no counting heap";
  PointerTable<std::size_t> table;
  const std::vector<const void*> keys = Keys(8, 16);
  table.Reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) table.Insert(keys[i], i);
  const std::size_t mask = table._mask;
  heap::FailAllocation(1);
  EXPECT_THROW(table.Reserve(1000), std::bad_alloc);
  EXPECT_TRUE(heap::Disarm());
  EXPECT_EQ(mask, table._mask);
  ExpectHolds(table, keys, std::vector<bool>(keys.size(), true));
  table.Release();
}

}  // namespace
