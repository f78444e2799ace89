// Prints the layout of every exported class as the target's compiler sees
// it: size, alignment, the offset of each data member the class declares,
// and the virtual-table slot of each virtual operation it declares or
// overrides. CompareLayout.cmake compares the output with the table kept for
// the target in test/abi/layout/.
//
// Offsets and slots are read from pointers to members, whose representation
// the Itanium C++ ABI fixes (GCC and Clang on Linux, MinGW-w64): a data
// member pointer holds the member's offset; a pointer to a virtual function
// holds its slot's byte offset in the virtual table, plus one (generic), or
// with the virtual flag in the adjustment word instead (32- and 64-bit ARM).
// A virtual destructor takes two slots (complete and deleting); they are
// found as the slots in which the virtual tables of a class and of a subclass
// that adds nothing but its own destructor differ. Private members are named
// through an explicit instantiation, where access is not checked; protected
// ones through a derived class.
#include <QORMCommon/QORMCommon.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(_MSC_VER) && !defined(__clang__)
#error "pointer-to-member layout read here is the Itanium C++ ABI's"
#endif

namespace {

// MemberOf(Tag{}) returns the pointer to the member given to Expose.
template <typename Tag, typename Tag::Type Member>
struct Expose {
  friend constexpr typename Tag::Type MemberOf(Tag) { return Member; }
};

#define QORM_PRIVATE(Class, Name, MemberType)       \
  struct Class##_##Name {                           \
    using Type = MemberType Class::*;               \
    friend constexpr Type MemberOf(Class##_##Name); \
  };                                                \
  template struct Expose<Class##_##Name, &Class::Name>

QORM_PRIVATE(QORNEvent, _eventName, char*);
QORM_PRIVATE(QORNEvent, _level, QORMEventLevel);
QORM_PRIVATE(QORNEvent, _stamped, bool);
QORM_PRIVATE(QORNEvent, _time, int64_t);
QORM_PRIVATE(QORNEvent, _clock, int32_t);
QORM_PRIVATE(QORNIdentifiers, _count, int32_t);
QORM_PRIVATE(QORNIdentifiers, _identifiers, QORNIdentifier*);
QORM_PRIVATE(QORNResult, _result, int32_t);
QORM_PRIVATE(QORNTaskEvent, _taskIdentifier, char*);
QORM_PRIVATE(QORNTaskEvent, _taskName, char*);
QORM_PRIVATE(QORNEndTaskEvent, _endTaskResult, QORNResult);
QORM_PRIVATE(QORNEndTaskEvent, _endFlag, bool);
QORM_PRIVATE(QORNConversionStageEvent, _stagePercent, double);
QORM_PRIVATE(QORNConversionStageEvent, _entityType, char*);
QORM_PRIVATE(QORNConversionStageEvent, _entityCount, int32_t);
QORM_PRIVATE(QORNConversionStageEvent, _finished, bool);
QORM_PRIVATE(QORNConversionStageEvent, _leaf, bool);
QORM_PRIVATE(QORNTimingInfo, _process, void*);
QORM_PRIVATE(QORNTimingInfo, _beginProcessTime, double);
QORM_PRIVATE(QORNTimingInfo, _endProcessTime, double);
QORM_PRIVATE(QORNTimingInfo, _beginClock, int32_t);
QORM_PRIVATE(QORNTimingInfo, _endClock, int32_t);
QORM_PRIVATE(QORNTimingInfo, _name, char*);
QORM_PRIVATE(QORNStartTranslateEntityEvent, _entityType, const char*);
QORM_PRIVATE(QORNStartTranslateEntityEvent, _representation, const char*);
QORM_PRIVATE(QORNStartTranslateEntityEvent, _entityNumber, int32_t);
QORM_PRIVATE(QORNEndTranslateEntityEvent, _sourceIdentifier, QORNIdentifier);
QORM_PRIVATE(QORNEndTranslateEntityEvent, _targetIdentifiers, QORNIdentifiers*);
QORM_PRIVATE(QORNEndTranslateEntityEvent, _mappingSuccess, bool);
QORM_PRIVATE(QORNTraceRecorder, _pWriter, qormcommon::internal::TraceWriter*);

#define QORM_MEMBER_OF(Class, Name) MemberOf(Class##_##Name{})

// The protected members of the bus.
struct BusView : QORNEventBus {
  using Node = EventListenerList;
  static constexpr EventListenerList* QORNEventBus::*kFirstNode =
      &BusView::_pFirstNode;
};

template <typename Class, typename Member>
long long Offset(Member Class::*member) {
  static_assert(sizeof member == sizeof(std::ptrdiff_t),
                "not the Itanium data member pointer");
  std::ptrdiff_t offset = 0;
  std::memcpy(&offset, &member, sizeof offset);
  return static_cast<long long>(offset);
}

// The slot index, or -1 when the function is not virtual.
template <typename Function>
long long Slot(Function function) {
  struct Representation {
    std::uintptr_t pointer;
    std::ptrdiff_t adjustment;
  } bits;
  static_assert(sizeof function == sizeof bits,
                "not the Itanium member function pointer");
  std::memcpy(&bits, &function, sizeof bits);
#if defined(__aarch64__) || defined(__arm__)
  if ((bits.adjustment & 1) == 0) return -1;
  const std::uintptr_t byteOffset = bits.pointer;
#else
  if ((bits.pointer & 1) == 0) return -1;
  const std::uintptr_t byteOffset = bits.pointer - 1;
#endif
  return static_cast<long long>(byteOffset / sizeof(void*));
}

// The object's virtual table: the address its first slot is at.
const void* const* VirtualTable(const void* object) {
  const void* const* table = nullptr;
  std::memcpy(&table, object, sizeof table);
  return table;
}

// Prints the slots, among the first `slots`, that hold the destructor of
// Concrete (a concrete class of the library's, or a minimal subclass of an
// abstract one).
template <typename Concrete>
void PrintDestructorSlots(int slots) {
  struct Again : Concrete {
    ~Again() override {}
  };
  const Concrete first;
  const Again second;
  const void* const* a = VirtualTable(&first);
  const void* const* b = VirtualTable(&second);
  std::printf("  destructor");
  for (int slot = 0; slot < slots; ++slot) {
    if (a[slot] != b[slot]) std::printf(" %d", slot);
  }
  std::printf("\n");
}

struct SomeEvent : QORNEvent {
  QORNEvent* Clone() const override { return nullptr; }
};
struct SomeListener : QORNEventListener {
  void HandleEvent(QORNEvent&) override {}
};
struct SomeBus : QORNEventBus {};
struct SomeIndexedBus : QORNIndexedEventBus {};
struct SomeRecorder : QORNTraceRecorder {
  SomeRecorder() : QORNTraceRecorder(nullptr) {}
};

const char* Target() {
#if defined(__x86_64__) && defined(_WIN32)
  return "x86_64-windows";
#elif defined(__x86_64__) && defined(__linux__)
  return "x86_64-linux";
#elif defined(__i386__) && defined(__linux__)
  return "i686-linux";
#elif defined(__aarch64__) && defined(__linux__)
  return "aarch64-linux";
#elif defined(__s390x__) && defined(__linux__)
  return "s390x-linux";
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__) && defined(__linux__)
  return "ppc64le-linux";
#elif defined(__riscv) && __riscv_xlen == 64 && defined(__linux__)
  return "riscv64-linux";
#else
  return "unknown";
#endif
}

template <typename Class>
void PrintClass(const char* name) {
  std::printf("class %s size %zu align %zu\n", name, sizeof(Class),
              alignof(Class));
}

#define QORM_CLASS(Class) PrintClass<Class>(#Class)
#define QORM_FIELD(Name, member) \
  std::printf("  member %s %lld\n", Name, Offset(member))
#define QORM_OWN(Class, Name) QORM_FIELD(#Name, &Class::Name)
#define QORM_HIDDEN(Class, Name) QORM_FIELD(#Name, QORM_MEMBER_OF(Class, Name))
#define QORM_VIRTUAL(Name, function) \
  std::printf("  virtual %s %lld\n", Name, Slot(function))

}  // namespace

int main() {
  std::printf(
      "target %s pointer %zu long %zu align(int64_t) %zu align(double) %zu\n",
      Target(), sizeof(void*), sizeof(long), alignof(int64_t), alignof(double));

  QORM_CLASS(QORNEvent);
  QORM_HIDDEN(QORNEvent, _eventName);
  QORM_HIDDEN(QORNEvent, _level);
  QORM_HIDDEN(QORNEvent, _stamped);
  QORM_HIDDEN(QORNEvent, _time);
  QORM_HIDDEN(QORNEvent, _clock);
  QORM_VIRTUAL("GetFormattedDescription", &QORNEvent::GetFormattedDescription);
  QORM_VIRTUAL("IsTimed", &QORNEvent::IsTimed);
  QORM_VIRTUAL("Clone", &QORNEvent::Clone);
  PrintDestructorSlots<SomeEvent>(5);

  QORM_CLASS(QORNEventListener);
  QORM_VIRTUAL("HandleEvent", &QORNEventListener::HandleEvent);
  PrintDestructorSlots<SomeListener>(3);

  QORM_CLASS(QORNEventBus);
  QORM_FIELD("_pFirstNode", BusView::kFirstNode);
  QORM_VIRTUAL("Send", &QORNEventBus::Send);
  QORM_VIRTUAL("AddListener", &QORNEventBus::AddListener);
  QORM_VIRTUAL("RemoveListener", &QORNEventBus::RemoveListener);
  PrintDestructorSlots<SomeBus>(5);

  PrintClass<BusView::Node>("QORNEventBus::EventListenerList");
  QORM_OWN(BusView::Node, listener);
  QORM_OWN(BusView::Node, next);

  QORM_CLASS(QORNIdentifier);
  QORM_OWN(QORNIdentifier, _type);
  QORM_OWN(QORNIdentifier, _representation);
  QORM_OWN(QORNIdentifier, _id);
  PrintDestructorSlots<QORNIdentifier>(2);

  QORM_CLASS(QORNIdentifiers);
  QORM_HIDDEN(QORNIdentifiers, _count);
  QORM_HIDDEN(QORNIdentifiers, _identifiers);
  PrintDestructorSlots<QORNIdentifiers>(2);

  QORM_CLASS(QORNResult);
  QORM_HIDDEN(QORNResult, _result);

  using TaskIdentifierOf = uint32_t (QORNTaskEvent::*)(char*&);
  QORM_CLASS(QORNTaskEvent);
  QORM_HIDDEN(QORNTaskEvent, _taskIdentifier);
  QORM_HIDDEN(QORNTaskEvent, _taskName);
  QORM_VIRTUAL("IsTimed", &QORNTaskEvent::IsTimed);
  QORM_VIRTUAL("GetTaskIdentifier", static_cast<TaskIdentifierOf>(
                                        &QORNTaskEvent::GetTaskIdentifier));
  QORM_VIRTUAL("GetKind", &QORNTaskEvent::GetKind);

  QORM_CLASS(QORNStartTaskEvent);
  QORM_VIRTUAL("Clone", &QORNStartTaskEvent::Clone);
  QORM_VIRTUAL("GetKind", &QORNStartTaskEvent::GetKind);

  QORM_CLASS(QORNEndTaskEvent);
  QORM_HIDDEN(QORNEndTaskEvent, _endTaskResult);
  QORM_HIDDEN(QORNEndTaskEvent, _endFlag);
  QORM_VIRTUAL("Clone", &QORNEndTaskEvent::Clone);
  QORM_VIRTUAL("GetKind", &QORNEndTaskEvent::GetKind);

  QORM_CLASS(QORNConversionStageEvent);
  QORM_HIDDEN(QORNConversionStageEvent, _stagePercent);
  QORM_HIDDEN(QORNConversionStageEvent, _entityType);
  QORM_HIDDEN(QORNConversionStageEvent, _entityCount);
  QORM_HIDDEN(QORNConversionStageEvent, _finished);
  QORM_HIDDEN(QORNConversionStageEvent, _leaf);
  QORM_VIRTUAL("Clone", &QORNConversionStageEvent::Clone);

  QORM_CLASS(QORNTimingInfo);
  QORM_HIDDEN(QORNTimingInfo, _process);
  QORM_HIDDEN(QORNTimingInfo, _beginProcessTime);
  QORM_HIDDEN(QORNTimingInfo, _endProcessTime);
  QORM_HIDDEN(QORNTimingInfo, _beginClock);
  QORM_HIDDEN(QORNTimingInfo, _endClock);
  QORM_HIDDEN(QORNTimingInfo, _name);

  QORM_CLASS(QORNStartTranslateEntityEvent);
  QORM_HIDDEN(QORNStartTranslateEntityEvent, _entityType);
  QORM_HIDDEN(QORNStartTranslateEntityEvent, _representation);
  QORM_HIDDEN(QORNStartTranslateEntityEvent, _entityNumber);
  QORM_VIRTUAL("Clone", &QORNStartTranslateEntityEvent::Clone);

  QORM_CLASS(QORNEndTranslateEntityEvent);
  QORM_HIDDEN(QORNEndTranslateEntityEvent, _sourceIdentifier);
  QORM_HIDDEN(QORNEndTranslateEntityEvent, _targetIdentifiers);
  QORM_HIDDEN(QORNEndTranslateEntityEvent, _mappingSuccess);
  QORM_VIRTUAL("Clone", &QORNEndTranslateEntityEvent::Clone);
  QORM_VIRTUAL("GetTranslationMapping",
               &QORNEndTranslateEntityEvent::GetTranslationMapping);

  QORM_CLASS(QORNIndexedEventBus);
  PrintDestructorSlots<SomeIndexedBus>(5);

  QORM_CLASS(QORNTraceRecorder);
  QORM_HIDDEN(QORNTraceRecorder, _pWriter);
  QORM_VIRTUAL("HandleEvent", &QORNTraceRecorder::HandleEvent);
  PrintDestructorSlots<SomeRecorder>(3);
  return 0;
}
