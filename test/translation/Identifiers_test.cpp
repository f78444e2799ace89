/*
 * Checks how an identifier and a list of identifiers behave when copied, assigned, resized and
 * read or written out of range. Texts are compared by address because an identifier borrows them,
 * so the text behind a pointer must outlive the identifiers that hold it. Most list tests fill a
 * list with numbered identifiers, run one operation and read back through Get, where a default
 * identifier means that nothing is held at that index.
 */
#include "QORMCommon/Identifiers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// Named arrays give each text one distinct address, so the pointer comparisons don't depend on
// whether the compiler merges equal literals.
const char kType[] = "Face";
const char kRepresentation[] = "#12";
const char kOtherType[] = "Edge";
const char kOtherRepresentation[] = "#34";

// Same number and the very same text addresses.
void ExpectSame(const QORNIdentifier& expected, const QORNIdentifier& actual) {
  EXPECT_EQ(expected._id, actual._id);
  // On const char* operands EXPECT_EQ compares pointers. EXPECT_STREQ would also pass for a copied
  // text and miss the difference.
  EXPECT_EQ(expected._type, actual._type);
  EXPECT_EQ(expected._representation, actual._representation);
}

// Comparing with a fresh default works because default identifiers share one text address, which
// the first test below establishes.
void ExpectDefault(const QORNIdentifier& identifier) {
  ExpectSame(QORNIdentifier(), identifier);
}

QORNIdentifier Numbered(uint64_t id) {
  return QORNIdentifier(id, kType, kRepresentation);
}

// A list of `count` elements numbered 100, 101, ...
void Fill(QORNIdentifiers& list) {
  // A count of 0 or below makes the loop end at once, so unsized lists can be passed too.
  for (int32_t index = 0; index < list.GetCount(); ++index) {
    list.Set(index, Numbered(100 + static_cast<uint64_t>(index)));
  }
}

TEST(QORNIdentifier, DefaultPointsBothTextsAtOneSharedUnspecified) {
  QORNIdentifier first;
  QORNIdentifier second;

  EXPECT_EQ(0u, first._id);
  ASSERT_NE(nullptr, first._type);
  EXPECT_STREQ("Unspecified", first._type);
  EXPECT_EQ(first._type, first._representation);
  EXPECT_EQ(first._type, second._type);
  // List elements start out as the same default.
  ExpectSame(first, QORNIdentifiers(1).Get(0));
}

TEST(QORNIdentifier, StoresItsArgumentsUnchangedNullTextsIncluded) {
  QORNIdentifier identifier(std::numeric_limits<uint64_t>::max(), kType,
                            kRepresentation);
  EXPECT_EQ(std::numeric_limits<uint64_t>::max(), identifier._id);
  EXPECT_EQ(kType, identifier._type);
  EXPECT_EQ(kRepresentation, identifier._representation);

  // Null is kept as null and not replaced by the shared "Unspecified" text.
  QORNIdentifier untyped(5, nullptr, nullptr);
  EXPECT_EQ(nullptr, untyped._type);
  EXPECT_EQ(nullptr, untyped._representation);
  QORNIdentifier copy(untyped);
  ExpectSame(untyped, copy);
}

TEST(QORNIdentifier, CopiesShareTheTextAddressesOfTheirSource) {
  // A writable array instead of a literal, so that the text can be altered after the copies are
  // made.
  char type[] = "Solid";
  QORNIdentifier source(7, type, kRepresentation);

  QORNIdentifier constructed(source);
  QORNIdentifier assigned(1, kOtherType, kOtherRepresentation);
  const QORNIdentifier& result = (assigned = source);

  ExpectSame(source, constructed);
  ExpectSame(source, assigned);
  EXPECT_EQ(&assigned, &result);
  // Borrowed, not copied: a change to the text shows through every copy.
  type[0] = 's';
  EXPECT_STREQ("solid", assigned._type);
}

TEST(QORNIdentifier, SelfAssignmentChangesNothing) {
  QORNIdentifier identifier(9, kType, kRepresentation);
  // Assigning through a reference avoids the warning some compilers give for a plain
  // self-assignment, while source and target remain the same object.
  const QORNIdentifier& alias = identifier;
  identifier = alias;
  ExpectSame(QORNIdentifier(9, kType, kRepresentation), identifier);
}

// Every list shape against every index that matters.
TEST(QORNIdentifiers, IgnoresIndicesOutOfRangeForEveryCount) {
  // When sized is false the default constructor is used, and count is then the value GetCount must
  // report, here -1.
  struct Case {
    const char* label;
    bool sized;
    int32_t count;
  };
  const Case cases[] = {
      {"never sized", false, -1},
      {"negative", true, -5},
      {"empty", true, 0},
      {"three", true, 3},
  };
  // For the list of three, 2 is the last index held and 3 the first beyond it. The two extreme
  // values would expose index arithmetic that overflows.
  const int32_t indices[] = {
      std::numeric_limits<int32_t>::min(), -1, 0, 1, 2, 3, 4,
      std::numeric_limits<int32_t>::max()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::unique_ptr<QORNIdentifiers> list(c.sized ? new QORNIdentifiers(c.count)
                                                  : new QORNIdentifiers());
    EXPECT_EQ(c.count, list->GetCount());
    // GetCount reports a negative count as given, but such a list holds nothing: -5 gives 0 held
    // elements.
    const int32_t held = c.count > 0 ? c.count : 0;

    for (int32_t index : indices) ExpectDefault(list->Get(index));

    // Set everywhere: only the indices in range take the identifier.
    QORNIdentifier marked = Numbered(55);
    // The writes finish before the first read, so an ignored write that changed the count or made
    // another index readable would show.
    for (int32_t index : indices) list->Set(index, marked);
    for (int32_t index : indices) {
      SCOPED_TRACE(index);
      if (index >= 0 && index < held) {
        ExpectSame(marked, list->Get(index));
      } else {
        ExpectDefault(list->Get(index));
      }
    }
    EXPECT_EQ(c.count, list->GetCount());
  }
}

TEST(QORNIdentifiers, SetLeavesItsArgumentAndTakesConstantIdentifiers) {
  QORNIdentifiers list(2);
  QORNIdentifier modifiable = Numbered(1);
  const QORNIdentifier constant = Numbered(2);

  list.Set(0, modifiable);
  list.Set(1, constant);

  ExpectSame(Numbered(1), modifiable);
  ExpectSame(Numbered(1), list.Get(0));
  ExpectSame(Numbered(2), list.Get(1));
}

TEST(QORNIdentifiers, SetCountDiscardsEveryElement) {
  // The repeated count 3 matters: setting the size a list already has still discards its elements.
  for (int32_t count : {3, 2, 5, 0, -1, -4}) {
    SCOPED_TRACE(count);
    QORNIdentifiers list(3);
    Fill(list);

    list.SetCount(count);

    EXPECT_EQ(count, list.GetCount());
    // Index 5 lies one past the largest count tried, so both ends of each list are covered.
    for (int32_t index = -1; index <= 5; ++index)
      ExpectDefault(list.Get(index));
  }
}

TEST(QORNIdentifiers, InitializeFromCopiesElementsAndStaysIndependent) {
  QORNIdentifiers source(2);
  source.Set(0, QORNIdentifier(1, kType, kRepresentation));
  source.Set(1, QORNIdentifier(2, kOtherType, kOtherRepresentation));
  QORNIdentifiers copy(4);
  // The target starts with elements 100 to 103, so a leftover 102 at index 2 would fail the
  // default check after the copy.
  Fill(copy);

  copy.InitializeFrom(source);

  ASSERT_EQ(2, copy.GetCount());
  ExpectSame(source.Get(0), copy.Get(0));
  ExpectSame(source.Get(1), copy.Get(1));
  ExpectDefault(copy.Get(2));

  // One write goes to each side, at different indices, so shared storage would be noticed in
  // either direction.
  copy.Set(0, Numbered(70));
  source.Set(1, Numbered(80));
  EXPECT_EQ(1u, source.Get(0)._id);
  EXPECT_EQ(2u, copy.Get(1)._id);
}

TEST(QORNIdentifiers, AssignmentCopiesLikeInitializeFrom) {
  QORNIdentifiers source(3);
  Fill(source);
  QORNIdentifiers target(5);

  QORNIdentifiers& result = (target = source);

  EXPECT_EQ(&target, &result);
  ASSERT_EQ(3, target.GetCount());
  for (int32_t index = 0; index < 3; ++index) {
    ExpectSame(source.Get(index), target.Get(index));
  }
  ExpectDefault(target.Get(3));
  target.Set(2, Numbered(1));
  // Fill gave index 2 the number 100 + 2, and the write to the target must not have reached it.
  EXPECT_EQ(102u, source.Get(2)._id);
}

TEST(QORNIdentifiers, CopyingAnUnsizedOrNegativeListHoldsNothing) {
  for (int32_t count : {-1, -5}) {
    SCOPED_TRACE(count);
    QORNIdentifiers unsized(count);
    QORNIdentifiers initialized(3);
    Fill(initialized);
    QORNIdentifiers assigned(3);
    Fill(assigned);

    initialized.InitializeFrom(unsized);
    assigned = unsized;

    EXPECT_EQ(count, initialized.GetCount());
    EXPECT_EQ(count, assigned.GetCount());
    ExpectDefault(initialized.Get(0));
    ExpectDefault(assigned.Get(0));
  }
  // Here -1 comes from the default constructor and not from a count passed in, and it is carried
  // over in the same way.
  QORNIdentifiers neverSized;
  QORNIdentifiers copy(2);
  copy.InitializeFrom(neverSized);
  EXPECT_EQ(-1, copy.GetCount());
}

TEST(QORNIdentifiers, GivenItselfKeepsCountAndElements) {
  QORNIdentifiers list(3);
  Fill(list);
  const QORNIdentifiers& alias = list;

  // An implementation that dropped its own elements before reading the argument would lose them
  // here, as both are one object.
  list.InitializeFrom(alias);
  QORNIdentifiers& result = (list = alias);

  EXPECT_EQ(&list, &result);
  ASSERT_EQ(3, list.GetCount());
  for (int32_t index = 0; index < 3; ++index) {
    // Expected values are spelled out because comparing list with alias would compare the object
    // with itself.
    EXPECT_EQ(100u + static_cast<uint64_t>(index), list.Get(index)._id);
    EXPECT_EQ(kType, list.Get(index)._type);
  }
}

TEST(QORNIdentifiers, GetReturnsACopy) {
  QORNIdentifiers list(1);
  list.Set(0, Numbered(4));

  QORNIdentifier copy = list.Get(0);
  // Changes to the returned value must stay out of the list, so Set is needed to store them.
  copy._id = 99;
  copy._type = kOtherType;

  ExpectSame(Numbered(4), list.Get(0));
}

}  // namespace
