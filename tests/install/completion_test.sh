#!/usr/bin/env bash
# The bash completion offers the right words: options, spec files after the
# spec-file options, nothing after entry text, flag words after -p.
# Usage: completion_test.sh COMPLETION_SCRIPT
source "$(dirname "$0")/common.sh"

completion_script=$(realpath "$1")
make_scratch
cd "$scratch"
mkdir sub
touch spec.acl spare.txt 'two words.acl'

# shellcheck source=/dev/null
source "$completion_script"

for command in ravlen morvik; do
  registered=$(complete -p "$command" 2>/dev/null || true)
  [[ $registered == *"-F _ravlen"* ]] || fail "no completion registered for $command: [$registered]"
done

# command line (the last word is completed; '' is an empty word) ==> offered words
expect_completions _ravlen <<'TABLE'
# options and abbreviated long options
ravlen --rec                         ==> --recursive
ravlen --re                          ==> --recursive|--remove-file|--remove-orphans|--remove-spec|--restore
/usr/bin/ravlen --vers               ==> --version
ravlen -R --ph                       ==> --physical
ravlen -R --pro                      ==> --progress|--propagate
ravlen -R --propa                    ==> --propagate
# path operands are files
ravlen -b sp                         ==> spare.txt|spec.acl
ravlen -b s                          ==> spare.txt|spec.acl|sub
ravlen -b two                        ==> two words.acl
# spec files, and "-" for standard input
ravlen -S spe                        ==> spec.acl
ravlen -A spe                        ==> spec.acl
ravlen -X spe                        ==> spec.acl
ravlen --set-f spe                   ==> spec.acl
ravlen --remove-file = spe           ==> spec.acl
ravlen -S ''                         ==> -|spare.txt|spec.acl|sub|two words.acl
ravlen -X -                          ==> -
# a dump to restore, or "-"
ravlen --restore = spe               ==> spec.acl
ravlen --rest ''                     ==> -|spare.txt|spec.acl|sub|two words.acl
# entry text and JSON: nothing to offer, not even files
ravlen -a spe                        ==>
ravlen --add-spec spe                ==>
ravlen -x spe                        ==>
ravlen -s spe                        ==>
ravlen -j spe                        ==>
ravlen -m spe                        ==>
ravlen -R -J ''                      ==>
ravlen --jobs 1                      ==>
ravlen -m user:alice:r::allow spe    ==>
ravlen --modify user:alice:r::allow spe ==>
# after both -m arguments come the paths
ravlen -m owner@:r::allow owner@:rw::allow spe ==> spec.acl
# --substitute's two principals, then the paths
ravlen --substitute ''               ==> everyone@|group:|group@|owner@|user:
ravlen --subst ow                    ==> owner@
ravlen --substitute owner@ ev        ==> everyone@
ravlen --substitute owner@ group@ spe ==> spec.acl
# the ACL-flag words of -p, also after a comma
ravlen -p ''                         ==> auto-inherit|defaulted|protected
ravlen -p pro                        ==> protected
ravlen -p auto-inherit,d             ==> auto-inherit,defaulted
ravlen -p protected,                 ==> protected,auto-inherit|protected,defaulted|protected,protected
# morvik has no actions to offer
morvik --e                           ==>
morvik --re                          ==> --recursive
morvik -                             ==> --help|--logical|--more-help|--physical|--recursive|--test|--version|-H|-L|-P|-R|-h|-t|-v
TABLE
finish
