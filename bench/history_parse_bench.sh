#!/usr/bin/env bash
# Times reading a notary history answer of SIZE_MIB: the strict reader the
# client uses, the strict reader that builds a tree, and the JSON library's
# plain reader (all in history_parse_bench), then Python's json module on
# the same bytes.
#
#   bench/history_parse_bench.sh [SIZE_MIB (40)] [RUNS (5)]     BUILD_DIR=build by default
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib=${1:-40}
runs=${2:-5}
build_dir=${BUILD_DIR:-build}
bench=$build_dir/bench/history_parse_bench
if [[ ! -x $bench ]]; then
  echo "history_parse_bench: $bench is missing; build first (cmake --build $build_dir --target history_parse_bench)" >&2
  exit 1
fi
file=$(mktemp "${TMPDIR:-/tmp}/tollimerra-history.XXXXXX")
trap 'rm -f "$file"' EXIT
"$bench" "$size_mib" "$runs" "$file"
python3 - "$file" "$runs" <<'PYTHON'
import json, statistics, sys, time
path, runs = sys.argv[1], int(sys.argv[2])
data = open(path, 'rb').read()
times = []
for _ in range(runs):
    start = time.perf_counter()
    json.loads(data)
    times.append(time.perf_counter() - start)
print(f"python3 json.loads median:     {statistics.median(times):.3f} s")
PYTHON
