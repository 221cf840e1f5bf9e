#!/usr/bin/env bash
# Two upload figures for one large file, against the stand-in service:
#
# 1. Over a long-distance link: a loopback proxy (bench/slow_link_proxy.mjs)
#    holds each connection to 25 MB/s and adds 30 ms each way. The same
#    submission goes once in parts (up to four connections at once) and
#    once as one PUT (the stand-in refuses CreateMultipartUpload with 403,
#    which makes the uploader fall back to its single PUT).
# 2. A dropped connection at 90 %: the part that covers 90 % of the file is
#    reset half-way through its body; the time to finish is set beside the
#    same submission without a fault. Straight to the stand-in, no proxy.
#
# Runs alternate so that every variant sees the same machine load; prints
# each run, the medians and the ratios.
#
#   bench/upload_link_bench.sh [SIZE_MIB (1024)] [RUNS (3)]     BUILD_DIR=build by default
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ${TOLLIMERRA_KEYRING_SESSION:-} != inside ]]; then
  exec scripts/with-keyring.sh "$0" "$@"
fi

size_mib=${1:-1024}
runs=${2:-3}
build_dir=${BUILD_DIR:-build}
tollimerra=$build_dir/tollimerra
for tool in node openssl curl; do
  if ! command -v "$tool" >/dev/null; then
    echo "upload_link_bench: $tool is missing (scripts/setup.sh installs it)" >&2
    exit 1
  fi
done
if [[ ! -x $tollimerra ]]; then
  echo "upload_link_bench: $tollimerra is missing; build first (cmake --build $build_dir --target tollimerra)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tollimerra-link-bench.XXXXXX")
proxy_pid=
cleanup() {
  if [[ -n $proxy_pid ]]; then kill "$proxy_pid" 2>/dev/null || true; fi
  stop_standin
  rm -rf "$work"
}
trap cleanup EXIT
source bench/standin_session.sh
direct_suffix=$TOLLIMERRA_S3_ENDPOINT_SUFFIX

coproc PROXY { exec node bench/slow_link_proxy.mjs --target-port "$port" --rate 25000000 --delay-ms 30; }
proxy_pid=$PROXY_PID
read -r proxy_startup <&"${PROXY[0]}"
proxy_port=$(node -e 'process.stdout.write(String(JSON.parse(process.argv[1]).port))' "$proxy_startup")
slow_suffix=".s3.localhost:$proxy_port"

file=$work/Bench.zip
echo "Writing ${size_mib} MiB of random data ..."
head -c $((size_mib * 1048576)) /dev/urandom >"$file"
cat "$file" >/dev/null # into the page cache
bytes=$(stat -c %s "$file")
# The part that holds the byte at 90 % of the file, with the uploader's
# 16 MiB parts (files up to 156 GiB).
fault_part=$((bytes * 9 / 10 / 16777216 + 1))

now_ns() { date +%s%N; }
seconds_since() { awk -v start="$1" -v end="$(now_ns)" 'BEGIN { printf "%.3f", (end - start) / 1e9 }'; }

# One submission with the S3 host suffix given; prints the wall time and
# checks that the stand-in holds the whole file.
submit() {
  local suffix=$1 start id elapsed state
  start=$(now_ns)
  id=$(TOLLIMERRA_S3_ENDPOINT_SUFFIX=$suffix "$tollimerra" call submit_for_notarization "{\"filePath\":\"$file\"}")
  elapsed=$(seconds_since "$start")
  id=${id//\"/}
  state=$(control GET "/submissions/$id")
  if ! node -e 'const s = JSON.parse(process.argv[1]).submission;
      process.exit(s.upload && s.upload.bytes === Number(process.argv[2]) ? 0 : 1);' "$state" "$bytes"; then
    echo "upload_link_bench: submission $id was not uploaded whole: $state" >&2
    exit 1
  fi
  echo "$elapsed"
}

refuse_parts() {
  control POST /scripts '{"route":"createMultipartUpload","status":403,"contentType":"application/xml","body":"<Error><Code>AccessDenied</Code><Message>Access Denied</Message></Error>"}' >/dev/null
}
drop_at_ninety_percent() {
  control POST /scripts "{\"route\":\"uploadPart\",\"partNumber\":$fault_part,\"fault\":\"reset\",\"afterRequestBytes\":8388608}" >/dev/null
}

parts_times=()
single_times=()
clean_times=()
fault_times=()
printf '%-5s %18s %18s %14s %16s\n' run 'slow link parts s' 'slow link PUT s' 'no fault s' 'drop at 90% s'
for run in $(seq 1 "$runs"); do
  parts=$(submit "$slow_suffix")
  refuse_parts
  single=$(submit "$slow_suffix")
  clean=$(submit "$direct_suffix")
  drop_at_ninety_percent
  fault=$(submit "$direct_suffix")
  parts_times+=("$parts")
  single_times+=("$single")
  clean_times+=("$clean")
  fault_times+=("$fault")
  printf '%-5s %18s %18s %14s %16s\n' "$run" "$parts" "$single" "$clean" "$fault"
done
resets=$(control GET '/requests?route=uploadPart' | node -e 'let t = ""; process.stdin.on("data", (c) => (t += c)).on("end", () =>
  process.stdout.write(String(JSON.parse(t).requests.filter((r) => r.fault === "reset").length)));')

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
parts_median=$(median "${parts_times[@]}")
single_median=$(median "${single_times[@]}")
clean_median=$(median "${clean_times[@]}")
fault_median=$(median "${fault_times[@]}")
printf '%-5s %18s %18s %14s %16s\n' median "$parts_median" "$single_median" "$clean_median" "$fault_median"
awk -v parts="$parts_median" -v single="$single_median" -v clean="$clean_median" -v fault="$fault_median" \
  -v resets="$resets" -v part="$fault_part" 'BEGIN {
  printf "slow link: single PUT / parts = %.2f (goal >= 3)\n", single / parts
  printf "drop at 90%% (part %d reset %d times in all): with fault / without = %.3f (goal <= 1.2)\n", part, resets, fault / clean
}'
