#!/usr/bin/env bash
# Installs the Debian packages that building and testing ravlen needs, and
# only those that are missing. Nothing is downloaded from anywhere else.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev
  libjansson-dev
  libfuse3-dev fuse3
  libnss-wrapper attr time
  tmux
  clang libclang-rt-14-dev libfuzzer-14-dev
  groff-base man-db dpkg-dev
  # The interoperability test: smbd with the nfs4acl_xattr module, smbcacls,
  # and ip for its network namespace.
  samba samba-vfs-modules smbclient iproute2
)
# The editing tests drive a real vi; any vi will do.
command -v vi >/dev/null 2>&1 || packages+=(vim-tiny)
if [ -n "${RAVLEN_EXTRA_PACKAGES:-}" ]; then
  read -r -a extra <<<"$RAVLEN_EXTRA_PACKAGES"
  packages+=("${extra[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages are installed"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]}" >&2
  echo "install-deps: run as root (or: sudo apt-get install ${missing[*]})" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
# Packages with services (samba) must not start them: the tests start their
# own, in a namespace of their own. Debian's invoke-rc.d asks this script.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
  chmod 0755 /usr/sbin/policy-rc.d
  trap 'rm -f /usr/sbin/policy-rc.d' EXIT
fi
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
