#!/usr/bin/env bash
# Command-line start-up: wall time from spawn to exit and peak resident
# memory of `tollimerra --version` and of a `tollimerra call` refused for its
# arguments, side by side with `curl --version` in the same run. Usage:
#   bench/cli_startup.sh [RUNS (31)]     BUILD_DIR=build by default
# Needs a build (cmake --build build --target tollimerra) and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-31}
build_dir=${BUILD_DIR:-build}
tollimerra=$(realpath -m "$build_dir/tollimerra")
if [[ ! -x $tollimerra ]]; then
  echo "cli_startup: $tollimerra is missing; build first (cmake --build $build_dir --target tollimerra)" >&2
  exit 1
fi

# The refused call stops at its arguments (a key id that is not a string),
# so neither the keychain nor the network is reached.
programs=$(printf '{
  "curl --version": {"argv": ["curl", "--version"], "status": 0},
  "tollimerra --version": {"argv": ["%s", "--version"], "status": 0},
  "tollimerra call (refused)": {"argv": ["%s", "call", "delete_credential", "{\\"keyId\\": 5}"], "status": 2}
}' "$tollimerra" "$tollimerra")
python3 bench/cli_startup.py "$runs" "$programs"
echo "$(curl --version | head -n 1 | cut -d' ' -f1-2); $(uname -m), $(nproc) processors"
