#!/usr/bin/env bash
# Times `tollimerra call submit_for_notarization` of one large file against
# the stand-in service, beside the least the same work costs with common
# tools: one `openssl dgst -sha256` of the file (the digest the create call
# needs) plus one `curl -T` PUT of the file to the same stand-in bucket host
# over the same TLS. The submission reads the file once for all its digests
# and once more to send it. The stand-in reads and hashes every uploaded
# byte before it judges a request, so curl's unsigned PUT costs it the same
# work as the signed parts. The parts alternate with the submissions so that
# all see the same machine load. Prints each run, the medians, the ratio and
# tollimerra's peak resident memory (from /usr/bin/time -v).
#
#   bench/submit_bench.sh [SIZE_MIB (1024)] [RUNS (3)]     BUILD_DIR=build by default
set -euo pipefail
cd "$(dirname "$0")/.."

# The key lives in a keychain: run everything inside a private keyring session.
if [[ ${TOLLIMERRA_KEYRING_SESSION:-} != inside ]]; then
  exec scripts/with-keyring.sh "$0" "$@"
fi

size_mib=${1:-1024}
runs=${2:-3}
build_dir=${BUILD_DIR:-build}
tollimerra=$build_dir/tollimerra
for tool in node openssl curl /usr/bin/time; do
  if ! command -v "$tool" >/dev/null; then
    echo "submit_bench: $tool is missing (scripts/setup.sh installs it)" >&2
    exit 1
  fi
done
if [[ ! -x $tollimerra ]]; then
  echo "submit_bench: $tollimerra is missing; build first (cmake --build $build_dir --target tollimerra)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tollimerra-submit-bench.XXXXXX")
cleanup() {
  stop_standin
  rm -rf "$work"
}
trap cleanup EXIT
source bench/standin_session.sh
bucket_url="https://standin-notary-uploads.s3.localhost:$port/prefix/baseline.zip"

file=$work/Bench.zip
echo "Writing ${size_mib} MiB of random data ..."
head -c $((size_mib * 1048576)) /dev/urandom >"$file"
cat "$file" >/dev/null # into the page cache
bytes=$(stat -c %s "$file")

now_ns() { date +%s%N; }
seconds_since() { awk -v start="$1" -v end="$(now_ns)" 'BEGIN { printf "%.3f", (end - start) / 1e9 }'; }

# The parts of the lower bound, each timed on its own: hashing once with
# `openssl dgst` and sending the whole file to the same host.
timed() {
  local start
  start=$(now_ns)
  "$@" >/dev/null
  seconds_since "$start"
}
put_file() {
  local status
  status=$(curl -sS --cacert "$ca_file" -H 'Expect:' -H 'Content-Type: application/zip' -T "$file" \
    -o /dev/null -w '%{http_code}' "$bucket_url")
  # Refused for its missing signature, but only after the whole body was read.
  if [[ $status != 400 && $status != 403 ]]; then
    echo "submit_bench: the baseline PUT answered $status" >&2
    return 1
  fi
}

# One submission; prints the wall time and the peak resident set in KiB.
submit() {
  local start id rss
  start=$(now_ns)
  id=$(/usr/bin/time -v -o "$work/time.txt" "$tollimerra" call submit_for_notarization "{\"filePath\":\"$file\"}")
  local elapsed
  elapsed=$(seconds_since "$start")
  rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
  id=${id//\"/}
  local upload
  upload=$(curl -sSf --cacert "$ca_file" -H "X-Standin-Control-Token: $control_token" "$control_url/submissions/$id")
  if ! node -e 'const s = JSON.parse(process.argv[1]).submission;
      const whole = s.upload && s.upload.bytes === Number(process.argv[2]);
      process.exit(whole && (s.upload.matchesDeclaredSha256 || s.upload.parts) ? 0 : 1);' \
    "$upload" "$bytes"; then
    echo "submit_bench: submission $id was not uploaded whole: $upload" >&2
    exit 1
  fi
  echo "$elapsed $rss"
}

openssl_times=()
put_times=()
ours_times=()
peak_rss=0
printf '%-6s %16s %10s %14s %14s\n' run 'openssl dgst s' 'curl -T s' 'tollimerra s' 'peak RSS KiB'
for run in $(seq 1 "$runs"); do
  put=$(timed put_file)
  ossl=$(timed openssl dgst -sha256 "$file")
  result=$(submit)
  read -r ours rss <<<"$result"
  openssl_times+=("$ossl")
  put_times+=("$put")
  ours_times+=("$ours")
  if ((rss > peak_rss)); then peak_rss=$rss; fi
  printf '%-6s %16s %10s %14s %14s\n' "$run" "$ossl" "$put" "$ours" "$rss"
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
openssl_median=$(median "${openssl_times[@]}")
put_median=$(median "${put_times[@]}")
ours_median=$(median "${ours_times[@]}")
printf '%-6s %16s %10s %14s\n' median "$openssl_median" "$put_median" "$ours_median"
awk -v ours="$ours_median" -v ossl="$openssl_median" -v put="$put_median" \
  -v rss="$peak_rss" -v mib="$size_mib" 'BEGIN {
  printf "bound openssl dgst + curl -T: %.3f s; ratio tollimerra / bound: %.3f (goal <= 1.10)\n", ossl + put, ours / (ossl + put)
  printf "tollimerra: %.1f MB/s end to end for %d MiB; peak resident set %.1f MiB (goal <= 32)\n", mib * 1048576 / ours / 1e6, mib, rss / 1024
}'
