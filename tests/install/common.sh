# Shared by the install tests: failure reports, skipping, and a scratch
# directory that is removed however the test ends.
set -euo pipefail

# CTest's SKIP_RETURN_CODE for these tests.
readonly SKIP=77

failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

skip() {
  echo "SKIP: $*" >&2
  exit "$SKIP"
}

# Ends the test with the tally of fail calls.
finish() {
  if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}

make_scratch() {
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/ravlen-install-test.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
}

# expect_equal DESCRIPTION EXPECTED ACTUAL
expect_equal() {
  if [[ $2 != "$3" ]]; then
    fail "$1: expected [$2], got [$3]"
  fi
}
