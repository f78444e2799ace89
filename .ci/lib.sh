# Helpers shared by the CI stage scripts. Source it; do not run it.

# ci_install PACKAGE...: installs the Debian packages that are missing.
ci_install() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "ci: installing ${missing[*]}"
  if [ -z "${QORM_CI_APT_UPDATED:-}" ]; then
    apt-get update -qq
    export QORM_CI_APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# ci_stage NAME: prints a banner, so the log shows where time goes.
ci_stage() {
  echo
  echo "=== $1 ($(date -u +%H:%M:%S)) ==="
}

export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
