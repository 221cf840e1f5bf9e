#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour
# sanitizers) and runs each for a bounded time from its seed corpus in
# fuzz/corpus/<target>. Fails on the first crash, leak or sanitizer report;
# the input that caused it is left in build-fuzz/findings.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET (30)] [TARGET ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
jobs=$(nproc)

CXX=clang++-19 cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLLIMERRA_FUZZ=ON \
  -DTOLLIMERRA_TESTS=OFF -DTOLLIMERRA_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j "$jobs"

targets=("$@")
if ((${#targets[@]} == 0)); then
  for seeds in fuzz/corpus/*/; do targets+=("$(basename "$seeds")"); done
fi

findings=$build_dir/findings
mkdir -p "$findings"

# One target's run; its report line is printed when it ends, its log kept.
run_target() {
  local target=$1 scratch log runs coverage
  # New inputs go to a scratch folder; the seeds in the repository stay as they are.
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/tollimerra-fuzz-$target.XXXXXX")
  log=$findings/$target.log
  if ! "$build_dir/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$findings/$target-" -print_final_stats=1 "$scratch" "fuzz/corpus/$target" >"$log" 2>&1; then
    rm -rf "$scratch"
    tail -n 60 "$log" >&2
    echo "fuzz: $target failed; the input is in $findings" >&2
    return 1
  fi
  rm -rf "$scratch"
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
  coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*' || echo '?')
  echo "fuzz: $target: $runs executions in ${seconds} s, coverage $coverage edges"
}

# Each target runs on one core, so as many run at once as there are cores;
# the first failure is reported after the targets under way have ended.
status=0
running=()
for target in "${targets[@]}"; do
  run_target "$target" &
  running+=("$!")
  if ((${#running[@]} >= jobs)); then
    wait "${running[0]}" || status=1
    running=("${running[@]:1}")
    ((status == 0)) || break
  fi
done
for pid in "${running[@]}"; do wait "$pid" || status=1; done
exit "$status"
