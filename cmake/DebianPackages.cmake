# Builds the Debian packages and the binary tarball into OUT_DIR:
#
#   cmake -DSOURCE_DIR=<tree> -DBINARY_DIR=<build> -DOUT_DIR=<dir>
#         -DNAME=<tarball top folder> -DVERSION=<upstream version> [-DGIT=<git>]
#         [-DMAINTAINER=<field>] -P DebianPackages.cmake
#
# In a clone, the 3.0 (quilt) source package and the .deb files built from it
# (cmake/DebianSource.sh): the orig tarball is the source tarball of the tree,
# unpacked in OUT_DIR/debian-build/, where dpkg-buildpackage builds source and
# binaries, so that the tree itself gains no build output; a commit other
# than a release's gets a snapshot version. Outside a clone, the .deb files
# alone, dpkg-buildpackage -b on a copy of the tree without its build folders.
# The binary tarball: the build in BINARY_DIR installed stripped under <NAME>/
# with LICENSE beside, packed by GNU tar in name order, owned by 0/0, with
# modes that do not depend on the builder's umask, and compressed by gzip -n
# (no name, no time).
#
# SOURCE_DATE_EPOCH, when unset, becomes the time of the last commit of the
# tree (of the tree's CMakeLists.txt outside a clone): dpkg-deb and tar stamp
# every member with it, and dpkg-buildpackage takes it instead of
# debian/changelog's date. The files in OUT_DIR are replaced only when the
# whole run has succeeded.
cmake_minimum_required(VERSION 3.25)

foreach(variable SOURCE_DIR BINARY_DIR OUT_DIR NAME VERSION)
  if(NOT DEFINED ${variable} OR "${${variable}}" STREQUAL "")
    message(FATAL_ERROR "DebianPackages.cmake needs -D${variable}=...")
  endif()
endforeach()
foreach(tool dpkg-buildpackage dpkg-architecture tar gzip)
  find_program(qorm_${tool} ${tool})
  if(NOT qorm_${tool})
    message(FATAL_ERROR "the packages are made with ${tool}, which was not found "
      "(Debian: apt-get install dpkg-dev debhelper tar gzip)")
  endif()
endforeach()

# run(COMMAND...): runs it, stops the whole build when it fails.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${status}): ${command}")
  endif()
endfunction()

set(in_clone OFF)
if(GIT AND EXISTS "${SOURCE_DIR}/.git")
  set(in_clone ON)
endif()

if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(epoch "")
  if(in_clone)
    execute_process(COMMAND "${GIT}" log -1 --format=%ct -- .
      WORKING_DIRECTORY "${SOURCE_DIR}"
      RESULT_VARIABLE status OUTPUT_VARIABLE epoch ERROR_QUIET
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0)
      set(epoch "")
    endif()
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    file(TIMESTAMP "${SOURCE_DIR}/CMakeLists.txt" epoch "%s" UTC)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
if(NOT "${MAINTAINER}" STREQUAL "")
  # debian/rules passes it to dpkg-gencontrol.
  set(ENV{QORM_PACKAGE_MAINTAINER} "${MAINTAINER}")
endif()

set(scratch "${OUT_DIR}/debian-build")
file(REMOVE_RECURSE "${scratch}")
file(MAKE_DIRECTORY "${scratch}")

cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
if(NOT "$ENV{CMAKE_BUILD_PARALLEL_LEVEL}" STREQUAL "")
  set(cores "$ENV{CMAKE_BUILD_PARALLEL_LEVEL}")
endif()

# --- The source package and the .deb files ----------------------------------

if(in_clone)
  # The 3.0 (quilt) source from the source tarball, and every package built
  # from it unpacked (DebianSource.sh says how the version is chosen).
  set(ENV{GIT} "${GIT}")
  set(command bash "${CMAKE_CURRENT_LIST_DIR}/DebianSource.sh"
    "${SOURCE_DIR}" "${scratch}" "${VERSION}" "${cores}")
else()
  # Outside a clone there is no source tarball to take: the binary packages
  # alone, from a copy of the tree without its build folders.
  set(tree "${scratch}/qormcommon")
  file(MAKE_DIRECTORY "${tree}")
  file(RELATIVE_PATH binary_in_source "${SOURCE_DIR}" "${BINARY_DIR}")
  execute_process(
    COMMAND "${qorm_tar}" --exclude=./build "--exclude=./${binary_in_source}" -cf - .
    COMMAND "${qorm_tar}" -xf - -C "${tree}"
    WORKING_DIRECTORY "${SOURCE_DIR}"
    RESULTS_VARIABLE statuses)
  if(NOT statuses MATCHES "^0(;0)*$")
    message(FATAL_ERROR "copying the source tree into ${tree} failed: ${statuses}")
  endif()
  set(command "${qorm_dpkg-buildpackage}" -b --no-sign -j${cores})
  if(NOT "${MAINTAINER}" STREQUAL "")
    list(APPEND command "--changes-option=-DMaintainer=${MAINTAINER}")
  endif()
  set(scratch_tree "${tree}")
endif()
if(NOT scratch_tree)
  set(scratch_tree "${scratch}")
endif()
execute_process(COMMAND ${command}
  WORKING_DIRECTORY "${scratch_tree}"
  RESULT_VARIABLE status
  OUTPUT_FILE "${scratch}/build.log" ERROR_FILE "${scratch}/build.log")
if(NOT status EQUAL 0)
  file(STRINGS "${scratch}/build.log" lines)
  list(LENGTH lines count)
  math(EXPR first "${count} - 40")
  if(first LESS 0)
    set(first 0)
  endif()
  list(SUBLIST lines ${first} -1 tail)
  list(JOIN tail "\n" tail)
  message(FATAL_ERROR "${tail}\nthe package build failed (${status}); "
    "the whole log is ${scratch}/build.log")
endif()
file(GLOB debs LIST_DIRECTORIES false "${scratch}/*.deb")
list(LENGTH debs count)
if(NOT count EQUAL 3)
  message(FATAL_ERROR "dpkg-buildpackage made ${count} packages, not 3: ${debs}")
endif()

# --- The binary tarball ------------------------------------------------------

set(stage "${scratch}/tarball")
run("${CMAKE_COMMAND}" --install "${BINARY_DIR}" --prefix "${stage}/${NAME}" --strip)
file(COPY "${SOURCE_DIR}/LICENSE" DESTINATION "${stage}/${NAME}")
run("${qorm_tar}" --sort=name --format=gnu --owner=0 --group=0 --numeric-owner
  "--mtime=@$ENV{SOURCE_DATE_EPOCH}" --mode=u=rwX,go=rX
  -C "${stage}" -cf "${scratch}/${NAME}.tar" "${NAME}")
run("${qorm_gzip}" -9 -n "${scratch}/${NAME}.tar")

# --- Everything made: into OUT_DIR ------------------------------------------

foreach(made IN LISTS debs ITEMS "${scratch}/${NAME}.tar.gz")
  get_filename_component(name "${made}" NAME)
  file(RENAME "${made}" "${OUT_DIR}/${name}")
  message(STATUS "Made ${OUT_DIR}/${name}")
endforeach()
file(GLOB changes LIST_DIRECTORIES false "${scratch}/*.changes" "${scratch}/*.buildinfo"
  "${scratch}/*.dsc" "${scratch}/*.orig.tar.gz" "${scratch}/*.debian.tar.xz")
foreach(made IN LISTS changes)
  get_filename_component(name "${made}" NAME)
  file(RENAME "${made}" "${OUT_DIR}/${name}")
endforeach()
