#include "QORMCommon/Identifiers.h"

namespace {

// The one text that every default identifier points at, in every module.
constexpr const char kUnspecified[] = "Unspecified";

// An array of `count` default identifiers, or null when `count` is not
// positive (a list of 0 elements needs no storage).
QORNIdentifier* NewArray(int32_t count) {
  return count > 0 ? new QORNIdentifier[static_cast<std::size_t>(count)]
                   : nullptr;
}

}  // namespace

// QORNIdentifier -------------------------------------------------------------

QORNIdentifier::QORNIdentifier()
    : _type(kUnspecified), _representation(kUnspecified), _id(0) {}

QORNIdentifier::QORNIdentifier(uint64_t id, const char* type,
                               const char* representation)
    : _type(type), _representation(representation), _id(id) {}

QORNIdentifier::QORNIdentifier(const QORNIdentifier& identifier)
    : _type(identifier._type),
      _representation(identifier._representation),
      _id(identifier._id) {}

const QORNIdentifier& QORNIdentifier::operator=(
    const QORNIdentifier& identifier) {
  if (this != &identifier) {
    _id = identifier._id;
    _type = identifier._type;
    _representation = identifier._representation;
  }
  return *this;
}

QORNIdentifier::~QORNIdentifier() {}

// QORNIdentifiers ------------------------------------------------------------
//
// Every sizing allocates the new array before it releases the old one, so a
// failed allocation leaves the list exactly as it was.

QORNIdentifiers::QORNIdentifiers() : _count(-1), _identifiers(nullptr) {}

QORNIdentifiers::QORNIdentifiers(int32_t count)
    : _count(count), _identifiers(NewArray(count)) {}

QORNIdentifiers::~QORNIdentifiers() {
  delete[] _identifiers;
  _identifiers = nullptr;
}

QORNIdentifiers& QORNIdentifiers::operator=(
    const QORNIdentifiers& identifiers) {
  InitializeFrom(identifiers);
  return *this;
}

int32_t QORNIdentifiers::GetCount() noexcept { return _count; }

QORNIdentifier QORNIdentifiers::Get(int32_t index) {
  QORNIdentifier identifier;
  if (index >= 0 && index < _count) identifier = _identifiers[index];
  return identifier;
}

void QORNIdentifiers::Set(int32_t index, QORNIdentifier& identifier) {
  Set(index, static_cast<const QORNIdentifier&>(identifier));
}

void QORNIdentifiers::Set(int32_t index, const QORNIdentifier& identifier) {
  if (index >= 0 && index < _count) _identifiers[index] = identifier;
}

void QORNIdentifiers::SetCount(int32_t count) {
  QORNIdentifier* fresh = NewArray(count);
  delete[] _identifiers;
  _identifiers = fresh;
  _count = count;
}

void QORNIdentifiers::InitializeFrom(const QORNIdentifiers& identifiers) {
  if (this == &identifiers) return;
  QORNIdentifier* fresh = NewArray(identifiers._count);
  for (int32_t index = 0; index < identifiers._count; ++index) {
    fresh[index] = identifiers._identifiers[index];
  }
  delete[] _identifiers;
  _identifiers = fresh;
  _count = identifiers._count;
}
