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

# offered FUNCTION WORD... completes the last word of the command line as
# readline would call the completion FUNCTION, and prints the offered words
# sorted, separated by "|".
offered() {
  local function=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  if ((${#COMPREPLY[@]})); then
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|'
  fi
}

# expect_completions FUNCTION < TABLE: each line of the table is a command
# line (its last word is completed; '' is an empty word), "==>", and the
# words offered; blank lines and lines starting with # are passed over.
expect_completions() {
  local function=$1 case_line words expected
  local -a line=()
  while IFS= read -r case_line; do
    [[ -z $case_line || $case_line == \#* ]] && continue
    words=${case_line%%==>*}
    expected=${case_line#*==>}
    expected=${expected#"${expected%%[! ]*}"}
    words=${words%"${words##*[! ]}"}
    eval "line=($words)"
    expect_equal "completing [$words]" "$expected" "$(offered "$function" "${line[@]}")"
  done
}
