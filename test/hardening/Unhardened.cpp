// A library built without the hardening flags, for the test that shows each
// check of check_hardening.sh sees a missing flag. Its code is what those
// flags act on: an array on the stack and copies whose sizes the compiler
// knows, which the stack protector guards and _FORTIFY_SOURCE checks.
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#define QORM_FIXTURE_API __declspec(dllexport)
#else
#define QORM_FIXTURE_API __attribute__((visibility("default")))
#endif

QORM_FIXTURE_API int qorm_unhardened_print(const char* text, std::size_t size) {
  char copy[64];
  if (size >= sizeof copy) {
    return -1;
  }
  std::memcpy(copy, text, size);
  copy[size] = '\0';
  return std::printf("%s\n", copy);
}
