#!/usr/bin/env bash
# Builds everything and runs every test: the stand-in service's own tests, then
# the C++ suites in a normal build and again under AddressSanitizer +
# UndefinedBehaviorSanitizer, then the fuzz targets, then lint.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

node --test tests/node/standin/standin.test.mjs

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

# The UI: the page's unit tests with a fake bridge; then, against the real
# core, the page in Debian's Chromium through `tollimerra serve` and the
# native window under Xvfb driven by WebKitWebDriver (screenshot in build/e2e).
(cd ui && npm test --silent)
xvfb-run -a scripts/with-keyring.sh node --test --test-concurrency=1 ui/e2e/*.e2e.test.mjs ui/e2e/window.smoke.test.mjs

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTOLLIMERRA_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs")

# The readers of outside input under libFuzzer, about 30 s per target.
scripts/fuzz.sh 30

scripts/lint.sh build
