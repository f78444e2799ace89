// Tests of QORNResult: codes, copies, assignment and the shared results.
#include "QORMCommon/Result.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace {

TEST(QORNResult, DefaultIsFailureWithCodeOne) {
  QORNResult result;
  EXPECT_EQ(result.GetResult(), 1);
  EXPECT_FALSE(result.IsOk());
}

TEST(QORNResult, StoresAnyCodeUnchangedAndOnlyZeroIsOk) {
  struct Case {
    int32_t code;
    bool ok;
  };
  const Case cases[] = {{0, true},  {1, false},         {-1, false},
                        {2, false}, {INT32_MIN, false}, {INT32_MAX, false}};
  for (const Case& c : cases) {
    QORNResult result(c.code);
    EXPECT_EQ(result.GetResult(), c.code);
    EXPECT_EQ(result.IsOk(), c.ok) << c.code;
  }
}

TEST(QORNResult, CopyHoldsTheSameCode) {
  const QORNResult source(-5);
  QORNResult copy(source);
  EXPECT_EQ(copy.GetResult(), -5);
}

TEST(QORNResult, AssignmentCopiesTheCodeAndReturnsTheTarget) {
  QORNResult target;
  const QORNResult& returned = (target = QORNResult::QORN_OK);
  EXPECT_EQ(&returned, &target);
  EXPECT_TRUE(target.IsOk());
  EXPECT_EQ(QORNResult::QORN_OK.GetResult(), 0);

  target = QORNResult(7);
  EXPECT_EQ(target.GetResult(), 7);
}

TEST(QORNResult, SelfAssignmentKeepsTheCode) {
  QORNResult result(42);
  QORNResult& alias = result;
  const QORNResult& returned = (result = alias);
  EXPECT_EQ(&returned, &result);
  EXPECT_EQ(result.GetResult(), 42);
}

TEST(QORNResult, SharedResultsHoldZeroAndOne) {
  EXPECT_EQ(QORNResult::QORN_OK.GetResult(), 0);
  EXPECT_TRUE(QORNResult::QORN_OK.IsOk());
  EXPECT_EQ(QORNResult::QORN_FAIL.GetResult(), 1);
  EXPECT_FALSE(QORNResult::QORN_FAIL.IsOk());
}

// Results travel by value: a copy of a shared result does not change it.
TEST(QORNResult, ChangingACopyLeavesTheSharedResultAlone) {
  QORNResult copy(QORNResult::QORN_FAIL);
  copy = QORNResult(0);
  EXPECT_TRUE(copy.IsOk());
  EXPECT_EQ(QORNResult::QORN_FAIL.GetResult(), 1);
}

// Code that runs after a result's end, the shared results' at unload above
// all, reads the code the destructor left: failure, whatever it held before.
TEST(QORNResult, DestroyedResultLeavesCodeOneInItsStorage) {
  for (const int32_t code : {0, -1, 2, INT32_MIN}) {
    alignas(QORNResult) unsigned char storage[sizeof(QORNResult)];
    QORNResult* result = new (storage) QORNResult(code);
    result->~QORNResult();
    int32_t left = 0;
    std::memcpy(&left, storage, sizeof(left));
    EXPECT_EQ(left, 1) << "built with " << code;
  }
}

}  // namespace
