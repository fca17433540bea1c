#!/usr/bin/env bash
# The manual pages format without a single warning, both with groff alone
# and the way man(1) formats them for an 80-column terminal.
# Usage: man_pages_test.sh MAN_PAGE...
source "$(dirname "$0")/common.sh"

command -v groff >/dev/null || skip "groff is not installed (Debian package groff-base)"

for page in "$@"; do
  [[ -s $page ]] || { fail "$page is missing or empty"; continue; }
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [[ -z $warnings ]] || fail "groff -man -ww -z $page:"$'\n'"$warnings"
  if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "man --warnings -l $page:"$'\n'"$warnings"
  fi
  # The NAME line is what whatis and apropos index.
  if command -v lexgrog >/dev/null && ! lexgrog "$page" >/dev/null; then
    fail "lexgrog cannot parse the NAME section of $page"
  fi
done
finish
