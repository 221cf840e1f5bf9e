#!/usr/bin/env bash
# Times compute_sha256 against `openssl dgst -sha256` on one large file, the
# runs of the two interleaved so that both see the same machine load, with
# the file in the page cache for both. Prints each run's throughput and the
# median ratio.
#
#   bench/hash_bench.sh [SIZE_MIB (1024)] [RUNS (5)]     BUILD_DIR=build by default
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib=${1:-1024}
runs=${2:-5}
build_dir=${BUILD_DIR:-build}
bench=$build_dir/bench/tollimerra_hash_bench
if [[ ! -x $bench ]]; then
  echo "hash_bench: $bench is missing; build first (cmake --build $build_dir --target tollimerra_hash_bench)" >&2
  exit 1
fi

file=$(mktemp "${TMPDIR:-/tmp}/tollimerra-hash-bench.XXXXXX")
trap 'rm -f "$file"' EXIT
echo "Writing ${size_mib} MiB of random data ..."
head -c $((size_mib * 1048576)) /dev/urandom >"$file"
cat "$file" >/dev/null  # into the page cache

now_ns() { date +%s%N; }
# Runs one hashing command; prints its throughput in MB/s (10^6 bytes) and
# the digest it printed.
timed() {
  local start end output
  start=$(now_ns)
  output=$("$@")
  end=$(now_ns)
  awk -v bytes=$((size_mib * 1048576)) -v ns=$((end - start)) -v digest="${output%% *}" \
    'BEGIN { printf "%.1f %s\n", bytes / (ns / 1e9) / 1e6, digest }'
}

openssl_rates=()
ours_rates=()
printf '%-6s %20s %20s\n' run 'openssl MB/s' 'compute_sha256 MB/s'
for run in $(seq 1 "$runs"); do
  read -r openssl_rate openssl_digest < <(timed openssl dgst -sha256 -r "$file")
  read -r ours_rate ours_digest < <(timed "$bench" "$file")
  if [[ $ours_digest != "$openssl_digest" ]]; then
    echo "hash_bench: digests differ: openssl $openssl_digest, compute_sha256 $ours_digest" >&2
    exit 1
  fi
  openssl_rates+=("$openssl_rate")
  ours_rates+=("$ours_rate")
  printf '%-6s %20s %20s\n' "$run" "$openssl_rate" "$ours_rate"
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
openssl_median=$(median "${openssl_rates[@]}")
ours_median=$(median "${ours_rates[@]}")
printf '%-6s %20s %20s\n' median "$openssl_median" "$ours_median"
awk -v ours="$ours_median" -v theirs="$openssl_median" \
  'BEGIN { printf "ratio compute_sha256 / openssl (medians): %.3f\n", ours / theirs }'
echo "openssl: $(openssl version)"
