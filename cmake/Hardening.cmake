# Hardening and reproducibility flags of everything built in this project:
# the library, its tests, the demo, the benchmarks (whose relinked copies of
# the library must match the installed one) and the fuzzers. Included from the
# top-level CMakeLists.txt before any target, so the directory-wide options
# reach every target below it and none of a parent project's.
#
# QORM_HARDENING (default ON), with GCC or Clang:
#   -D_FORTIFY_SOURCE=3 in optimised builds: checked copies and reads where
#                       the sizes are known; 2 where the C library offers no 3
#                       (MinGW-w64's headers stop at 2); none in Debug builds,
#                       where the checks need the optimiser, nor with
#                       AddressSanitizer, whose own checks would miss the
#                       fortified calls
#   -fstack-protector-strong   canaries in frames with arrays or escaping locals
#   -fstack-clash-protection   ELF targets: large frames probed page by page
#                       (Windows targets always probe them, with ___chkstk_ms)
#   -fcf-protection=full       x86 Linux (x86-64 and i686): endbr64/endbr32 at
#                       indirect-branch targets, and each object file marked
#                       for IBT and shadow stacks (SHSTK) in its
#                       .note.gnu.property
#   -mbranch-protection=standard  AArch64: return-address signing (PAC) and
#                       BTI landing pads, each object file marked for both
#   -z relro -z now     ELF: the relocated data and the whole GOT read-only
#                       after loading (full RELRO, no lazy binding)
#   -z noexecstack      ELF: a non-executable stack
#   --dynamicbase --nxcompat --high-entropy-va   the Windows DLL: relocatable
#                       anywhere, DEP, 64-bit ASLR
#
# What is marked: the linker keeps a property in the library only when every
# input has it, the C library's start files (crti.o, crtn.o) included. On
# Debian 12 (GCC 12 or Clang, binutils 2.40, glibc 2.36) they lack the notes,
# so libQORMCommon.so carries the instructions but no IBT/SHSTK (x86) and no
# BTI/PAC (AArch64) property: the loader will not enforce shadow stacks or
# landing pads for it. With a toolchain whose start files carry the notes the
# library is marked as well. The hardening check (test/hardening) verifies
# the note where the toolchain can make it and reports "not marked on this
# toolchain" otherwise.
#
# On Windows the stack protector and the fortified calls come from GCC's
# libssp, so the DLL and the test executables need libssp-0.dll beside the
# other MinGW runtime DLLs.
#
# Always, where the compiler knows it: -ffile-prefix-map of the source and the
# binary directory to ".", so that no folder of the build machine lands in a
# binary (debug information, __FILE__) and two builds of one commit in two
# folders give the same bytes.
#
# Sets, for the check of the built library (test/hardening):
#   QORM_HARDENING_FORTIFY_LEVEL     0, 2 or 3
#   QORM_HARDENING_COMPILE_FLAGS     the code-generation flags in use
#   QORM_HARDENING_CF_PROTECTION     ON where endbr instructions are expected

option(QORM_HARDENING
  "Build with stack protector, fortified calls, full RELRO and the other hardening flags" ON)

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)

set(QORM_HARDENING_FORTIFY_LEVEL 0)
set(QORM_HARDENING_COMPILE_FLAGS)
set(QORM_HARDENING_CF_PROTECTION OFF)

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  # GCC applies the last matching map and Clang the longest, so the binary
  # directory, which may lie inside the source directory, goes second.
  check_cxx_compiler_flag(-ffile-prefix-map=a=b qorm_has_file_prefix_map)
  if(qorm_has_file_prefix_map)
    add_compile_options(
      -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
      -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
  endif()
endif()

if(QORM_HARDENING AND NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  message(STATUS "Hardening: no flags known for ${CMAKE_CXX_COMPILER_ID}")
elseif(QORM_HARDENING)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
    set(qorm_x86 ON)
  else()
    set(qorm_x86 OFF)
  endif()
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
    set(qorm_aarch64 ON)
  else()
    set(qorm_aarch64 OFF)
  endif()

  # The highest level the C library's headers honour: glibc says so in
  # __USE_FORTIFY_LEVEL, MinGW-w64 in __MINGW_FORTIFY_LEVEL.
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=([a-z,]*,)?(address|fuzzer)")
    message(STATUS "Hardening: no _FORTIFY_SOURCE with AddressSanitizer")
  else()
    foreach(level 3 2)
      set(CMAKE_REQUIRED_FLAGS "-O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=${level}")
      set(CMAKE_REQUIRED_QUIET ON)
      check_cxx_source_compiles("
        #include <cstring>
        #if defined(__USE_FORTIFY_LEVEL)
        #  define QORM_LEVEL __USE_FORTIFY_LEVEL
        #elif defined(__MINGW_FORTIFY_LEVEL)
        #  define QORM_LEVEL __MINGW_FORTIFY_LEVEL
        #else
        #  define QORM_LEVEL 0
        #endif
        #if QORM_LEVEL < ${level}
        #  error level ${level} not supported
        #endif
        int main() { return 0; }" qorm_has_fortify_${level})
      unset(CMAKE_REQUIRED_FLAGS)
      unset(CMAKE_REQUIRED_QUIET)
      if(qorm_has_fortify_${level})
        set(QORM_HARDENING_FORTIFY_LEVEL ${level})
        break()
      endif()
    endforeach()
  endif()
  if(QORM_HARDENING_FORTIFY_LEVEL)
    # -U first: a toolchain that defines a level of its own (as some
    # distributions' compilers do) would otherwise warn of a redefinition.
    set(qorm_optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
    add_compile_options(
      $<${qorm_optimised}:-U_FORTIFY_SOURCE>
      $<${qorm_optimised}:-D_FORTIFY_SOURCE=${QORM_HARDENING_FORTIFY_LEVEL}>)
  endif()

  set(qorm_candidates -fstack-protector-strong)
  if(NOT WIN32)
    list(APPEND qorm_candidates -fstack-clash-protection)
  endif()
  if(qorm_x86 AND NOT WIN32)
    list(APPEND qorm_candidates -fcf-protection=full)
  endif()
  if(qorm_aarch64)
    list(APPEND qorm_candidates -mbranch-protection=standard)
  endif()
  foreach(flag IN LISTS qorm_candidates)
    string(MAKE_C_IDENTIFIER "qorm_has${flag}" qorm_flag_var)
    check_cxx_compiler_flag(${flag} ${qorm_flag_var})
    if(${qorm_flag_var})
      list(APPEND QORM_HARDENING_COMPILE_FLAGS ${flag})
    else()
      message(STATUS "Hardening: ${CMAKE_CXX_COMPILER_ID} lacks ${flag}")
    endif()
  endforeach()
  add_compile_options(${QORM_HARDENING_COMPILE_FLAGS})
  if("-fcf-protection=full" IN_LIST QORM_HARDENING_COMPILE_FLAGS)
    set(QORM_HARDENING_CF_PROTECTION ON)
  endif()

  if(WIN32)
    # The driver links libssp only when it sees the flag at link time.
    add_link_options(-fstack-protector-strong
      LINKER:--dynamicbase LINKER:--nxcompat)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      add_link_options(LINKER:--high-entropy-va)
    endif()
  elseif(NOT APPLE)
    add_link_options(LINKER:-z,relro LINKER:-z,now LINKER:-z,noexecstack)
  endif()

  list(JOIN QORM_HARDENING_COMPILE_FLAGS " " qorm_flags_text)
  if(QORM_HARDENING_FORTIFY_LEVEL)
    string(APPEND qorm_flags_text
      ", _FORTIFY_SOURCE=${QORM_HARDENING_FORTIFY_LEVEL} in optimised builds")
  else()
    string(APPEND qorm_flags_text ", no _FORTIFY_SOURCE")
  endif()
  message(STATUS "Hardening: ${qorm_flags_text}")
endif()
