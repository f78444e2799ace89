/// \file
/// Entity identifiers: QORNIdentifier names one entity, QORNIdentifiers is an
/// owned, counted array of them.
///
/// Ownership: an identifier borrows its two texts. It never copies, frees or
/// reads them, and every copy points at the same characters, so whoever
/// supplies a text keeps it alive and unchanged while any identifier pointing
/// at it may be read. A string literal lives as long as the program or
/// library it is part of: for the host's own literals that is the whole run,
/// but the literals of a module loaded at run time (dlopen) are gone once it
/// is unloaded, so a host that keeps a copied identifier, or a list holding
/// one, past dlclose copies the texts first (docs/modules.md). A list owns
/// its array and never shares it; its elements borrow their texts like any
/// identifier.
///
/// A list that was never sized, or was sized with a negative count, holds no
/// elements and reports that count (-1 by default). Get and Set ignore indices
/// outside 0..GetCount()-1.
///
/// Thread safety: none. Identifiers and lists are plain values.
#ifndef QORMCOMMON_IDENTIFIERS_H_
#define QORMCOMMON_IDENTIFIERS_H_

#include <cstdint>

#include "QORMCommon/Export.h"

/// The identifier of one entity: a number, a type and a representation. What
/// they mean, by the translators' convention (nothing is checked):
///  - `_id`: the entity's number in its model.
///  - `_type`: the name of its kind ("Part").
///  - `_representation`: its second descriptive text beside the type, which
///    the translator chooses: its name in the source model, say ("frame"
///    for a "Part").
class QORMCOMMON_API QORNIdentifier {
 public:
  /// Number 0; both texts point at one shared constant "Unspecified".
  QORNIdentifier();

  /// Stores the three arguments unchanged, null texts included: `id` is the
  /// entity's number, `type` the name of its kind ("Part"), `representation`
  /// its second descriptive text, which the translator chooses (its name in
  /// the model it comes from, "frame", say).
  QORNIdentifier(uint64_t id, const char* type, const char* representation);

  /// Copies the number and both text pointers.
  QORNIdentifier(const QORNIdentifier& identifier);

  /// Copies the number and both text pointers; self-assignment changes nothing.
  const QORNIdentifier& operator=(const QORNIdentifier& identifier);

  /// Frees nothing: the texts are borrowed.
  virtual ~QORNIdentifier();

  const char* _type;            ///< The entity's type; borrowed.
  const char* _representation;  ///< The entity's representation; borrowed.
  uint64_t _id;                 ///< The entity's number.
};

/// An owned, counted array of identifiers.
class QORMCOMMON_API QORNIdentifiers {
 public:
  /// A list that was never sized: count -1, no elements.
  QORNIdentifiers();

  /// A list of `count` default identifiers; a negative count holds nothing.
  /// Throws std::bad_alloc if the array cannot be allocated.
  explicit QORNIdentifiers(int32_t count);

  virtual ~QORNIdentifiers();

  /// Same as InitializeFrom(identifiers).
  QORNIdentifiers& operator=(const QORNIdentifiers& identifiers);

  /// The number of elements, or the negative count the list was sized with.
  int32_t GetCount() noexcept;

  /// The same for a constant list.
  int32_t GetCount() const noexcept {
    return const_cast<QORNIdentifiers*>(this)->GetCount();
  }

  /// A copy of element `index`, or a default identifier when `index` is out of
  /// range. Changing the copy does not change the list.
  QORNIdentifier Get(int32_t index);

  /// The same for a constant list.
  QORNIdentifier Get(int32_t index) const {
    return const_cast<QORNIdentifiers*>(this)->Get(index);
  }

  /// Assigns `identifier` to element `index`; out of range, does nothing.
  ///@{
  void Set(int32_t index, QORNIdentifier& identifier);
  void Set(int32_t index, const QORNIdentifier& identifier);
  ///@}

  /// Discards every element and holds `count` default identifiers instead.
  /// If the new array cannot be allocated, std::bad_alloc is thrown and the
  /// list keeps its old count and elements.
  void SetCount(int32_t count);

  /// Makes this list an element-by-element copy of `identifiers` (count -1
  /// included). Given this very list, changes nothing. If the new array cannot
  /// be allocated, std::bad_alloc is thrown and the list is unchanged.
  void InitializeFrom(const QORNIdentifiers& identifiers);

 private:
  QORNIdentifiers(const QORNIdentifiers&) = delete;

  int32_t _count;
  QORNIdentifier* _identifiers;
};

#endif  // QORMCOMMON_IDENTIFIERS_H_
