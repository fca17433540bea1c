# bash completion for ravlen-get. Self-contained: it needs only bash's own
# complete/compgen, and works with or without the bash-completion package.

_ravlen_get_long_options=(
  --numeric --verbose --append-id --json --skip-trivial --recursive --logical --physical --jobs --access --groups --help --version
  --progress --can --cannot --who --orphans --check-inheritance --compare --xattr
)
_ravlen_get_short_options=(-n -v -i -j -s -R -L -P -J -h)

# --access takes a user name (or uid); --groups comma-separated group names
# (or gids): the last one is completed, the others kept.
_ravlen_get_complete_value() {
  local option=$1 cur=$2 head=""
  case $option in
    --acc*)
      mapfile -t COMPREPLY < <(compgen -u -- "$cur")
      ;;
    --g*)
      if [[ $cur == *,* ]]; then
        head=${cur%,*},
        cur=${cur##*,}
      fi
      mapfile -t COMPREPLY < <(compgen -g -P "$head" -- "$cur")
      ;;
    *)
      return 1
      ;;
  esac
}

_ravlen_get() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev="" i
  ((COMP_CWORD >= 1)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  # After "--" every word is a path, also one that begins with "-".
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} == -- ]]; then
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
    fi
  done
  # The number of workers of -J: nothing to offer.
  if [[ $prev == -J || $prev == --jobs || $prev == --jo || $prev == --job ]]; then
    COMPREPLY=()
    return
  fi
  # "--access=al": readline splits at "=", so the option stands before a
  # lone "=" word, or the "=" is the word being completed; without that
  # split the option and the value are one word.
  if [[ $cur == = ]]; then
    _ravlen_get_complete_value "$prev" "" && return
  elif [[ $prev == = ]] && ((COMP_CWORD >= 2)); then
    _ravlen_get_complete_value "${COMP_WORDS[COMP_CWORD - 2]}" "$cur" && return
  elif [[ $cur == --acc*=* || $cur == --g*=* ]]; then
    _ravlen_get_complete_value "${cur%%=*}" "${cur#*=}" && {
      local option=${cur%%=*}= j
      for j in "${!COMPREPLY[@]}"; do COMPREPLY[j]=$option${COMPREPLY[j]}; done
      return
    }
  fi
  [[ $prev == --acc* || $prev == --g* ]] && _ravlen_get_complete_value "$prev" "$cur" && return
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "${_ravlen_get_long_options[*]} ${_ravlen_get_short_options[*]}" -- "$cur")
    return
  fi
  # Quoting and the slash after directories come from readline's filename
  # handling; compopt fails harmlessly when called outside a completion.
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}

complete -F _ravlen_get ravlen-get
