#!/usr/bin/env bash
# The options that the manual pages document are the ones the completion
# offers and the ones the program accepts, and a documented long option does
# what the short option it is listed with does.
# Usage: options_documented_test.sh SOURCE_DIR RAVLEN MORVIK RAVLEN_GET
source "$(dirname "$0")/common.sh"

source_dir=$1
declare -A programs=([ravlen]=$(realpath -s "$2") [morvik]=$(realpath -s "$3") [ravlen-get]=$(realpath -s "$4"))
make_scratch
cd "$scratch"  # no path is ever given, but should one slip in, it is here

# Prints "GROUP OPTION TAKES_ARGUMENT" for every option in a tag line of a
# .TP/.TQ list; the options of one .TP and its .TQ lines share a group.
documented_options() {
  awk '
    /^\.TP/ { tag = 1; group++; next }
    /^\.TQ/ { tag = 1; next }
    tag && /^\.(B|BI|BR) \\-/ {
      option = $2; gsub(/\\/, "", option); sub(/=$/, "", option)
      print group, option, ($1 == ".BI" ? "yes" : "no")
    }
    { tag = 0 }
  ' "$1"
}

# Options that are documented but deliberately not offered for completion:
# "--" ends the scan, and "-?" is a glob pattern to the shell.
not_completed() { grep -v -x -e '--' -e '-?'; }

# The options the completion offers for the command named $1; ravlen-get
# has a script of its own, and its words are named with "_" for "-".
completion_words() {
  local script=$source_dir/completion/ravlen.bash
  [[ $1 == ravlen-get ]] && script=$source_dir/completion/ravlen-get.bash
  bash -c 'source "$1"; long=_$2_long_options[@]; short=_$2_short_options[@]
    printf "%s\n" "${!long}" "${!short}"' _ "$script" "${1//-/_}"
}

# Runs the program with one option (and a dummy argument when it takes one)
# and no path; prints its status and standard error.
run_option() {
  local program=$1 option=$2 takes_argument=$3 status
  local arguments=("$option")
  [[ $takes_argument == yes ]] && arguments+=(x)
  "$program" "${arguments[@]}" >/dev/null 2>"$scratch/stderr" && status=0 || status=$?
  printf 'status %s\n' "$status"
  cat "$scratch/stderr"
}

# An unrecognised option ends with the usage text and status 1.
rejected() {
  local name=$1 outcome=$2
  [[ $outcome == "status 1"* && $outcome == *"Usage: $name "* ]]
}

for name in ravlen morvik ravlen-get; do
  page=$source_dir/man/$name.1.in  # the options do not depend on the version
  program=${programs[$name]}
  [[ -x $program ]] || { fail "$program is not built"; continue; }
  documented=$(documented_options "$page")
  [[ -n $documented ]] || { fail "$name.1 documents no options"; continue; }

  diff_output=$(diff <(awk '{print $2}' <<<"$documented" | not_completed | sort -u) \
    <(completion_words "$name" | sort -u)) ||
    fail "$name.1 (<) and the completion (>) list different options:"$'\n'"$diff_output"

  control=$(run_option "$program" --no-such-option no)
  rejected "$name" "$control" || fail "$name: an unknown option is not reported as one: $control"

  # The first option of each group, and what it did.
  first_option=()
  first_outcome=()
  while read -r group option takes_argument; do
    [[ $option == -- ]] && continue
    outcome=$(run_option "$program" "$option" "$takes_argument")
    if rejected "$name" "$outcome"; then
      fail "$name does not accept the documented option $option"
    elif [[ -z ${first_option[group]:-} ]]; then
      first_option[group]=$option
      first_outcome[group]=$outcome
    elif [[ $outcome != "${first_outcome[group]}" ]]; then
      fail "$name: $option behaves unlike ${first_option[group]}, beside which it is documented:" \
        $'\n'"$outcome"$'\n'"versus"$'\n'"${first_outcome[group]}"
    fi
  done <<<"$documented"
done
finish
