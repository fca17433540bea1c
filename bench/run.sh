#!/usr/bin/env bash
# One command for the whole benchmark: builds the release binaries and the
# floor program if needed, then runs bench/bench.py on a fresh work directory
# that is unmounted and removed on every exit.
#
# Knobs (bench/README.md): BENCH_SIZES="1000 10000 100000" BENCH_ROUNDS=5
# BENCH_BUDGET=480 BENCH_BIG_ACL_FILES=1000 BENCH_TEXT_ROUNDS=41
# BENCH_SPEC_CHARS=65536 BENCH_STRACE=1 BENCH_MOUNT_OPTIONS=-s
# BENCH_LATENCY_US=0 BENCH_DEPTHS="2 20 200" BENCH_DEPTH_OBJECTS=200
# BENCH_DEPTH_DIRS=200 BENCH_DEPTH_ROUNDS=1 BENCH_DEPTH_CONTENDERS=core
# BENCH_TMPDIR=/tmp BENCH_BUILD_DIR=build/release BENCH_PLAN_OBJECTS=1000
# BENCH_PLAN_ROUNDS=5 BENCH_BEFORE=(another build's ravlen)
# BENCH_NOOP_OBJECTS=1000 BENCH_STOP_OBJECTS=2000 BENCH_STOP_JOBS="4 16 64"
# BENCH_STOP_LATENCY_US=500 BENCH_STOP_ROUNDS=5
set -euo pipefail

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$bench_dir")
build=${BENCH_BUILD_DIR:-$root/build/release}

# The release binaries and the floor program; a fresh build directory is
# configured first.
build_release() {
  if [[ $build == "$root/build/release" ]]; then
    [[ -f $build/build.ninja ]] || (cd "$root" && cmake --preset release >/dev/null)
  else
    [[ -f $build/build.ninja ]] ||
      cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build "$build" --target ravlen ravlen-get nfs4fs ravlen_bench_floor
  floor=$build/bench/floor
}

# Installs the Debian package that holds a missing program, when root may.
install_if_missing() {
  local program=$1 package=$2
  [[ -x $program ]] || command -v "$program" >/dev/null && return 0
  if [[ $(id -u) == 0 ]] && command -v apt-get >/dev/null; then
    echo "run.sh: installing $package" >&2
    apt-get install -y "$package" >/dev/null 2>&1 || true
  fi
  [[ -x $program ]] || command -v "$program" >/dev/null
}

for tool in fusermount3 setfattr find python3; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is needed" >&2; exit 1; }
done
# time(1) measures the peak memory of each run.
install_if_missing /usr/bin/time time || { echo "run.sh: /usr/bin/time is needed" >&2; exit 1; }
# strace gives the system calls of one walk; without it that table is left out.
if [[ ${BENCH_STRACE:-1} != 0 ]] && ! install_if_missing strace strace; then
  echo "run.sh: no strace, so no system-call table" >&2
  export BENCH_STRACE=0
fi

# Build output goes to standard error: standard output is the report.
build_release >&2

work=$(mktemp -d "${BENCH_TMPDIR:-/tmp}/ravlen-bench-XXXXXX")
cleanup() {
  # bench.py unmounts and stops nfs4fs itself; this covers a driver that
  # was killed outright.
  local mounted
  for mounted in "$work/mnt" "$work/stop-mnt"; do
    if grep -qs " $mounted " /proc/self/mounts; then
      fusermount3 -u "$mounted" 2>/dev/null || fusermount3 -u -z "$mounted" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

python3 "$bench_dir/bench.py" "$build/src/cli/ravlen" "$build/tests/nfs4fs/nfs4fs" "$floor" "$work"
