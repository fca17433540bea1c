#!/usr/bin/env bash
# The bash completion of ravlen-get offers its options and files, and only
# files after "--".
# Usage: ravlen_get_completion_test.sh COMPLETION_SCRIPT
source "$(dirname "$0")/common.sh"

completion_script=$(realpath "$1")
make_scratch
cd "$scratch"
mkdir sub
touch spec.acl spare.txt ./-n.txt

# shellcheck source=/dev/null
source "$completion_script"

registered=$(complete -p ravlen-get 2>/dev/null || true)
[[ $registered == *"-F _ravlen_get"* ]] || fail "no completion registered for ravlen-get: [$registered]"

# Completes the last word of the given command line and prints the offered
# words sorted, separated by "|".
offered() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _ravlen_get "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  if ((${#COMPREPLY[@]})); then
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|'
  fi
}

line=()
# command line (the last word is completed; '' is an empty word) ==> offered words
while IFS= read -r case_line; do
  [[ -z $case_line || $case_line == \#* ]] && continue
  words=${case_line%%==>*}
  expected=${case_line#*==>}
  expected=${expected#"${expected%%[! ]*}"}
  words=${words%"${words##*[! ]}"}
  eval "line=($words)"
  expect_equal "completing [$words]" "$expected" "$(offered "${line[@]}")"
done <<'TABLE'
ravlen-get --n                       ==> --numeric
ravlen-get --ver                     ==> --verbose|--version
/usr/bin/ravlen-get -R --j           ==> --json
ravlen-get -                         ==> --append-id|--help|--json|--logical|--numeric|--physical|--recursive|--verbose|--version|-L|-P|-R|-h|-i|-j|-n|-v
ravlen-get sp                        ==> spare.txt|spec.acl
ravlen-get -n s                      ==> spare.txt|spec.acl|sub
ravlen-get -- -n                     ==> -n.txt
TABLE
finish
