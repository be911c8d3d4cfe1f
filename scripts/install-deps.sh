#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Sarvento need.
# Only what is missing is installed; running it again changes nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libcurl4-openssl-dev qtkeychain-qt6-dev libxml2-dev libarchive-dev libssh2-1-dev
  # test peers: a real FTP server, a real Telnet server, an HTTP server, the keychain
  vsftpd busybox-static python3 python3-pyftpdlib dbus gnome-keyring libsecret-1-0
  # SSH/SFTP peers: OpenSSH's server and dropbear (as receivers run it, with OpenSSH's sftp-server)
  openssh-server openssh-sftp-server dropbear-bin openssh-client
  # the sanitizer build and the fuzz targets (libFuzzer is in clang's runtime package)
  clang libclang-rt-14-dev
  # scripts/check-install.sh: the validators of the desktop entry, the metainfo and the manual pages, and
  # what cpack's Debian package needs (dpkg-shlibdeps for the dependencies, file to find the programs)
  desktop-file-utils appstream man-db groff-base dpkg-dev file
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get -o DPkg::Lock::Timeout=120 update -qq
# Keep package scripts from starting the servers as system services: the tests start their own.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' | $sudo tee /usr/sbin/policy-rc.d >/dev/null
  $sudo chmod 755 /usr/sbin/policy-rc.d
  trap '$sudo rm -f /usr/sbin/policy-rc.d' EXIT
fi
$sudo apt-get -o DPkg::Lock::Timeout=120 install -y -qq --no-install-recommends "${missing[@]}"
