# Cross build for 64-bit Windows with MinGW-w64, tests run under Wine.
#
# The -posix compilers are used because GoogleTest needs std::mutex and
# std::thread, which the -win32 thread model of MinGW-w64 lacks. The test
# executables link the shared MinGW runtime (libstdc++-6.dll, libgcc_s_seh-1.dll,
# libwinpthread-1.dll), so that an exception thrown by a listener in a test
# unwinds through QORMCommon.dll to the firer with one runtime on both sides.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QORM_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QORM_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QORM_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QORM_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QORM_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test executables and anything else run at build or test time go through
# Wine. Debian's wine launcher picks the 64-bit loader for a 64-bit image.
find_program(QORM_WINE_EXECUTABLE NAMES wine wine64
  PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(QORM_WINE_EXECUTABLE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QORM_WINE_EXECUTABLE})
endif()
