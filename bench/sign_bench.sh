#!/usr/bin/env bash
# Times `tollimerra sign` of a large universal Mach-O executable (x86_64 and
# arm64, each slice carrying half the size in random bytes) beside
# `openssl dgst -sha256` of the same file: signing hashes every page of
# every slice once, so one digest of the file is the least the same work
# costs. The secure timestamps come from a loopback RFC 3161 authority
# (bench/timestamp_authority.py, answering with `openssl ts -reply`) that
# logs how long each answer took; that time is the authority's, not the
# signer's, and is subtracted from the signing's wall time. The identity is
# a throwaway chain's .p12 file, handed over in the TOLLIMERRA_SIGN_P12
# variables. Signing rewrites the file, so each run signs a fresh copy made
# before the clock starts, and every signed copy is checked with
# `tollimerra verify` after it stops. The two commands take turns, their
# order swapping each run, so that both see the same machine load. Prints
# each run, the medians, the ratio and the peak resident memory of both
# (from /usr/bin/time -v).
#
#   bench/sign_bench.sh [SIZE_MIB (100)] [RUNS (5)]     BUILD_DIR=build by default
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."

size_mib=${1:-100}
runs=${2:-5}
build_dir=${BUILD_DIR:-build}
tollimerra=$build_dir/tollimerra
for tool in clang-19 ld64.lld-19 llvm-lipo-19 openssl python3 /usr/bin/time; do
  if ! command -v "$tool" >/dev/null; then
    echo "sign_bench: $tool is missing (scripts/setup.sh installs it)" >&2
    exit 1
  fi
done
if [[ ! -x $tollimerra ]]; then
  echo "sign_bench: $tollimerra is missing; build first (cmake --build $build_dir --target tollimerra)" >&2
  exit 1
fi
if ((size_mib < 2 || runs < 1)); then
  echo "sign_bench: SIZE_MIB must be at least 2 and RUNS at least 1" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tollimerra-sign-bench.XXXXXX")
authority_pid=
cleanup() {
  if [[ -n $authority_pid ]]; then
    kill "$authority_pid" 2>/dev/null || true
    wait "$authority_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "Making a throwaway signing chain ..."
tests/support/make_signing_chain.sh "$work/chain" >/dev/null 2>&1
export TOLLIMERRA_SIGN_P12=$work/chain/application.p12
export TOLLIMERRA_SIGN_P12_PASSWORD=secret

mkdir "$work/authority"
python3 bench/timestamp_authority.py "$work/chain" "$work/authority" &
authority_pid=$!
for _ in $(seq 1 100); do
  [[ -s $work/authority/port ]] && break
  if ! kill -0 "$authority_pid" 2>/dev/null; then
    echo "sign_bench: the timestamp authority did not start" >&2
    exit 1
  fi
  sleep 0.1
done
if [[ ! -s $work/authority/port ]]; then
  echo "sign_bench: the timestamp authority gave no port" >&2
  exit 1
fi
timestamp_url="http://127.0.0.1:$(cat "$work/authority/port")/ts"
answers=$work/authority/answers.log
touch "$answers"

# Each slice is a tiny executable whose __TEXT segment carries a section of
# random bytes, put there by the linker, so the fixture takes seconds to make
# whatever its size.
echo "Making a universal executable of ${size_mib} MiB (x86_64 + arm64) ..."
printf 'int start(void) { return 0; }\n' >"$work/start.c"
slice_bytes=$((size_mib * 1048576 / 2))
slices=()
for architecture in x86_64 arm64; do
  head -c "$slice_bytes" /dev/urandom >"$work/blob-$architecture"
  clang-19 -target "$architecture-apple-macos11" -nostdlib -fuse-ld=lld --ld-path=ld64.lld-19 \
    -Wl,-e,_start -Wl,-sectcreate,__TEXT,__blob,"$work/blob-$architecture" \
    -o "$work/Bench-$architecture" "$work/start.c"
  rm "$work/blob-$architecture"
  slices+=("$work/Bench-$architecture")
done
fixture=$work/Bench
llvm-lipo-19 -create "${slices[@]}" -output "$fixture"
rm "${slices[@]}"
cat "$fixture" >/dev/null # into the page cache
bytes=$(stat -c %s "$fixture")
copy=$work/signed/Bench
mkdir "$work/signed"

now_ns() { date +%s%N; }
seconds_between() { awk -v start="$1" -v end="$2" 'BEGIN { printf "%.3f", (end - start) / 1e9 }'; }
peak_kib() { awk -F': ' '/Maximum resident set size/ { print $2 }' "$1"; }

# A fresh unsigned copy, written out and in the page cache before the clock
# starts, so neither the copy nor its write-back lands in the signing's time.
fresh_copy() {
  rm -f "$copy"
  cp "$fixture" "$copy"
  sync "$copy"
}

# The time the authority spent answering from the given line of its log on:
# the union of the answers' intervals, in case two ever overlap.
authority_seconds() {
  tail -n +"$(($1 + 1))" "$answers" | sort -n | awk '
    { if (NR == 1 || $1 > end) { total += end - start; start = $1; end = $2 } else if ($2 > end) end = $2 }
    END { if (NR > 0) total += end - start; printf "%.3f", total / 1e9 }'
}

# One digest by openssl; prints the wall time and the peak resident set in KiB.
digest() {
  local start end
  start=$(now_ns)
  /usr/bin/time -v -o "$work/openssl-time.txt" openssl dgst -sha256 "$fixture" >/dev/null
  end=$(now_ns)
  echo "$(seconds_between "$start" "$end") $(peak_kib "$work/openssl-time.txt")"
}

# One signing of a fresh copy; prints the wall time, the authority's share
# of it, the number of timestamps asked for and the peak resident set in KiB.
sign() {
  local start end before status=0
  fresh_copy
  before=$(wc -l <"$answers")
  start=$(now_ns)
  /usr/bin/time -v -o "$work/sign-time.txt" "$tollimerra" sign "$copy" --timestamp-url "$timestamp_url" \
    >/dev/null 2>"$work/sign-error.txt" || status=$?
  end=$(now_ns)
  if ((status != 0)); then
    echo "sign_bench: tollimerra sign failed (status $status):" >&2
    cat "$work/sign-error.txt" >&2
    return 1
  fi
  local stamps=$(($(wc -l <"$answers") - before))
  if ((stamps < 1)); then
    echo "sign_bench: the signing asked the authority for no timestamp" >&2
    return 1
  fi
  echo "$(seconds_between "$start" "$end") $(authority_seconds "$before") $stamps $(peak_kib "$work/sign-time.txt")"
}

# The signed copy checked by our own verifier against the throwaway root,
# outside the timing, so that no run counts a signing that did not work.
check_signed_copy() {
  local report
  if ! report=$(TOLLIMERRA_SIGN_TRUST=$work/chain/root.pem "$tollimerra" verify "$copy" --json); then
    echo "sign_bench: the signed copy does not verify: $report" >&2
    return 1
  fi
  if ! python3 -c 'import json, sys; sys.exit(0 if json.loads(sys.argv[1]).get("valid") is True else 1)' \
    "$report"; then
    echo "sign_bench: the signed copy is not valid: $report" >&2
    return 1
  fi
}

# One unrecorded round of each first, so that both programs and their
# libraries are in the page cache and the setup is known to work.
echo "Warming up (one signing, verified, and one digest; not recorded) ..."
sign >/dev/null
check_signed_copy
digest >/dev/null
echo "File: $bytes bytes; timestamp authority at $timestamp_url"

openssl_times=()
net_times=()
peak_rss=0
openssl_peak_rss=0
printf '%-6s %14s %14s %14s %12s %14s %18s\n' run 'openssl dgst s' 'sign wall s' 'authority s' 'sign net s' \
  'sign RSS KiB' 'openssl RSS KiB'
for run in $(seq 1 "$runs"); do
  if ((run % 2)); then
    read -r ossl ossl_rss <<<"$(digest)"
    read -r wall authority stamps rss <<<"$(sign)"
  else
    read -r wall authority stamps rss <<<"$(sign)"
    read -r ossl ossl_rss <<<"$(digest)"
  fi
  if [[ -z ${rss:-} || -z ${ossl_rss:-} ]]; then exit 1; fi
  check_signed_copy
  net=$(awk -v wall="$wall" -v authority="$authority" 'BEGIN { printf "%.3f", wall - authority }')
  openssl_times+=("$ossl")
  net_times+=("$net")
  if ((rss > peak_rss)); then peak_rss=$rss; fi
  if ((ossl_rss > openssl_peak_rss)); then openssl_peak_rss=$ossl_rss; fi
  printf '%-6s %14s %14s %14s %12s %14s %18s\n' "$run" "$ossl" "$wall" "$authority ($stamps)" "$net" "$rss" \
    "$ossl_rss"
  rss=
  ossl_rss=
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
openssl_median=$(median "${openssl_times[@]}")
net_median=$(median "${net_times[@]}")
printf '%-6s %14s %14s %14s %12s\n' median "$openssl_median" '' '' "$net_median"
awk -v ours="$net_median" -v ossl="$openssl_median" -v rss="$peak_rss" -v ossl_rss="$openssl_peak_rss" \
  -v bytes="$bytes" 'BEGIN {
  printf "ratio tollimerra sign (authority time taken out) / openssl dgst: %.3f (goal <= 1.2)\n", ours / ossl
  printf "openssl dgst %.1f MB/s, tollimerra sign %.1f MB/s\n", bytes / ossl / 1e6, bytes / ours / 1e6
  printf "peak resident set: tollimerra sign %.1f MiB (goal <= 32), openssl dgst %.1f MiB\n", rss / 1024, ossl_rss / 1024
}'
