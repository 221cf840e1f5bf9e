#!/usr/bin/env bash
# Times `tollimerra call submit_for_notarization` of one large file against
# the stand-in service, beside the least the same work costs with common
# tools: two `sha256sum` runs (the create call's digest and the upload's
# payload hash) plus a `curl -T` PUT of the file to the same stand-in bucket
# host over the same TLS. The stand-in reads and hashes every uploaded byte
# before it judges a request, so curl's unsigned PUT costs it the same work
# as the signed one. A tighter bound with `openssl dgst -sha256` in place of
# sha256sum is printed as well. The parts alternate with the submissions so
# that all see the same machine load. Prints each run, the medians, the
# ratios and tollimerra's peak resident memory (from /usr/bin/time -v).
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
for tool in node openssl sha256sum curl /usr/bin/time; do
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
standin_pid=
cleanup() {
  if [[ -n $standin_pid ]]; then kill "$standin_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The stand-in on a free port; it stops by itself when our end of its
# standard input closes.
coproc STANDIN { exec node tests/node/standin/server.mjs --port 0 --cert-dir "$work/certs" --exit-with-stdin; }
standin_pid=$STANDIN_PID
read -r startup <&"${STANDIN[0]}"
field() { node -e 'const v = JSON.parse(process.argv[1])[process.argv[2]]; process.stdout.write(String(v));' "$startup" "$1"; }
port=$(field port)
ca_file=$(field caFile)
control_url=$(field controlUrl)
control_token=$(field controlToken)
export TOLLIMERRA_NOTARY_BASE_URL TOLLIMERRA_API_BASE_URL TOLLIMERRA_S3_ENDPOINT_SUFFIX TOLLIMERRA_S3_SCHEME
export TOLLIMERRA_CA_FILE=$ca_file
TOLLIMERRA_NOTARY_BASE_URL=$(field notaryBaseUrl)
TOLLIMERRA_API_BASE_URL=$(field apiBaseUrl)
TOLLIMERRA_S3_ENDPOINT_SUFFIX=$(field s3EndpointSuffix)
TOLLIMERRA_S3_SCHEME=$(field s3Scheme)
bucket_url="https://standin-notary-uploads.s3.localhost:$port/prefix/baseline.zip"

# A throwaway P-256 key, trusted by the stand-in, added and made active.
key_id=BENCHKEY01
issuer_id=57246542-96fe-1a63-e053-0824d011072a
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$work/key.p8" 2>/dev/null
key_json() {
  node -e 'const fs = require("fs"); const [file, keyId, issuerId, member] = process.argv.slice(1);
    process.stdout.write(JSON.stringify({ [member]: fs.readFileSync(file, "utf8"), keyId, issuerId, label: "bench" }));' \
    "$work/key.p8" "$key_id" "$issuer_id" "$1"
}
key_json privateKeyPem | curl -sSf --cacert "$ca_file" -H "X-Standin-Control-Token: $control_token" \
  -H 'Content-Type: application/json' --data-binary @- "$control_url/keys" >/dev/null
key_json p8Content | "$tollimerra" call add_credential - >/dev/null
"$tollimerra" call set_active_credential "{\"keyId\":\"$key_id\"}" >/dev/null

file=$work/Bench.zip
echo "Writing ${size_mib} MiB of random data ..."
head -c $((size_mib * 1048576)) /dev/urandom >"$file"
cat "$file" >/dev/null # into the page cache
bytes=$(stat -c %s "$file")

now_ns() { date +%s%N; }
seconds_since() { awk -v start="$1" -v end="$(now_ns)" 'BEGIN { printf "%.3f", (end - start) / 1e9 }'; }

# The parts of the lower bound, each timed on its own: hashing twice with
# sha256sum, hashing twice with `openssl dgst` (a faster hasher, for a
# tighter bound), and sending the whole file to the same host.
timed() {
  local start
  start=$(now_ns)
  "$@" >/dev/null
  seconds_since "$start"
}
hash_twice() { "$@" "$file" && "$@" "$file"; }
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
      process.exit(s.upload && s.upload.bytes === Number(process.argv[2]) && s.upload.matchesDeclaredSha256 ? 0 : 1);' \
    "$upload" "$bytes"; then
    echo "submit_bench: submission $id was not uploaded whole: $upload" >&2
    exit 1
  fi
  echo "$elapsed $rss"
}

sha_times=()
openssl_times=()
put_times=()
ours_times=()
peak_rss=0
printf '%-6s %14s %18s %10s %14s %14s\n' run '2x sha256sum s' '2x openssl dgst s' 'curl -T s' 'tollimerra s' 'peak RSS KiB'
for run in $(seq 1 "$runs"); do
  sha=$(timed hash_twice sha256sum)
  put=$(timed put_file)
  ossl=$(timed hash_twice openssl dgst -sha256)
  result=$(submit)
  read -r ours rss <<<"$result"
  sha_times+=("$sha")
  openssl_times+=("$ossl")
  put_times+=("$put")
  ours_times+=("$ours")
  if ((rss > peak_rss)); then peak_rss=$rss; fi
  printf '%-6s %14s %18s %10s %14s %14s\n' "$run" "$sha" "$ossl" "$put" "$ours" "$rss"
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
sha_median=$(median "${sha_times[@]}")
openssl_median=$(median "${openssl_times[@]}")
put_median=$(median "${put_times[@]}")
ours_median=$(median "${ours_times[@]}")
printf '%-6s %14s %18s %10s %14s\n' median "$sha_median" "$openssl_median" "$put_median" "$ours_median"
awk -v ours="$ours_median" -v sha="$sha_median" -v ossl="$openssl_median" -v put="$put_median" \
  -v rss="$peak_rss" -v mib="$size_mib" 'BEGIN {
  printf "bound 2x sha256sum + curl -T: %.3f s; ratio tollimerra / bound: %.3f\n", sha + put, ours / (sha + put)
  printf "tighter bound 2x openssl dgst + curl -T: %.3f s; ratio: %.3f\n", ossl + put, ours / (ossl + put)
  printf "tollimerra: %.1f MB/s end to end for %d MiB; peak resident set %.1f MiB\n", mib * 1048576 / ours / 1e6, mib, rss / 1024
}'
