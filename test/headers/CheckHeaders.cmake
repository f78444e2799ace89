# Compiles every public header on its own, under each language standard from
# C++11 on, with every warning the library builds with made an error.
#
#   cmake -DCOMPILER=<c++ compiler> -DINCLUDE_DIR=<include dir>
#         [-DGENERATED_INCLUDE_DIR=<include dir of generated headers>]
#         -DWORK_DIR=<scratch dir> -P CheckHeaders.cmake
#
# Each header gets a translation unit that includes it twice and nothing
# else, so a header that leans on another one's includes, or lacks its
# include guard, fails. The umbrella header is one of them. Only the front
# end runs (-fsyntax-only), one compiler process per standard, all at once.
# A COMPILER that does not exist skips the check and says so ("SKIPPED:").
cmake_minimum_required(VERSION 3.25)

foreach(variable COMPILER INCLUDE_DIR WORK_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "CheckHeaders.cmake needs -D${variable}=...")
  endif()
endforeach()

if(NOT COMPILER OR NOT EXISTS "${COMPILER}")
  message("SKIPPED: compiler '${COMPILER}' not found; headers not checked with it")
  return()
endif()

set(flags -fsyntax-only -Wall -Wextra -Wpedantic -Werror -Wshadow
  -Wconversion -Wsign-conversion -Wold-style-cast -Wnon-virtual-dtor
  -Woverloaded-virtual -Wcast-align -Wundef)

file(GLOB headers RELATIVE "${INCLUDE_DIR}" "${INCLUDE_DIR}/QORMCommon/*.h")
set(include_flags -I "${INCLUDE_DIR}")
if(GENERATED_INCLUDE_DIR)
  file(GLOB generated RELATIVE "${GENERATED_INCLUDE_DIR}"
    "${GENERATED_INCLUDE_DIR}/QORMCommon/*.h")
  list(APPEND headers ${generated})
  list(APPEND include_flags -I "${GENERATED_INCLUDE_DIR}")
endif()
list(SORT headers)
if(NOT headers)
  message(FATAL_ERROR "no headers in ${INCLUDE_DIR}/QORMCommon")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(units)
foreach(header IN LISTS headers)
  get_filename_component(stem "${header}" NAME_WE)
  set(unit "${WORK_DIR}/${stem}.cpp")
  file(WRITE "${unit}" "#include \"${header}\"\n#include \"${header}\"\n")
  list(APPEND units "${unit}")
endforeach()

# C++23 was still c++2b to GCC 10 and Clang 16 and earlier.
set(standards c++11 c++14 c++17 c++20)
file(WRITE "${WORK_DIR}/probe.cpp" "")
foreach(candidate c++23 c++2b)
  execute_process(
    COMMAND "${COMPILER}" -std=${candidate} -fsyntax-only "${WORK_DIR}/probe.cpp"
    RESULT_VARIABLE probe OUTPUT_QUIET ERROR_QUIET)
  if(probe EQUAL 0)
    list(APPEND standards ${candidate})
    break()
  endif()
endforeach()
if(NOT standards MATCHES "c\\+\\+2[3b]")
  message(FATAL_ERROR "${COMPILER} takes neither -std=c++23 nor -std=c++2b")
endif()

# One execute_process with several COMMANDs runs them side by side (as a
# pipeline whose streams carry nothing here).
set(commands)
foreach(standard IN LISTS standards)
  list(APPEND commands COMMAND "${COMPILER}" -std=${standard} ${flags}
    ${include_flags} ${units})
endforeach()
execute_process(${commands} RESULTS_VARIABLE results
  OUTPUT_QUIET ERROR_QUIET)

set(failed)
foreach(standard result IN ZIP_LISTS standards results)
  if(NOT result EQUAL 0)
    list(APPEND failed ${standard})
  endif()
endforeach()

list(LENGTH headers header_count)
if(NOT failed)
  string(REPLACE ";" " " standard_text "${standards}")
  message("${header_count} headers compile alone with ${COMPILER} under "
    "${standard_text}")
  return()
endif()

# Compile the failing ones again, one at a time, for readable diagnostics.
foreach(standard IN LISTS failed)
  foreach(unit IN LISTS units)
    execute_process(
      COMMAND "${COMPILER}" -std=${standard} ${flags} ${include_flags} "${unit}"
      RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
      get_filename_component(stem "${unit}" NAME_WE)
      message("---- QORMCommon/${stem}.h alone, -std=${standard}:\n${output}")
    endif()
  endforeach()
endforeach()
message(FATAL_ERROR "headers fail to compile alone with ${COMPILER} under: ${failed}")
