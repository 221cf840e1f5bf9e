#!/usr/bin/env bash
# The History screen with a long history in Debian's Chromium, beside a plain
# page that renders every row (see bench/history_screen.mjs). Runs inside a
# private keyring session, since the bench adds an API key to the keychain.
#
#   bench/history_screen.sh [RUNS (5)] [COUNT (10000)]     BUILD_DIR=build by default
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ${TOLLIMERRA_KEYRING_SESSION:-} != inside ]]; then
  exec scripts/with-keyring.sh "$0" "$@"
fi

for tool in node /usr/bin/chromium; do
  if ! command -v "$tool" >/dev/null; then
    echo "history_screen: $tool is missing (scripts/setup.sh installs it)" >&2
    exit 1
  fi
done
for dir in ui tests/node; do
  if [[ ! -d $dir/node_modules ]]; then
    echo "history_screen: $dir/node_modules is missing; run (cd $dir && npm ci) first" >&2
    exit 1
  fi
done
export TOLLIMERRA_EXECUTABLE=${TOLLIMERRA_EXECUTABLE:-${BUILD_DIR:-build}/tollimerra}
if [[ ! -x $TOLLIMERRA_EXECUTABLE ]]; then
  echo "history_screen: $TOLLIMERRA_EXECUTABLE is missing; build first (cmake --build build --target tollimerra)" >&2
  exit 1
fi

# The bench stops what it starts and removes its folders itself. Should it
# be killed outright, its process group (the stand-in, the server) goes
# with it and its scratch space, under this TMPDIR, is removed here.
work=$(mktemp -d "${TMPDIR:-/tmp}/tollimerra-history-bench.XXXXXX")
bench_group=
cleanup() {
  if [[ -n $bench_group ]]; then
    kill -TERM -- "-$bench_group" 2>/dev/null || true
    wait "$bench_group" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

set -m # the bench gets a process group of its own
TMPDIR=$work node bench/history_screen.mjs "$@" &
bench_group=$!
set +m
status=0
wait "$bench_group" || status=$?
exit "$status"
