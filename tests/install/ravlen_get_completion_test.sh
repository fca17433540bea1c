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

# The users are the test's own (tests/data, through nss_wrapper) or, run
# elsewhere, the machine's.
all_users=$(compgen -u | LC_ALL=C sort | paste -sd '|')
[[ $(compgen -u al) == alice && $(compgen -g devs) == devs ]] ||
  skip "the test users and groups (nss_wrapper with tests/data) are not in effect"

# command line (the last word is completed; '' is an empty word) ==> offered words
expect_completions _ravlen_get <<TABLE
ravlen-get --n                       ==> --numeric
ravlen-get --ver                     ==> --verbose|--version
/usr/bin/ravlen-get -R --j           ==> --jobs|--json
ravlen-get -                         ==> --access|--append-id|--can|--cannot|--check-inheritance|--compare|--groups|--help|--jobs|--json|--logical|--numeric|--orphans|--physical|--progress|--recursive|--skip-trivial|--verbose|--version|--who|--xattr|-J|-L|-P|-R|-h|-i|-j|-n|-s|-v
ravlen-get -R --sk                   ==> --skip-trivial
ravlen-get -R --pr                   ==> --progress
ravlen-get --acc                     ==> --access
ravlen-get --access = al             ==> alice
ravlen-get --access =                ==> $all_users
ravlen-get --access=b                ==> --access=bob
ravlen-get --access lo               ==> longusername1
ravlen-get --groups = st             ==> staff
ravlen-get --groups = staff,d        ==> staff,devs
ravlen-get --groups=users,sh         ==> --groups=users,shared
ravlen-get --access = alice --groups d ==> devs
ravlen-get -R -J ''                  ==>
ravlen-get sp                        ==> spare.txt|spec.acl
ravlen-get -n s                      ==> spare.txt|spec.acl|sub
ravlen-get -- -n                     ==> -n.txt
TABLE
finish
