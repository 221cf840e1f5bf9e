#!/usr/bin/env bash
# Builds the Debian package build/tollimerra_VERSION_ARCH.deb in its own
# build folder, build-package. It is configured as the usual build is
# (RelWithDebInfo: -O2 -g, as Debian builds its packages) so that ccache
# answers with what the other builds compiled; the binaries are stripped
# when they are packed.
set -euo pipefail
cd "$(dirname "$0")/.."

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD/..} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
# Files and folders in the package are 0644 and 0755 whoever builds it.
umask 022

cmake -S . -B build-package -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLLIMERRA_TESTS=OFF -DTOLLIMERRA_BENCH=OFF \
  -DTOLLIMERRA_PACKAGE_OUTPUT_DIR="$PWD/build" -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro,-z,now" >/dev/null
cmake --build build-package -j "$(nproc)" --target tollimerra tollimerra_window_program tollimerra_desktop_files
mkdir -p build
(cd build-package && cpack -G DEB >/dev/null)
ls build/tollimerra_*.deb
