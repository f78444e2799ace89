#!/usr/bin/env bash
# Reproducible builds: the Debian packages and the binary tarball (the package
# workflow), the source tarball (the source-package workflow) and the API
# reference (the docs workflow) are built twice from the commit checked out, in two clones in different folders, the
# second later than the first and in another time zone and locale. The
# SHA-256 of the library, of each .deb file, of both tarballs and of every
# page of the API reference must be the same in both builds. SOURCE_DATE_EPOCH is left unset, so the packages take
# the commit's time. Run from .ci/run, or alone as `bash .ci/reproducible.sh`.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh

ci_stage "reproducible packages, tarballs and API reference: two builds of one commit"
ci_install cmake ninja-build g++ pkg-config dpkg-dev binutils git doxygen

commit=$(git rev-parse HEAD)
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "ci: uncommitted changes are not part of this check; building $commit"
fi
unset SOURCE_DATE_EPOCH
umask 022

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# build FOLDER TZ LOCALE: clones the commit into FOLDER, builds the packages,
# the source tarball and the API reference there and writes FOLDER.sha256,
# names relative to FOLDER/build.
build() {
  local dir=$1
  mkdir -p "$(dirname "$dir")"
  git clone --quiet --shared --no-checkout . "$dir"
  git -C "$dir" checkout --quiet --detach "$commit"
  if ! (cd "$dir" && export TZ="$2" LC_ALL="$3" &&
      cmake --workflow --preset package &&
      cmake --workflow --preset source-package &&
      cmake --workflow --preset docs) >"$dir.log" 2>&1; then
    tail -n 60 "$dir.log"
    echo "ci: the build in $dir failed"
    exit 1
  fi
  (cd "$dir/build" && sha256sum package/libQORMCommon.so.*.*.* package/*.deb \
    package/*.tar.gz source-package/*.tar.gz) >"$dir.sha256"
  # The API reference as one sum, over its pages' sums in name order.
  (cd "$dir/build/docs/docs" && find html -type f | LC_ALL=C sort | xargs sha256sum |
    sha256sum | sed 's|-$|docs/html/ (every page)|') >>"$dir.sha256"
}

first=$work/first/QORMCommon
second=$work/second/a/longer/path/QORMCommon
build "$first" UTC C
sleep 2
build "$second" XYZ-14 C.UTF-8

echo "--- $commit, built in two folders"
cat "$first.sha256"
if ! diff "$first.sha256" "$second.sha256" >"$work/diff"; then
  echo "--- the second build differs:"
  cat "$work/diff"
  # What differs inside: the members of each archive, with modes and times.
  while read -r _ file; do
    if ! cmp -s "$first/build/$file" "$second/build/$file"; then
      case $file in
        *.deb) diff <(dpkg-deb -c "$first/build/$file") <(dpkg-deb -c "$second/build/$file") || true ;;
        *.tar.gz) diff <(tar -tvzf "$first/build/$file") <(tar -tvzf "$second/build/$file") || true ;;
        docs/*) diff -rq "$first/build/docs/docs/html" "$second/build/docs/docs/html" || true ;;
      esac
    fi
  done <"$first.sha256"
  echo "ci: two builds of $commit are not the same"
  exit 1
fi
echo "ci: both builds give the same $(wc -l <"$first.sha256") files"
