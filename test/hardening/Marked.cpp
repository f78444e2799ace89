// The code of the libraries that show how this toolchain marks a library for
// shadow stacks (see CMakeLists.txt): one function, built with the
// directory's hardening flags.
#if defined(_WIN32)
#define QORM_FIXTURE_API __declspec(dllexport)
#else
#define QORM_FIXTURE_API __attribute__((visibility("default")))
#endif

QORM_FIXTURE_API int qorm_marked_twice(int value) { return 2 * value; }
