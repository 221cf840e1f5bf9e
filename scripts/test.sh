#!/usr/bin/env bash
# Builds everything and runs every test: the stand-in service's own tests, then
# the C++ suites in a normal build and again under AddressSanitizer +
# UndefinedBehaviorSanitizer, then the fuzz targets, then lint.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each phase reports how long it took, so a slow run shows where the time went.
phase_started=$SECONDS
phase() {
  echo "test: $1 ($((SECONDS - phase_started)) s since the start)"
}

scripts/setup.sh
phase "setup done"

node --test tests/node/standin/standin.test.mjs
phase "stand-in tests done"

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
phase "build done"
(cd build && ctest --output-on-failure -j "$jobs")
phase "C++ tests done"

# The UI: the page's unit tests with a fake bridge; then, against the real
# core, the page in Debian's Chromium through `tollimerra serve` and the
# native window under Xvfb driven by WebKitWebDriver (screenshot in build/e2e).
(cd ui && npm test --silent)
xvfb-run -a scripts/with-keyring.sh node --test --test-concurrency=1 ui/e2e/*.e2e.test.mjs ui/e2e/window.smoke.test.mjs
phase "UI tests done"

# The benchmarks are measured in the normal build; the sanitizer build leaves them out.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTOLLIMERRA_SANITIZE=ON -DTOLLIMERRA_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
phase "sanitizer build done"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs")
phase "sanitizer tests done"

# The readers of outside input under libFuzzer, 20 s per target here; longer
# campaigns run with `scripts/fuzz.sh SECONDS`.
scripts/fuzz.sh 20
phase "fuzzing done"

scripts/check-package.sh
phase "package checked"

scripts/lint.sh build
phase "lint done"
