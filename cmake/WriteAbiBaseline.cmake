# Writes the ABI baseline of a built library (the abi-baseline target runs it):
#
#   cmake -DABIDW=<abidw> -DLIBRARY=<libQORMCommon.so> -DHEADERS=<public headers>
#         -DSOURCE_DIR=<source tree> -DOUT=<baseline> -P WriteAbiBaseline.cmake
#
# Only the types of the public headers are kept, without source locations,
# and translation units are named relative to the source tree, so the
# baseline changes only when the interface does, whoever writes it where.
cmake_minimum_required(VERSION 3.25)

execute_process(
  COMMAND ${ABIDW} --headers-dir ${HEADERS} --drop-private-types
    --no-show-locs --no-corpus-path --no-comp-dir-path --type-id-style hash
    --out-file ${OUT}.new ${LIBRARY}
  COMMAND_ERROR_IS_FATAL ANY)
file(READ ${OUT}.new abi)
string(REPLACE "path='${SOURCE_DIR}/" "path='" abi "${abi}")
file(WRITE ${OUT} "${abi}")
file(REMOVE ${OUT}.new)
