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

# command line (the last word is completed; '' is an empty word) ==> offered words
expect_completions _ravlen_get <<'TABLE'
ravlen-get --n                       ==> --numeric
ravlen-get --ver                     ==> --verbose|--version
/usr/bin/ravlen-get -R --j           ==> --jobs|--json
ravlen-get -                         ==> --append-id|--help|--jobs|--json|--logical|--numeric|--physical|--recursive|--verbose|--version|-J|-L|-P|-R|-h|-i|-j|-n|-v
ravlen-get -R -J ''                  ==>
ravlen-get sp                        ==> spare.txt|spec.acl
ravlen-get -n s                      ==> spare.txt|spec.acl|sub
ravlen-get -- -n                     ==> -n.txt
TABLE
finish
