# Writes the source tarball of a release and its hash:
#
#   <OUT_DIR>/<NAME>.tar.gz         the committed tree under one top folder <NAME>/
#   <OUT_DIR>/<NAME>.tar.gz.sha256  its SHA-256, as sha256sum prints it
#
#   cmake -DGIT=<git> -DSOURCE_DIR=<tree> -DNAME=<name> -DOUT_DIR=<dir>
#         -P SourcePackage.cmake
#
# git archive takes only what is committed, so no .git, no build output and no
# stray file gets in, and it writes the same bytes for the same commit (fixed
# owners, modes and times). Tracked files with uncommitted changes are taken
# as they are in the work tree, with a warning: such a tarball is not the
# tarball of a commit. Both files are written under temporary names and
# renamed only when the whole run has succeeded.
cmake_minimum_required(VERSION 3.25)

if(NOT GIT OR NOT EXISTS "${GIT}")
  message(FATAL_ERROR "the source tarball is made with git, which was not found")
endif()
foreach(variable SOURCE_DIR NAME OUT_DIR)
  if(NOT DEFINED ${variable} OR "${${variable}}" STREQUAL "")
    message(FATAL_ERROR "SourcePackage.cmake needs -D${variable}=...")
  endif()
endforeach()

function(qorm_git out)
  execute_process(COMMAND "${GIT}" ${ARGN}
    WORKING_DIRECTORY "${SOURCE_DIR}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE error
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "git ${command} failed in ${SOURCE_DIR}: ${error}")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

# The tree must be a clone of its own: inside another project's repository,
# git archive would pack that project instead.
execute_process(COMMAND "${GIT}" rev-parse --show-toplevel
  WORKING_DIRECTORY "${SOURCE_DIR}"
  RESULT_VARIABLE status OUTPUT_VARIABLE top ERROR_QUIET
  OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REAL_PATH "${SOURCE_DIR}" source_real)
if(status EQUAL 0)
  file(REAL_PATH "${top}" top_real)
endif()
if(NOT status EQUAL 0 OR NOT top_real STREQUAL source_real)
  message(FATAL_ERROR "the source tarball is made from a git clone of QORMCommon, "
    "and ${SOURCE_DIR} is not the top of one")
endif()

qorm_git(changes status --porcelain --untracked-files=no)
if(changes STREQUAL "")
  set(tree HEAD)
else()
  # A commit object of the work tree's tracked files, made without touching
  # the work tree, the index or the stash list.
  qorm_git(tree stash create)
  message(WARNING "uncommitted changes are packed too: ${NAME}.tar.gz is not "
    "the tarball of a commit; commit them before making a release")
endif()

file(MAKE_DIRECTORY "${OUT_DIR}")
set(tarball "${OUT_DIR}/${NAME}.tar.gz")
set(partial "${OUT_DIR}/.${NAME}.tar.gz.partial")
file(REMOVE "${partial}" "${partial}.sha256")
qorm_git(ignored archive --format=tar.gz "--prefix=${NAME}/" -o "${partial}" ${tree})
file(SHA256 "${partial}" hash)
file(WRITE "${partial}.sha256" "${hash}  ${NAME}.tar.gz\n")
file(RENAME "${partial}" "${tarball}")
file(RENAME "${partial}.sha256" "${tarball}.sha256")
message(STATUS "${tarball}")
message(STATUS "SHA256=${hash}")
