# The one list of warnings: the library, its tests, examples, benchmarks and
# fuzzers build with it (through the qorm_warnings target), and the check that
# compiles each public header alone (test/headers/CheckHeaders.cmake, a script)
# includes this file too. GCC and Clang spelling; MSVC builds with /W4.
#
# -Wundef: a public header that tests an undefined macro in #if would read it
# as 0 in every user's build without a word.
set(QORM_WARNING_FLAGS
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wconversion -Wsign-conversion -Wundef)
