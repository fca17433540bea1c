#!/usr/bin/env bash
# `cmake --install` into a scratch DESTDIR, with a prefix other than the
# configured one: everything lands below that prefix, and the installed
# programs, links, manual pages and completion work from there.
# Usage: install_tree_test.sh BUILD_DIR SOURCE_DIR VERSION
source "$(dirname "$0")/common.sh"

build_dir=$1
source_dir=$2
version=$3
make_scratch
prefix=/opt/ravlen-test
root=$scratch/root

if ! DESTDIR=$root cmake --install "$build_dir" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log" >&2
  fail "cmake --install failed"
  finish
fi

# Nothing may escape the prefix, links included.
stray=$(cd "$root" && find . -mindepth 1 \( -type f -o -type l \) ! -path ".$prefix/*")
expect_equal "files installed outside $prefix" "" "$stray"

bin=$root$prefix/bin
[[ -x $bin/ravlen && ! -L $bin/ravlen ]] || fail "bin/ravlen is not an installed executable"
if [[ -L $bin/morvik ]]; then
  expect_equal "bin/morvik link target" ravlen "$(readlink "$bin/morvik")"
else
  fail "bin/morvik is not a symbolic link"
fi

output=$("$bin/ravlen" -v 2>"$scratch/stderr") && status=0 || status=$?
expect_equal "ravlen -v status" 0 "$status"
expect_equal "ravlen -v output" "ravlen $version" "$output"

[[ -x $bin/ravlen-get && ! -L $bin/ravlen-get ]] || fail "bin/ravlen-get is not an installed executable"
output=$("$bin/ravlen-get" --version 2>"$scratch/stderr") && status=0 || status=$?
expect_equal "ravlen-get --version status" 0 "$status"
expect_equal "ravlen-get --version output" "ravlen-get $version" "$output"

# Started as morvik with no arguments: the short usage text and status 1.
"$bin/morvik" >"$scratch/stdout" 2>"$scratch/stderr" && status=0 || status=$?
expect_equal "morvik status without arguments" 1 "$status"
expect_equal "morvik usage, first line" \
  "morvik $version -- edit NFSv4 file/directory access control lists" "$(head -n 1 "$scratch/stderr")"
expect_equal "morvik usage lines" 7 "$(wc -l <"$scratch/stderr")"
expect_equal "morvik standard output" "" "$(cat "$scratch/stdout")"

# installed path | file it must equal (the manual pages as configured in the
# build tree, the completion from the sources)
while read -r installed source; do
  if [[ ! -f $root$prefix/$installed ]]; then
    fail "$installed is not installed"
  elif ! cmp -s "$root$prefix/$installed" "$source"; then
    fail "$installed differs from $source"
  fi
done <<TABLE
share/man/man1/ravlen.1                    $build_dir/man/ravlen.1
share/man/man1/morvik.1                    $build_dir/man/morvik.1
share/bash-completion/completions/ravlen   $source_dir/completion/ravlen.bash
share/bash-completion/completions/morvik   $source_dir/completion/ravlen.bash
share/man/man1/ravlen-get.1                $build_dir/man/ravlen-get.1
share/bash-completion/completions/ravlen-get $source_dir/completion/ravlen-get.bash
TABLE

# bash-completion finds morvik's completion under morvik's name; a link must
# stay inside the completions directory so that it survives a move.
completion_link=$root$prefix/share/bash-completion/completions/morvik
if [[ -L $completion_link ]]; then
  expect_equal "completion link target" ravlen "$(readlink "$completion_link")"
fi

# Installing again over the first install succeeds and keeps the links.
if ! DESTDIR=$root cmake --install "$build_dir" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log" >&2
  fail "a second cmake --install over the first failed"
fi
[[ -L $bin/morvik ]] || fail "bin/morvik is gone after a second install"
finish
