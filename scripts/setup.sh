#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12
# machine. Safe to run again: it only installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

debian_packages=(
  build-essential cmake pkg-config git ccache
  clang-format clang-tidy-19 clang-19 libclang-rt-19-dev
  libcurl4-openssl-dev libssl-dev openssl nlohmann-json3-dev
  libsecret-1-dev gnome-keyring libsecret-tools dbus dbus-x11
  libzip-dev zlib1g-dev libplist-dev zip unzip
  libgtk-4-dev libwebkitgtk-6.0-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  xvfb xauth xdotool webkit2gtk-driver chromium fonts-noto-color-emoji
  nodejs curl python3 time
  lld-19 llvm-19 libplist-utils genisoimage 7zip dmg2img libarchive-tools python3-macholib python3-asn1crypto
  libsqlite3-dev sqlite3
  librsvg2-bin lintian desktop-file-utils appstream man-db fish zsh
)

missing=()
for package in "${debian_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  sudo_prefix=()
  if [[ $(id -u) -ne 0 ]]; then sudo_prefix=(sudo); fi
  echo "setup: installing ${missing[*]}"
  "${sudo_prefix[@]}" apt-get update -qq -o DPkg::Lock::Timeout=600
  DEBIAN_FRONTEND=noninteractive "${sudo_prefix[@]}" apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=600 "${missing[@]}"
fi

# Node packages for the UI, the stand-in service and the test oracles.
for dir in ui tests/node; do
  if [[ -f $dir/package.json ]]; then
    stamp=$dir/node_modules/.setup-stamp
    if [[ ! -f $stamp || $dir/package-lock.json -nt $stamp || $dir/package.json -nt $stamp ]]; then
      (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
      touch "$stamp"
    fi
  fi
done
echo "setup: done"
