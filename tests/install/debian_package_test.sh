#!/usr/bin/env bash
# `cpack -G DEB` builds a package whose control data is complete and whose
# unpacked contents run.
# Usage: debian_package_test.sh BUILD_DIR VERSION
source "$(dirname "$0")/common.sh"

build_dir=$1
version=$2
command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed (Debian package dpkg)"
[[ -f $build_dir/CPackConfig.cmake ]] || { fail "no CPackConfig.cmake in $build_dir"; finish; }
make_scratch

# cpack stages and writes into the scratch directory, not the build tree.
if ! cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  fail "cpack -G DEB failed"
  finish
fi
packages=("$scratch"/out/*.deb)
if [[ ${#packages[@]} -ne 1 || ! -f ${packages[0]} ]]; then
  fail "expected one .deb, found: ${packages[*]}"
  finish
fi
deb=${packages[0]}
expect_equal "package file name" "ravlen_${version}_$(dpkg --print-architecture).deb" "$(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
expect_equal "Package" ravlen "$(field Package)"
expect_equal "Version" "$version" "$(field Version)"
expect_equal "Section" admin "$(field Section)"
[[ -n $(field Maintainer) ]] || fail "the Maintainer field is empty"
[[ -n $(field Description) ]] || fail "the Description field is empty"
depends=$(field Depends)
for library in libc6 libjansson; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: [$depends]"
done

# The package runs nothing at install or removal time.
dpkg-deb -e "$deb" "$scratch/control"
for script in preinst postinst prerm postrm config; do
  [[ ! -e $scratch/control/$script ]] || fail "the package has a $script script"
done

dpkg-deb -x "$deb" "$scratch/root"
bin=$scratch/root/usr/bin
output=$("$bin/ravlen" -v 2>&1) && status=0 || status=$?
expect_equal "unpacked ravlen -v status" 0 "$status"
expect_equal "unpacked ravlen -v output" "ravlen $version" "$output"
expect_equal "unpacked morvik link" ravlen "$(readlink "$bin/morvik" || true)"
expect_equal "unpacked morvik -v output" "morvik $version" "$("$bin/morvik" -v 2>&1 || true)"
expect_equal "unpacked ravlen-get --version output" "ravlen-get $version" "$("$bin/ravlen-get" --version 2>&1 || true)"
for file in share/man/man1/ravlen.1 share/man/man1/morvik.1 \
  share/bash-completion/completions/ravlen share/bash-completion/completions/morvik \
  share/man/man1/ravlen-get.1 share/bash-completion/completions/ravlen-get; do
  [[ -e $scratch/root/usr/$file ]] || fail "the package lacks /usr/$file"
done
finish
