// Sequences of QORNIdentifiers operations against a std::vector model.
//
// Three lists and a pool of identifiers; each operation is decoded from a few
// input bytes. After every operation the touched lists are compared with
// their models element by element: number and both text pointers, which an
// identifier borrows and must never change.
#include <QORMCommon/Identifiers.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Aborts, naming the line of the check that failed, so libFuzzer keeps the
// input.
void Fail(int line) {
  std::fprintf(stderr, "%s:%d: model check failed\n", __FILE__, line);
  std::abort();
}
#define CHECK(condition) ((condition) ? (void)0 : Fail(__LINE__))

// One list's model: the count it reports and its elements (none when the
// count is not positive).
struct Model {
  int32_t count = -1;
  std::vector<QORNIdentifier> elements;
};

// The texts identifiers point at; their addresses are what is compared.
const char* const kTexts[] = {"Part", "Assembly", "rep-1", "", "Unspecified"};

class Input {
 public:
  Input(const uint8_t* data, size_t size) : _data(data), _size(size) {}
  bool Empty() const { return _pos >= _size; }
  uint8_t Byte() { return _pos < _size ? _data[_pos++] : 0; }

 private:
  const uint8_t* _data;
  size_t _size;
  size_t _pos = 0;
};

bool Same(const QORNIdentifier& a, const QORNIdentifier& b) {
  return a._id == b._id && a._type == b._type &&
         a._representation == b._representation;
}

bool IsDefault(const QORNIdentifier& identifier) {
  return identifier._id == 0 && identifier._type != nullptr &&
         std::strcmp(identifier._type, "Unspecified") == 0 &&
         identifier._representation == identifier._type;
}

void Resize(Model& model, int32_t count) {
  model.count = count;
  model.elements.assign(count > 0 ? static_cast<size_t>(count) : 0,
                        QORNIdentifier());
}

void Compare(QORNIdentifiers& list, const Model& model) {
  CHECK(list.GetCount() == model.count);
  for (int32_t i = -2; i < model.count + 2 || i < 2; ++i) {
    const QORNIdentifier got = list.Get(i);
    if (i >= 0 && i < model.count) {
      CHECK(Same(got, model.elements[static_cast<size_t>(i)]));
    } else {
      CHECK(IsDefault(got));
    }
  }
}

// A count around the interesting range: negative, zero, small.
int32_t Count(Input& in) { return static_cast<int32_t>(in.Byte() % 24) - 4; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  constexpr int kLists = 3;
  std::unique_ptr<QORNIdentifiers> lists[kLists];
  Model models[kLists];
  for (auto& list : lists) list = std::make_unique<QORNIdentifiers>();

  for (int step = 0; step < 64 && !in.Empty(); ++step) {
    const uint8_t op = in.Byte();
    const int a = in.Byte() % kLists;
    const int b = in.Byte() % kLists;
    switch (op % 7) {
      case 0: {  // a new list of a given count
        const int32_t count = Count(in);
        lists[a] = std::make_unique<QORNIdentifiers>(count);
        Resize(models[a], count);
        break;
      }
      case 1: {
        const int32_t count = Count(in);
        lists[a]->SetCount(count);
        Resize(models[a], count);
        break;
      }
      case 2: {  // Set, in range or not, through either overload
        const int32_t index = static_cast<int32_t>(in.Byte() % 24) - 4;
        QORNIdentifier identifier(in.Byte(), kTexts[in.Byte() % 5],
                                  kTexts[in.Byte() % 5]);
        if (op & 0x80) {
          lists[a]->Set(index, identifier);
        } else {
          lists[a]->Set(index, static_cast<const QORNIdentifier&>(identifier));
        }
        if (index >= 0 && index < models[a].count) {
          models[a].elements[static_cast<size_t>(index)] = identifier;
        }
        break;
      }
      case 3:
        lists[a]->InitializeFrom(*lists[b]);
        models[a] = models[b];
        break;
      case 4:
        *lists[a] = *lists[b];
        models[a] = models[b];
        break;
      case 5: {  // a copy out of the list changes nothing in it
        QORNIdentifier copy =
            lists[a]->Get(static_cast<int32_t>(in.Byte() % 8));
        copy._id = 99;
        copy._type = kTexts[0];
        break;
      }
      default:  // a fresh, never-sized list
        lists[a] = std::make_unique<QORNIdentifiers>();
        models[a] = Model();
        break;
    }
    Compare(*lists[a], models[a]);
    Compare(*lists[b], models[b]);
  }
  return 0;
}
