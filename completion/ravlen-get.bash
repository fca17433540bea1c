# bash completion for ravlen-get. Self-contained: it needs only bash's own
# complete/compgen, and works with or without the bash-completion package.

_ravlen_get_long_options=(
  --numeric --verbose --append-id --json --recursive --logical --physical --jobs --help --version
)
_ravlen_get_short_options=(-n -v -i -j -R -L -P -J -h)

_ravlen_get() {
  local cur=${COMP_WORDS[COMP_CWORD]} i
  # After "--" every word is a path, also one that begins with "-".
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} == -- ]]; then
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
    fi
  done
  # The number of workers of -J: nothing to offer.
  local prev=""
  ((COMP_CWORD >= 1)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  if [[ $prev == -J || $prev == --jobs || $prev == --jo || $prev == --job ]]; then
    COMPREPLY=()
    return
  fi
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
