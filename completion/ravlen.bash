# bash completion for ravlen and morvik (ravlen started under its editing
# name). Self-contained: it needs only bash's own complete/compgen, and works
# with or without the bash-completion package.

_ravlen_long_options=(
  --add-spec --add-file --set-spec --set-file --remove-spec --remove-file
  --modify --strip --apply-json --edit --test --help --version --more-help
  --recursive --physical --logical --restore --jobs --propagate --progress
  --keep-going --quiet --substitute --remove-orphans --xattr
)
_ravlen_short_options=(-a -A -s -S -x -X -m -j -p -b -e -t -h -v -H -R -P -L -J -k -q)
_morvik_long_options=(--test --help --version --more-help --recursive --physical --logical)
_morvik_short_options=(-t -h -v -H -R -P -L)
_ravlen_aclflag_words=(auto-inherit protected defaulted)
_ravlen_principal_words=(owner@ group@ everyone@ user: group:)

# The long option that an abbreviation stands for (getopt_long accepts any
# unambiguous prefix), or the word itself when it names none or several.
_ravlen_expand_long() {
  local word=$1 option match="" count=0
  [[ $word == --?* ]] || { printf '%s' "$word"; return; }
  for option in "${_ravlen_long_options[@]}"; do
    if [[ $option == "$word" ]]; then
      printf '%s' "$option"
      return
    fi
    if [[ $option == "$word"* ]]; then
      match=$option
      count=$((count + 1))
    fi
  done
  if ((count == 1)); then
    printf '%s' "$match"
  else
    printf '%s' "$word"
  fi
}

# Quoting and the slash after directories come from readline's filename
# handling; compopt fails harmlessly when called outside a completion.
_ravlen_complete_files() {
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$1")
}

# -p takes comma-separated words: complete the last one, keeping the others.
_ravlen_complete_aclflags() {
  local cur=$1 head="" last=$1 word
  if [[ $cur == *,* ]]; then
    head=${cur%,*},
    last=${cur##*,}
  fi
  COMPREPLY=()
  for word in "${_ravlen_aclflag_words[@]}"; do
    [[ $word == "$last"* ]] && COMPREPLY+=("$head$word")
  done
}

_ravlen() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev="" before=""
  ((COMP_CWORD >= 1)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  ((COMP_CWORD >= 2)) && before=${COMP_WORDS[COMP_CWORD - 2]}

  # "--set-file=spe": readline splits at "=", so the option stands before a
  # lone "=" word, or the "=" is the word being completed.
  if [[ $cur == = ]]; then
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    before=""
    cur=""
  elif [[ $prev == = ]] && ((COMP_CWORD >= 2)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
    before=""
  fi
  prev=$(_ravlen_expand_long "$prev")
  before=$(_ravlen_expand_long "$before")

  local command=${COMP_WORDS[0]##*/}
  if [[ $command != morvik ]]; then
    case $prev in
      -A | -S | -X | --add-file | --set-file | --remove-file | --restore)
        # A spec file or a dump, or "-" for standard input.
        _ravlen_complete_files "$cur"
        [[ -z $cur || $cur == - ]] && COMPREPLY+=(-)
        return
        ;;
      -p)
        _ravlen_complete_aclflags "$cur"
        return
        ;;
      -a | -s | -x | -m | -j | -J | --add-spec | --set-spec | --remove-spec | --modify | --apply-json | --jobs)
        # Entry text, a JSON document or a number of workers: nothing to offer.
        COMPREPLY=()
        return
        ;;
    esac
    # The second argument of -m is entry text as well.
    if [[ $before == -m || $before == --modify ]]; then
      COMPREPLY=()
      return
    fi
    # --substitute's two principals: the special ones whole, "user:" and
    # "group:" for a name to follow.
    if [[ $prev == --substitute || $before == --substitute ]]; then
      mapfile -t COMPREPLY < <(compgen -W "${_ravlen_principal_words[*]}" -- "$cur")
      [[ ${COMPREPLY[0]:-} == *: ]] && compopt -o nospace 2>/dev/null
      return
    fi
  fi

  if [[ $cur == -* ]]; then
    local options
    if [[ $command == morvik ]]; then
      options="${_morvik_long_options[*]} ${_morvik_short_options[*]}"
    else
      options="${_ravlen_long_options[*]} ${_ravlen_short_options[*]}"
    fi
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi
  _ravlen_complete_files "$cur"
}

complete -F _ravlen ravlen morvik
