// QORNEvent::GetLevel(name, default) against a table of the eight names.
//
// Input: four bytes of default level (any 32-bit value), then the name. The
// name is handed over as a C string, so it ends at its first NUL; a copy with
// exactly one terminator lets the address sanitizer catch a read past it.
#include <QORMCommon/Event.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Named {
  const char* name;
  QORMEventLevel level;
};

constexpr Named kLevels[] = {
    {"ALL", QORM_LEVEL_ALL},     {"DEBUG", QORM_LEVEL_DEBUG},
    {"TEST", QORM_LEVEL_TEST},   {"VERBOSE", QORM_LEVEL_VERBOSE},
    {"INFO", QORM_LEVEL_INFO},   {"ERROR", QORM_LEVEL_ERROR},
    {"ABORT", QORM_LEVEL_ABORT}, {"NONE", QORM_LEVEL_NONE},
};

QORMEventLevel Expected(const std::string& text, QORMEventLevel defaultLevel) {
  for (const Named& named : kLevels) {
    if (text == named.name) return named.level;
  }
  return defaultLevel;
}

// Aborts, naming the line of the check that failed, so libFuzzer keeps the
// input.
void Fail(int line) {
  std::fprintf(stderr, "%s:%d: model check failed\n", __FILE__, line);
  std::abort();
}
#define CHECK(condition) ((condition) ? (void)0 : Fail(__LINE__))

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t bits = 0;
  std::memcpy(&bits, data, 4);
  const auto defaultLevel =
      static_cast<QORMEventLevel>(static_cast<int32_t>(bits));

  // Up to the first NUL, as GetLevel sees it.
  const char* begin = reinterpret_cast<const char*>(data + 4);
  const std::string text(begin, strnlen(begin, size - 4));
  char* name = new char[text.size() + 1];
  std::memcpy(name, text.c_str(), text.size() + 1);
  CHECK(QORNEvent::GetLevel(name, defaultLevel) ==
        Expected(text, defaultLevel));
  delete[] name;

  CHECK(QORNEvent::GetLevel(nullptr, defaultLevel) == defaultLevel);
  return 0;
}
