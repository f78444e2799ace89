# Running the cross-built Windows tests under Wine, headless.
#
# Included by test/CMakeLists.txt in a cross build. When the emulator is Wine,
# every test registered with qorm_run_under_wine() gets a private prefix in the
# build tree, WINEDEBUG=-all, and a WINEPATH that finds QORMCommon.dll and the
# shared MinGW runtime; a CTest fixture starts the wineserver and creates the
# prefix before the first of them and stops the server after the last.
#
# That environment is the only one: it is also written to wine.env in the
# build tree, one NAME=value a line, for scripts that run Wine on the same
# prefix outside CTest (.ci/portability.sh starts the server with it).

set(qorm_wine OFF)
if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 qorm_emulator)
  get_filename_component(qorm_emulator_name ${qorm_emulator} NAME)
  if(qorm_emulator_name MATCHES "^wine")
    set(qorm_wine ON)
  endif()
endif()

if(qorm_wine)
  set(QORM_WINEPREFIX ${CMAKE_BINARY_DIR}/wine CACHE PATH
    "Wine prefix the tests run in (created on the first test run)")
  get_filename_component(qorm_emulator_dir ${qorm_emulator} DIRECTORY)
  find_program(QORM_WINESERVER NAMES wineserver wineserver64
    HINTS ${qorm_emulator_dir} NO_CMAKE_FIND_ROOT_PATH REQUIRED)

  # The runtime DLLs that the compiler links the tests against. One runtime
  # for the executables and the library is what lets a listener's exception
  # unwind through QORMCommon.dll.
  set(qorm_wine_path_dirs)
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
      OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${dll_path}" OR NOT EXISTS "${dll_path}")
      message(WARNING "${CMAKE_CXX_COMPILER} does not know ${dll}; "
        "tests that need it will fail to start under Wine (exit 53)")
      continue()
    endif()
    get_filename_component(dll_dir ${dll_path} DIRECTORY)
    get_filename_component(dll_dir ${dll_dir} REALPATH)
    list(APPEND qorm_wine_path_dirs ${dll_dir})
  endforeach()
  list(REMOVE_DUPLICATES qorm_wine_path_dirs)

  # Wine reads unix paths in WINEPATH as paths on its Z: drive. Its separator
  # is ';', which must stay escaped inside the ENVIRONMENT property.
  set(qorm_wine_path "$<TARGET_FILE_DIR:QORMCommon>" ${qorm_wine_path_dirs})
  set(qorm_wine_settings
    "WINEPREFIX=${QORM_WINEPREFIX}"
    "WINESERVER=${QORM_WINESERVER}"
    "WINEDEBUG=-all"
    "WINEDLLOVERRIDES=mscoree,mshtml="
    "DISPLAY=")
  string(REPLACE ";" "\\;" qorm_wine_path_escaped "${qorm_wine_path}")
  set(qorm_wine_environment ${qorm_wine_settings}
    "WINEPATH=${qorm_wine_path_escaped}")
  list(JOIN qorm_wine_settings "\n" qorm_wine_settings_lines)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/wine.env
    CONTENT "${qorm_wine_settings_lines}\nWINEPATH=${qorm_wine_path}\n")

  add_test(NAME qorm_wine_start
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/wine_prefix.sh start ${qorm_emulator})
  add_test(NAME qorm_wine_stop
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/wine_prefix.sh stop)
  # A hung Wine fails its test in minutes instead of holding CI for CTest's
  # default 25; creating the prefix is the one slow step.
  set_tests_properties(qorm_wine_start PROPERTIES TIMEOUT 600
    FIXTURES_SETUP qorm_wine ENVIRONMENT "${qorm_wine_environment}")
  set_tests_properties(qorm_wine_stop PROPERTIES
    FIXTURES_CLEANUP qorm_wine ENVIRONMENT "${qorm_wine_environment}")
endif()

# qorm_run_under_wine(<test>...): the tests run in the prepared prefix. Does
# nothing when the emulator is not Wine (a Windows host, another emulator).
function(qorm_run_under_wine)
  if(qorm_wine)
    set_tests_properties(${ARGN} PROPERTIES TIMEOUT 300
      FIXTURES_REQUIRED qorm_wine ENVIRONMENT "${qorm_wine_environment}")
  endif()
endfunction()
