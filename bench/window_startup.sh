#!/usr/bin/env bash
# Window start-up: time from start to the first painted frame of the UI
# document, and resident memory of the processes that show it, for the
# application window beside WebKit's own MiniBrowser showing the same
# document (served by `tollimerra serve`). Runs on a private Xvfb display
# and D-Bus session. Usage: bench/window_startup.sh [RUNS] (default 5).
# Needs a build (build/tollimerra) and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}

if [[ ${TOLLIMERRA_BENCH_INSIDE:-} != yes ]]; then
  # A screen larger than the window, no window manager: windows open at 0,0.
  TOLLIMERRA_BENCH_INSIDE=yes exec xvfb-run -a -s "-screen 0 1280x1024x24" scripts/with-keyring.sh "$0" "$@"
fi

minibrowser=/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/MiniBrowser
build/tollimerra serve --port 0 >"$XDG_RUNTIME_DIR/serve.out" &
serve_pid=$!
trap 'kill "$serve_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  address=$(grep -o 'http://127.0.0.1:[0-9]*/?token=[0-9a-f]*' "$XDG_RUNTIME_DIR/serve.out" || true)
  [[ -n $address ]] && break
  sleep 0.1
done

programs=$(printf '{"tollimerra": ["%s"], "MiniBrowser": ["%s", "%s"]}' \
  "$PWD/build/tollimerra" "$minibrowser" "$address")
python3 bench/window_startup.py "$runs" "$programs"
