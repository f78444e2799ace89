#!/usr/bin/env bash
# Builds the API reference (the docs preset); Doxygen fails on any warning.
# Checks that its front page links every public header and the tutorial; the
# docs target itself fails on a dead link or an unlinked class.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh

ci_stage "API reference (Doxygen, warnings as errors)"
ci_install cmake ninja-build g++ doxygen python3
rm -rf build/docs
cmake --workflow --preset docs
html=build/docs/docs/html
test -f "$html/index.html"
# The front page maps every public header and links the tutorial's files.
missing=0
for header in include/QORMCommon/*.h build/docs/include/QORMCommon/Version.h; do
  page=$(basename "$header" .h)_8h.html
  grep -q "href=\"$page\"" "$html/index.html" ||
    { echo "docs: the front page does not link $(basename "$header")"; missing=1; }
done
for example in examples/tutorial/*.cpp examples/tutorial/*.h; do
  file=$(basename "$example")
  page=tutorial_2${file%.*}_8${file##*.}-example.html
  grep -q "href=\"$page\"" "$html/index.html" ||
    { echo "docs: the front page does not link the tutorial's $file"; missing=1; }
  test -f "$html/$page" || { echo "docs: no page $page"; missing=1; }
done
[ "$missing" -eq 0 ]
echo "docs: $html/index.html maps the headers and links the tutorial"
