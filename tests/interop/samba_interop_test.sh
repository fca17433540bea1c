#!/usr/bin/env bash
# ravlen and Samba's nfs4acl_xattr module on one tree: smbd serves the
# emulated NFSv4 mount from a network namespace of its own, smbcacls is the
# client, and every case checks entry by entry what the other side sees.
#
#   samba_interop_test.sh BIN_DIR NFS4FS TEST_DATA_DIR [ENCODING]
#
# BIN_DIR holds ravlen and ravlen-get, NFS4FS is the emulated mount's daemon,
# TEST_DATA_DIR the nss_wrapper passwd and group of the tests. ENCODING is
# xdr (the default: the server side's "system.nfs4_acl_xdr"), or nfs40 or
# nfs41: the mount in client mode, Samba's nfs encoding in that version on
# "system.nfs4_acl" or "system.nfs4_dacl", names in the domain example.com. Exits 77
# (skipped) with the reason when root, FUSE, network namespaces or Samba are
# missing, except under CI=true, where that is a failure.
set -uo pipefail

readonly SKIP=77
readonly bin_dir=$1 nfs4fs=$2 data_dir=$3 encoding=${4:-xdr}
readonly ravlen=$bin_dir/ravlen ravlen_get=$bin_dir/ravlen-get
readonly dcerpcd=/usr/libexec/samba/samba-dcerpcd
# Generous for a loaded 2-core machine: smbd usually answers within a second.
readonly start_limit=60 call_limit=60
readonly password=interop-secret

failures=0
checks=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

unavailable() {
  if [[ ${CI:-} == true ]]; then
    echo "FAIL: $* (CI=true: this test must run)" >&2
    exit 1
  fi
  echo "SKIP: $*" >&2
  exit "$SKIP"
}

# expect DESCRIPTION EXPECTED ACTUAL
expect() {
  checks=$((checks + 1))
  if [[ $2 != "$3" ]]; then
    fail "$1"$'\n  expected: '"${2//$'\n'/$'\n            '}"$'\n  got:      '"${3//$'\n'/$'\n            '}"
  fi
}

# --- what the test needs ----------------------------------------------------

[[ $(id -u) == 0 ]] || unavailable "needs root (network namespace, mounts, smbd)"
[[ -c /dev/fuse ]] || unavailable "no /dev/fuse"
for tool in ip smbd smbcacls smbpasswd fusermount3 getfattr timeout; do
  command -v "$tool" >/dev/null || unavailable "$tool is not installed (scripts/install-deps.sh installs it)"
done
[[ -x $dcerpcd ]] || unavailable "$dcerpcd is not installed"
modules_dir=$(smbd -b 2>/dev/null | sed -n 's/^ *MODULESDIR: *//p')
[[ -e ${modules_dir:-/nonexistent}/vfs/nfs4acl_xattr.so ]] ||
  unavailable "Samba's nfs4acl_xattr module is not installed (samba-vfs-modules)"

# Users and groups come from the tests' database, never the machine's.
if [[ -z ${LD_PRELOAD:-} ]]; then
  for candidate in /usr/lib/*/libnss_wrapper.so /usr/lib/libnss_wrapper.so; do
    [[ -e $candidate ]] && export LD_PRELOAD=$candidate && break
  done
fi
[[ ${LD_PRELOAD:-} == *nss_wrapper* ]] || unavailable "libnss_wrapper is not installed"
export NSS_WRAPPER_PASSWD=$data_dir/passwd NSS_WRAPPER_GROUP=$data_dir/group

# --- setup, and teardown on every exit ----------------------------------------

work=$(mktemp -d "${TMPDIR:-/tmp}/ravlen-interop.XXXXXX") || unavailable "mktemp failed"
readonly work netns=ravlen-interop-$$
readonly mnt=$work/mnt backing=$work/backing conf=$work/smb.conf
nfs4fs_pid='' netns_made=false backing_mounted=false

# Processes started here: everything inside the namespace (smbd, its
# children, samba-dcerpcd and its helpers) and the nfs4fs daemon, by id.
stop_everything() {
  local pids pid
  trap '' INT TERM HUP  # a signal now must not cut the cleanup short
  if $netns_made; then
    pids=$(ip netns pids "$netns" 2>/dev/null)
    for pid in $pids; do kill -TERM "$pid" 2>/dev/null; done
    for _ in $(seq 50); do
      [[ -z $(ip netns pids "$netns" 2>/dev/null) ]] && break
      sleep 0.1
    done
    for pid in $(ip netns pids "$netns" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null; done
  fi
  if mountpoint -q "$mnt" 2>/dev/null; then
    fusermount3 -u "$mnt" 2>/dev/null || fusermount3 -uz "$mnt" 2>/dev/null
  fi
  if [[ -n $nfs4fs_pid ]]; then
    for _ in $(seq 50); do kill -0 "$nfs4fs_pid" 2>/dev/null || break; sleep 0.1; done
    kill -TERM "$nfs4fs_pid" 2>/dev/null
    wait "$nfs4fs_pid" 2>/dev/null
  fi
  $backing_mounted && umount -l "$backing" 2>/dev/null
  $netns_made && ip netns del "$netns" 2>/dev/null
  if [[ $failures -gt 0 && -d $work/log ]]; then
    echo "--- Samba's logs (log level 1) ---" >&2
    tail -n 20 "$work"/log/* >&2 2>/dev/null
  fi
  rm -rf "$work"
}
trap stop_everything EXIT
trap 'exit 130' INT TERM HUP

mkdir -p "$mnt" "$backing" "$work"/{private,state,cache,lock,pid,ncalrpc,log} || unavailable "cannot prepare $work"
chmod 0755 "$work"
# A local ext4 keeps only about 4000 bytes in one attribute: the largest ACLs
# need the 64 KiB of a tmpfs.
mount -t tmpfs -o mode=0755 ravlen-interop "$backing" || unavailable "cannot mount a tmpfs"
backing_mounted=true
client_mode=()
case $encoding in
  xdr) ;;
  nfs40) client_mode=(--client=40) ;;
  nfs41) client_mode=(--client=41) ;;
  *) echo "FAIL: unknown encoding $encoding" >&2; exit 1 ;;
esac
env -u LD_PRELOAD "$nfs4fs" "$backing" "$mnt" -f -o allow_other,default_permissions "${client_mode[@]}" \
  </dev/null >"$work/log/nfs4fs" 2>&1 &
nfs4fs_pid=$!
for _ in $(seq $((start_limit * 10))); do
  mountpoint -q "$mnt" && break
  kill -0 "$nfs4fs_pid" 2>/dev/null || break
  sleep 0.1
done
mountpoint -q "$mnt" || unavailable "the emulated mount did not come up: $(cat "$work/log/nfs4fs")"

ip netns add "$netns" || unavailable "cannot make a network namespace"
netns_made=true
ip -n "$netns" link set lo up || unavailable "cannot bring up the namespace's loopback"

# Samba's module as each encoding needs it. In the nfs encoding Samba writes
# bare names ("bob"), which a server (and the mount) refuses, unless it
# writes ids: nfs4_id_numeric.
case $encoding in
  xdr) module_settings="nfs4acl_xattr:encoding = xdr
  nfs4acl_xattr:xattr_name = system.nfs4_acl_xdr
  nfs4acl_xattr:version = 41" ;;
  nfs40) module_settings="nfs4acl_xattr:encoding = nfs
  nfs4acl_xattr:version = 40
  nfs4acl_xattr:nfs4_id_numeric = yes" ;;
  nfs41) module_settings="nfs4acl_xattr:encoding = nfs
  nfs4acl_xattr:version = 41
  nfs4acl_xattr:xattr_name = system.nfs4_dacl
  nfs4acl_xattr:nfs4_id_numeric = yes" ;;
esac
# ravlen's id-mapping domain.
printf '[General]\nDomain = example.com\n' >"$work/idmapd.conf"
export RAVLEN_IDMAPD_CONF=$work/idmapd.conf

cat >"$conf" <<EOF
[global]
  workgroup = RAVLEN
  netbios name = RAVLENINTEROP
  server role = standalone server
  interfaces = 127.0.0.1/8
  bind interfaces only = yes
  smb ports = 445
  disable netbios = yes
  private dir = $work/private
  state directory = $work/state
  cache directory = $work/cache
  lock directory = $work/lock
  pid directory = $work/pid
  ncalrpc dir = $work/ncalrpc
  log file = $work/log/%m
  log level = 1
  passdb backend = tdbsam:$work/private/passdb.tdb
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
  rpc start on demand helpers = no
  acl map full control = no
[share]
  path = $mnt
  read only = no
  vfs objects = nfs4acl_xattr
  $module_settings
  nfs4acl_xattr:validate_mode = no
EOF

# Only root has a password: the file owners (alice, staff, ...) stay Unix
# users, whose SIDs are S-1-22-1-uid and S-1-22-2-gid.
printf '%s\n%s\n' "$password" "$password" | smbpasswd -c "$conf" -s -a root >"$work/log/smbpasswd" 2>&1 ||
  { fail "smbpasswd: $(cat "$work/log/smbpasswd")"; exit 1; }

# Each in a session of its own, made here (they refuse to make one when they
# already lead it): on the way out they signal their whole process group,
# which must not be this script's, nor CTest's.
setsid ip netns exec "$netns" "$dcerpcd" --libexec-rpcds -F --no-process-group -s "$conf" \
  </dev/null >"$work/log/dcerpcd.out" 2>&1 &
setsid ip netns exec "$netns" smbd -F --no-process-group -s "$conf" </dev/null >"$work/log/smbd.out" 2>&1 &
smbd_pid=$!

# smbcacls PATH ARGS...: inside the namespace, against the share; its noise
# about the domain SID of a standalone server goes to the log.
smb() {
  local path=$1
  shift
  timeout "$call_limit" ip netns exec "$netns" smbcacls -s "$conf" //127.0.0.1/share "$path" \
    -U "root%$password" "$@" 2>>"$work/log/smbcacls"
}

# Ready when smbd answers and samba-dcerpcd gives names to SIDs.
touch "$mnt/probe"
chown alice "$mnt/probe"
ready=false
for _ in $(seq $((start_limit * 4))); do
  if [[ $(smb probe) == *'OWNER:Unix User\alice'* ]]; then ready=true; break; fi
  kill -0 "$smbd_pid" 2>/dev/null || break
  sleep 0.25
done
$ready || { fail "smbd and samba-dcerpcd did not answer within ${start_limit}s (or ended)"; exit 1; }

# --- helpers -------------------------------------------------------------------

serial=0
# fresh KIND: a new file (f) or directory (d) owned by alice:staff, with the
# mount's default ACL; its name in the share is left in $made.
fresh() {
  serial=$((serial + 1))
  made=obj$serial
  if [[ $1 == d ]]; then mkdir "$mnt/$made"; else : >"$mnt/$made"; fi
  chown alice:staff "$mnt/$made"
}

# The ACL lines of smbcacls, in order, joined by ", ".
acl_lines() {
  smb "$@" | sed -n 's/^ACL://p' | paste -sd ',' | sed 's/,/, /g'
}
control_line() { smb "$@" | sed -n 's/^CONTROL://p'; }

# The stored attribute as 8-digit words, one entry (five words) per line
# after the header line "flags count".
stored_words() {
  local hex rest
  hex=$(getfattr --absolute-names -n system.nfs4_acl_xdr -e hex "$mnt/$1" 2>/dev/null |
    sed -n 's/^system.nfs4_acl_xdr=0x//p')
  echo "${hex:0:8} ${hex:8:8}"
  rest=${hex:16}
  while [[ -n $rest ]]; do
    echo "${rest:0:8} ${rest:8:8} ${rest:16:8} ${rest:24:8} ${rest:32:8}"
    rest=${rest:40}
  done
}

# The ravlen-get text entries (without the header and the empty line), ", "-joined.
get_entries() {
  "$ravlen_get" "$@" | grep -v '^#' | sed '/^$/d; s/^ *//' | paste -sd ',' | sed 's/,/, /g'
}

# TEXT with @alice, @bob, @carol and @staff replaced by their Unix SIDs.
with_sids() {
  local text=$1
  text=${text//@alice/S-1-22-1-1000} text=${text//@bob/S-1-22-1-1001} text=${text//@carol/S-1-22-1-1002}
  echo "${text//@staff/S-1-22-2-50}"
}

if [[ $encoding == xdr ]]; then
# --- 1. ravlen writes, smbcacls reads ---------------------------------------------
# kind ~ ravlen -s text ~ ravlen -p words (- for none) ~ CONTROL ~ ACL lines --numeric ~ ACL lines by name
while IFS='~' read -r kind text aclflags control numeric names; do
  [[ -z $kind || $kind == \#* ]] && continue
  kind=${kind// /} text=${text// /} aclflags=${aclflags// /}
  control=$(echo $control) numeric=$(echo $numeric) names=$(echo $names)
  numeric=$(with_sids "$numeric")
  fresh "$kind"; obj=$made
  out=$("$ravlen" -s "$text" "$mnt/$obj" 2>&1) || fail "ravlen -s $text: $out"
  if [[ $aclflags != - ]]; then out=$("$ravlen" -p "$aclflags" "$mnt/$obj" 2>&1) || fail "ravlen -p $aclflags: $out"; fi
  expect "smbcacls --numeric after ravlen -s $text -p $aclflags: control" "$control" "$(control_line "$obj" --numeric)"
  expect "smbcacls --numeric after ravlen -s $text" "$numeric" "$(acl_lines "$obj" --numeric)"
  expect "smbcacls by name after ravlen -s $text" "$names" "$(acl_lines "$obj")"
done <<'EOF'
f ~ owner@:rwx::allow                ~ - ~ 0x8004 ~ @alice:0/0x0/0x00000023 ~ Unix User\alice:ALLOWED/0x0/0x00000023
f ~ group@:rx::deny                  ~ - ~ 0x8004 ~ @staff:1/0x0/0x00000021 ~ Unix Group\staff:DENIED/0x0/0x00000021
f ~ everyone@:r::allow               ~ - ~ 0x8004 ~ S-1-1-0:0/0x0/0x00000001 ~ Everyone:ALLOWED/0x0/0x00000001
f ~ user:bob:full_set::allow         ~ - ~ 0x8004 ~ @bob:0/0x0/0x001f01ff ~ Unix User\bob:ALLOWED/0x0/FULL
f ~ group:staff:rwpxdDaARWcCos::deny ~ - ~ 0x8004 ~ @staff:1/0x0/0x001f01ff ~ Unix Group\staff:DENIED/0x0/FULL
f ~ user:bob:rwpxdDaARWcCos::allow   ~ - ~ 0x8004 ~ @bob:0/0x0/0x001f01ff ~ Unix User\bob:ALLOWED/0x0/FULL
f ~ user:bob:r::allow                ~ - ~ 0x8004 ~ @bob:0/0x0/0x00000001 ~ Unix User\bob:ALLOWED/0x0/0x00000001
f ~ user:bob:w::allow                ~ - ~ 0x8004 ~ @bob:0/0x0/0x00000002 ~ Unix User\bob:ALLOWED/0x0/0x00000002
f ~ user:bob:p::allow                ~ - ~ 0x8004 ~ @bob:0/0x0/0x00000004 ~ Unix User\bob:ALLOWED/0x0/0x00000004
f ~ user:bob:R::allow                ~ - ~ 0x8004 ~ @bob:0/0x0/0x00000008 ~ Unix User\bob:ALLOWED/0x0/0x00000008
f ~ user:bob:W::allow                ~ - ~ 0x8004 ~ @bob:0/0x0/0x00000010 ~ Unix User\bob:ALLOWED/0x0/0x00000010
f ~ user:bob:x::allow                ~ - ~ 0x8004 ~ @bob:0/0x0/0x00000020 ~ Unix User\bob:ALLOWED/0x0/0x00000020
f ~ user:bob:D::allow                ~ - ~ 0x8004 ~ @bob:0/0x0/0x00000040 ~ Unix User\bob:ALLOWED/0x0/0x00000040
f ~ user:bob:a::allow                ~ - ~ 0x8004 ~ @bob:0/0x0/0x00000080 ~ Unix User\bob:ALLOWED/0x0/0x00000080
f ~ user:bob:A::allow                ~ - ~ 0x8004 ~ @bob:0/0x0/0x00000100 ~ Unix User\bob:ALLOWED/0x0/0x00000100
f ~ user:bob:d::allow                ~ - ~ 0x8004 ~ @bob:0/0x0/0x00010000 ~ Unix User\bob:ALLOWED/0x0/D
f ~ user:bob:c::allow                ~ - ~ 0x8004 ~ @bob:0/0x0/0x00020000 ~ Unix User\bob:ALLOWED/0x0/0x00020000
f ~ user:bob:C::allow                ~ - ~ 0x8004 ~ @bob:0/0x0/0x00040000 ~ Unix User\bob:ALLOWED/0x0/P
f ~ user:bob:o::allow                ~ - ~ 0x8004 ~ @bob:0/0x0/0x00080000 ~ Unix User\bob:ALLOWED/0x0/O
f ~ user:bob:s::allow                ~ - ~ 0x8004 ~ @bob:0/0x0/0x00100000 ~ Unix User\bob:ALLOWED/0x0/0x00100000
f ~ user:bob:read_set::allow         ~ - ~ 0x8004 ~ @bob:0/0x0/0x00020089 ~ Unix User\bob:ALLOWED/0x0/0x00020089
f ~ user:bob:write_set::allow        ~ - ~ 0x8004 ~ @bob:0/0x0/0x00000116 ~ Unix User\bob:ALLOWED/0x0/0x00000116
f ~ user:bob:modify_set::allow       ~ - ~ 0x8004 ~ @bob:0/0x0/0x001301ff ~ Unix User\bob:ALLOWED/0x0/CHANGE
f ~ user:carol:r:S:audit             ~ - ~ 0x8004 ~ @carol:2/0x0/0x00000001 ~ Unix User\carol:2/0x0/0x00000001
f ~ user:carol:r:F:alarm             ~ - ~ 0x8004 ~ @carol:3/0x0/0x00000001 ~ Unix User\carol:3/0x0/0x00000001
f ~ user:bob:r:I:allow               ~ - ~ 0x8004 ~ @bob:0/0x10/0x00000001 ~ Unix User\bob:ALLOWED/I/0x00000001
d ~ user:bob:r:fd:allow              ~ - ~ 0x8004 ~ @bob:0/0x3/0x00000001 ~ Unix User\bob:ALLOWED/OI|CI/0x00000001
d ~ user:bob:r:fdnI:allow            ~ - ~ 0x8004 ~ @bob:0/0x17/0x00000001 ~ Unix User\bob:ALLOWED/OI|CI|NP|I/0x00000001
d ~ everyone@:r:fi:allow             ~ - ~ 0x8004 ~ S-1-1-0:0/0x9/0x00000001 ~ Everyone:ALLOWED/OI|IO/0x00000001
d ~ owner@:rwx:fd:allow              ~ - ~ 0x8004 ~ @alice:0/0x0/0x00000023, S-1-3-0:0/0xb/0x00000023 ~ Unix User\alice:ALLOWED/0x0/0x00000023, Creator Owner:ALLOWED/OI|CI|IO/0x00000023
d ~ group@:rx:fdi:allow              ~ - ~ 0x8004 ~ S-1-3-1:0/0xb/0x00000021 ~ Creator Group:ALLOWED/OI|CI|IO/0x00000021
f ~ owner@:rwx::allow,user:bob:r::deny,group:staff:w::allow ~ - ~ 0x8004 ~ @alice:0/0x0/0x00000023, @bob:1/0x0/0x00000001, @staff:0/0x0/0x00000002 ~ Unix User\alice:ALLOWED/0x0/0x00000023, Unix User\bob:DENIED/0x0/0x00000001, Unix Group\staff:ALLOWED/0x0/0x00000002
f ~ owner@:rwx::allow                ~ auto-inherit ~ 0x8404 ~ @alice:0/0x0/0x00000023 ~ Unix User\alice:ALLOWED/0x0/0x00000023
f ~ owner@:rwx::allow                ~ protected    ~ 0x9004 ~ @alice:0/0x0/0x00000023 ~ Unix User\alice:ALLOWED/0x0/0x00000023
f ~ owner@:rwx::allow                ~ defaulted    ~ 0x800c ~ @alice:0/0x0/0x00000023 ~ Unix User\alice:ALLOWED/0x0/0x00000023
EOF

# --- 2. smbcacls writes, ravlen-get reads (text, and JSON through a copy) ------------
# kind ~ smbcacls option ~ its ACL ~ ravlen-get -n entries ~ ravlen-get flags line
while IFS='~' read -r kind option acl entries flags; do
  [[ -z $kind || $kind == \#* ]] && continue
  kind=${kind// /} option=$(echo $option) acl=$(echo $acl) entries=$(echo $entries) flags=$(echo $flags)
  acl=$(with_sids "$acl")
  fresh "$kind"; obj=$made
  read -r -a options <<<"$option"
  smb "$obj" "${options[@]}" "$acl" >/dev/null || fail "smbcacls $option $acl failed"
  expect "ravlen-get -n after smbcacls $option $acl" "$entries" "$(get_entries -n "$mnt/$obj")"
  expect "ravlen-get flags after smbcacls $option $acl" "$flags" \
    "$("$ravlen_get" "$mnt/$obj" | sed -n 's/^# flags: //p')"
  # A copy through the JSON document stores the very same words.
  # (ravlen stores no ACL without entries: that one it cannot copy.)
  [[ -z $entries ]] && continue
  fresh "$kind"; copy=$made
  json=$("$ravlen_get" --json "$mnt/$obj")
  out=$("$ravlen" -j "$json" "$mnt/$copy" 2>&1) || fail "ravlen -j of $json: $out"
  expect "JSON copy of the ACL smbcacls $option $acl wrote" "$(stored_words "$obj")" "$(stored_words "$copy")"
done <<'EOF'
f ~ --set ~ ACL:@bob:ALLOWED/0x0/0x001f01ff ~ user:1001:rwxpDdaARWcCos:-------:allow ~
f ~ --set ~ ACL:@bob:DENIED/0x0/0x00000002,ACL:@carol:ALLOWED/0x0/0x00120089 ~ user:1001:-w------------:-------:deny, user:1002:r-----a-R-c--s:-------:allow ~
f ~ --set ~ ACL:Unix User\bob:ALLOWED/0x0/READ ~ user:1001:r-x---a-R-c--s:-------:allow ~
# smbcacls sorts what it sets: Everyone (S-1-1-0) before the Unix groups.
f ~ --set ~ ACL:Unix Group\staff:ALLOWED/0x0/0x00000001,ACL:Everyone:ALLOWED/0x0/0x00000021 ~ everyone@:r-x-----------:-------:allow, group@:r-------------:-------:allow ~
f ~ --set ~ ACL:@alice:ALLOWED/0x0/0x00000023 ~ owner@:rwx-----------:-------:allow ~
d ~ --set ~ ACL:@bob:ALLOWED/OI|CI/0x00000001 ~ user:1001:r-------------:fd-----:allow ~
d ~ --set ~ ACL:@bob:ALLOWED/OI|NP/0x00000001 ~ user:1001:r-------------:f--n---:allow ~
d ~ --set ~ ACL:@bob:ALLOWED/CI|IO|I/0x00000001 ~ user:1001:r-------------:-di---I:allow ~
d ~ --set ~ ACL:Creator Owner:ALLOWED/OI|CI|IO/0x00000023 ~ owner@:rwx-----------:fdi----:allow ~
# Samba's inheritable group@ (from CREATOR GROUP) has no identifier-group flag:
# the listing shows it as the unnamed flag bits it stores.
d ~ --set ~ ACL:Creator Group:ALLOWED/OI|CI|IO/0x00000021 ~ group@:r-x-----------:fdi----+0x0:allow ~
d ~ --add ~ ACL:@carol:DENIED/OI/0x00000004 ~ user:1002:---p----------:f------:deny, everyone@:r-x---a-R-c--s:-------:allow, group@:r-x---a-R-c--s:-------:allow, owner@:rwxpD-aARWcCos:-------:allow ~
# A protected DACL without entries: eight bytes, shown as an empty ACL.
d ~ --sddl --set ~ D:P ~ ~ protected:
f ~ --sddl --set ~ D:PAI(A;;0x1;;;S-1-22-1-1001) ~ user:1001:r-------------:-------:allow ~ protected:
EOF

# More than ravlen's 128 entries: 130 users, each allowed to read.
fresh f; obj=$made
many=$(for uid in $(seq 3000 3129); do printf 'ACL:S-1-22-1-%s:ALLOWED/0x0/0x00000001,' "$uid"; done)
smb "$obj" --set "${many%,}" >/dev/null || fail "smbcacls --set with 130 entries failed"
expect "ravlen-get lists the 130 entries smbcacls set" \
  "$(for uid in $(seq 3000 3129); do printf 'user:%s:r-------------:-------:allow\n' "$uid"; done)" \
  "$("$ravlen_get" "$mnt/$obj" | grep -v '^#' | sed '/^$/d; s/^ *//')"
expect "ravlen-get --json lists the 130 entries" 130 "$("$ravlen_get" --json "$mnt/$obj" | grep -o '"tag": "USER"' | wc -l)"

# The empty ACL in JSON.
fresh d; obj=$made
smb "$obj" --sddl --set 'D:P' >/dev/null || fail "smbcacls --sddl --set D:P failed"
expect "ravlen-get --json of Samba's empty ACL" "{\"path\": \"$mnt/$obj\", \"owner\": \"alice\", \"group\": \"staff\", \"acl\": [], \"nfs41_flags\": {\"PROTECTED\": true}}" \
  "$("$ravlen_get" --json "$mnt/$obj")"

# --- 3. Samba writes, ravlen changes one entry, Samba reads --------------------------
# kind ~ smbcacls --set ACL ~ ravlen arguments (| between them) ~ smbcacls --numeric ACL lines after
while IFS='~' read -r kind acl args after; do
  [[ -z $kind || $kind == \#* ]] && continue
  kind=${kind// /} acl=$(echo $acl) args=$(echo $args) after=$(echo $after)
  acl=$(with_sids "$acl") after=$(with_sids "$after")
  fresh "$kind"; obj=$made
  smb "$obj" --set "$acl" >/dev/null || fail "smbcacls --set $acl failed"
  before_words=$(stored_words "$obj")
  IFS='|' read -r -a ravlen_args <<<"$args"
  out=$("$ravlen" "${ravlen_args[@]}" "$mnt/$obj" 2>&1) || fail "ravlen $args on Samba's ACL: $out"
  expect "smbcacls after ravlen $args on $acl" "$after" "$(acl_lines "$obj" --numeric)"
  # Entries ravlen did not change keep their stored bytes exactly.
  changed=$(comm -3 <(echo "$before_words" | tail -n +2 | sort) <(stored_words "$obj" | tail -n +2 | sort) | wc -l)
  if ((changed > 2)); then fail "ravlen $args changed $changed stored entries of $acl, not one"; fi
done <<'EOF'
# The inheritable group@ that Samba stores without the identifier-group flag.
d ~ ACL:Creator Group:ALLOWED/OI|CI|IO/0x00000021,ACL:@bob:ALLOWED/0x0/0x00000001 ~ -m|group@:rx:fdi:allow|group@:rwx:fdi:allow ~ S-1-3-1:0/0xb/0x00000023, @bob:0/0x0/0x00000001
d ~ ACL:Creator Group:ALLOWED/OI|CI|IO/0x00000021,ACL:@bob:ALLOWED/0x0/0x00000001 ~ -x|group@:rx:fdi:allow ~ @bob:0/0x0/0x00000001
d ~ ACL:Creator Owner:ALLOWED/OI|CI|IO/0x00000023,ACL:@bob:ALLOWED/0x0/0x00000001 ~ -x|owner@:rwx:fdi:allow ~ @bob:0/0x0/0x00000001
# Written in the order smbcacls sorts them into: deny first, Everyone before Unix users.
f ~ ACL:@bob:DENIED/0x0/0x00000002,ACL:Everyone:ALLOWED/0x0/0x00000001,ACL:@carol:ALLOWED/0x0/0x00000001 ~ -m|user:carol:r::allow|user:carol:rw::allow ~ @bob:1/0x0/0x00000002, S-1-1-0:0/0x0/0x00000001, @carol:0/0x0/0x00000003
f ~ ACL:@bob:DENIED/0x0/0x00000002,ACL:Everyone:ALLOWED/0x0/0x00000001,ACL:@carol:ALLOWED/0x0/0x00000001 ~ -x|1 ~ @bob:1/0x0/0x00000002, @carol:0/0x0/0x00000001
f ~ ACL:@bob:DENIED/0x0/0x00000002,ACL:@carol:ALLOWED/0x0/0x00000001 ~ -a|user:alice:x::allow|1 ~ @bob:1/0x0/0x00000002, @alice:0/0x0/0x00000020, @carol:0/0x0/0x00000001
f ~ ACL:@bob:DENIED/0x0/0x00000002,ACL:@carol:ALLOWED/0x0/0x00000001 ~ -x|user:bob:w::deny ~ @carol:0/0x0/0x00000001
EOF

else
# --- the nfs encoding: ravlen writes, smbcacls reads ----------------------------
# The attribute Samba reads, and the who strings ravlen left there.
attribute=system.nfs4_acl
[[ $encoding == nfs41 ]] && attribute=system.nfs4_dacl
stored_whos() {
  getfattr --absolute-names --only-values -n "$attribute" "$mnt/$1" 2>/dev/null |
    tr -c '[:alnum:]@.' '\n' | grep -E '[[:alnum:]]@|^[0-9]{4}$' | paste -sd ' '
}
# kind ~ ravlen -s text ~ whos stored ~ smbcacls ACL lines by name
while IFS='~' read -r kind text whos names; do
  [[ -z $kind || $kind == \#* ]] && continue
  kind=${kind// /} text=${text// /} whos=$(echo $whos) names=$(echo $names)
  fresh "$kind"; obj=$made
  out=$("$ravlen" -s "$text" "$mnt/$obj" 2>&1) || fail "ravlen -s $text: $out"
  expect "whos stored by ravlen -s $text" "$whos" "$(stored_whos "$obj")"
  expect "smbcacls by name after ravlen -s $text" "$names" "$(acl_lines "$obj")"
done <<'EOF'
f ~ owner@:rwx::allow                ~ OWNER@ ~ Unix User\alice:ALLOWED/0x0/0x00000023
f ~ group@:rx::deny                  ~ GROUP@ ~ Unix Group\staff:DENIED/0x0/0x00000021
f ~ everyone@:r::allow               ~ EVERYONE@ ~ Everyone:ALLOWED/0x0/0x00000001
f ~ user:bob:full_set::allow         ~ bob@example.com ~ Unix User\bob:ALLOWED/0x0/FULL
f ~ group:staff:w::deny              ~ staff@example.com ~ Unix Group\staff:DENIED/0x0/0x00000002
f ~ user:1001:r::allow               ~ bob@example.com ~ Unix User\bob:ALLOWED/0x0/0x00000001
f ~ user:4242:r::allow               ~ 4242 ~ Unix User\4242:ALLOWED/0x0/0x00000001
d ~ user:bob:r:fd:allow              ~ bob@example.com ~ Unix User\bob:ALLOWED/OI|CI/0x00000001
d ~ everyone@:r:fi:allow             ~ EVERYONE@ ~ Everyone:ALLOWED/OI|IO/0x00000001
f ~ owner@:rwx::allow,user:bob:r::deny,group:staff:w::allow ~ OWNER@ bob@example.com staff@example.com ~ Unix User\alice:ALLOWED/0x0/0x00000023, Unix User\bob:DENIED/0x0/0x00000001, Unix Group\staff:ALLOWED/0x0/0x00000002
EOF

# --- the nfs encoding: smbcacls writes, ravlen-get reads ----------------------------
# kind ~ smbcacls --set ACL ~ ravlen-get entries by name
while IFS='~' read -r kind acl entries; do
  [[ -z $kind || $kind == \#* ]] && continue
  kind=${kind// /} acl=$(echo $acl) entries=$(echo $entries)
  acl=$(with_sids "$acl")
  fresh "$kind"; obj=$made
  smb "$obj" --set "$acl" >/dev/null || fail "smbcacls --set $acl failed"
  expect "ravlen-get after smbcacls --set $acl" "$entries" "$(get_entries "$mnt/$obj")"
  expect "ravlen-get shows no flags after smbcacls --set $acl" "" \
    "$("$ravlen_get" "$mnt/$obj" | sed -n 's/^# flags: //p')"
done <<'EOF'
f ~ ACL:@bob:ALLOWED/0x0/0x001f01ff ~ user:bob:rwxpDdaARWcCos:-------:allow
f ~ ACL:@bob:DENIED/0x0/0x00000002,ACL:@carol:ALLOWED/0x0/0x00120089 ~ user:bob:-w------------:-------:deny, user:carol:r-----a-R-c--s:-------:allow
f ~ ACL:@alice:ALLOWED/0x0/0x00000023 ~ owner@:rwx-----------:-------:allow
f ~ ACL:Unix Group\staff:ALLOWED/0x0/0x00000001,ACL:Everyone:ALLOWED/0x0/0x00000021 ~ everyone@:r-x-----------:-------:allow, group@:r-------------:-------:allow
d ~ ACL:@bob:ALLOWED/OI|CI/0x00000001 ~ user:bob:r-------------:fd-----:allow
d ~ ACL:Creator Owner:ALLOWED/OI|CI|IO/0x00000023 ~ owner@:rwx-----------:fdi----:allow
EOF

# A principal of another domain, which ravlen keeps as written, Samba maps
# by the part before "@": it sees the local user of that name.
fresh f; obj=$made
out=$("$ravlen" -s "owner@:rwx::allow,user:bob@other.example:r::allow" "$mnt/$obj" 2>&1) ||
  fail "ravlen -s with a foreign name: $out"
expect "whos stored with a foreign name" "OWNER@ bob@other.example" "$(stored_whos "$obj")"
expect "ravlen-get shows the foreign name as written" \
  "owner@:rwx-----------:-------:allow, user:bob@other.example:r-------------:-------:allow" \
  "$(get_entries "$mnt/$obj")"
expect "smbcacls reads the foreign name as the local user" \
  "Unix User\alice:ALLOWED/0x0/0x00000023, Unix User\bob:ALLOWED/0x0/0x00000001" "$(acl_lines "$obj")"
fi

echo "$checks checks, $failures failed"
((failures == 0)) || exit 1
echo "all checks passed"
