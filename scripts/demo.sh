#!/usr/bin/env bash
# Builds ravlen and runs a short, real session with it on the emulated NFSv4
# mount: a FUSE file system of the project's own that keeps
# "system.nfs4_acl_xdr" per file like an NFSv4 server. The users and groups
# (alice, bob, staff, ...) come from tests/data through nss_wrapper, so the
# machine's own databases are not touched.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

bash scripts/install-deps.sh >/dev/null
cmake --preset release >/dev/null
cmake --build --preset release --target ravlen ravlen-get nfs4fs >/dev/null

bin=$top/build/release/src/cli
nfs4fs=$top/build/release/tests/nfs4fs/nfs4fs
work=$(mktemp -d /tmp/ravlen-demo.XXXXXX)
mkdir "$work/backing" "$work/mnt"

cleanup() {
  cd /
  fusermount3 -u "$work/mnt" 2>/dev/null || fusermount3 -uz "$work/mnt" 2>/dev/null || true
  [ -n "${fs_pid:-}" ] && wait "$fs_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$nfs4fs" "$work/backing" "$work/mnt" -f -o allow_other,default_permissions 2>"$work/nfs4fs.log" &
fs_pid=$!
for _ in $(seq 100); do
  mountpoint -q "$work/mnt" && break
  sleep 0.1
done
mountpoint -q "$work/mnt" || { echo "demo: the emulated mount did not come up:" >&2; cat "$work/nfs4fs.log" >&2; exit 1; }

export LD_PRELOAD=$(ls /usr/lib/*/libnss_wrapper.so | head -n1)
export NSS_WRAPPER_PASSWD=$top/tests/data/passwd NSS_WRAPPER_GROUP=$top/tests/data/group
export PATH=$bin:$PATH
cd "$work/mnt"

# Shows each command as a user would type it, then runs it.
run() {
  printf '\n\033[1m$ %s\033[0m\n' "$*"
  "$@" || printf '(exit status %d)\n' "$?"
}

echo "The emulated NFSv4 mount is at $work/mnt. Every new file gets the trivial ACL of its mode."
mkdir -p project/src
echo 'quarterly figures' > project/report.txt
echo 'int main(void) { return 0; }' > project/src/main.c
. "$top/scripts/demo-session.sh"
