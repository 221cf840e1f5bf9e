#!/usr/bin/env bash
# Times the built-in archiver against `zip -qry` on a generated application
# bundle of about 20,000 files and 300 MB: large executables, many small
# binary, text and incompressible files, framework symbolic links, empty
# folders. Prints wall time, CPU time and archive size of each, best of N
# runs.
#
#   bench/archive_bench.sh [BUILD_DIR [RUNS]]      (defaults: build, 3)
#
# Environment: ARCHIVE_BENCH_THREADS and ARCHIVE_BENCH_LEVEL are passed to
# the bench program (defaults: one thread per processor, level 6);
# ARCHIVE_BENCH_KEEP=DIR generates the bundle into DIR/Bench.app once and
# reuses it on later runs.
set -Eeuo pipefail
trap 'echo "archive_bench: failed at line $LINENO" >&2' ERR
cd "$(dirname "$0")/.."
build_dir=${1:-build}
runs=${2:-3}
bench_program=$build_dir/bench/archive_bench
if [[ ! -x $bench_program ]]; then
  echo "archive_bench: build it first: cmake --build $build_dir --target archive_bench" >&2
  exit 1
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/archive-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
bundle=${ARCHIVE_BENCH_KEEP:-$scratch}/Bench.app
contents=$bundle/Contents
# The system's larger files, listed once; binary_bytes reads from them.
find /usr/lib /usr/bin -type f -size +100k 2>/dev/null | sort >"$scratch/binaries"

# Machine code is what bundles mostly hold: take it from the system's own
# shared libraries, as many bytes as asked for.
binary_bytes() {
  xargs -d '\n' cat <"$scratch/binaries" 2>/dev/null | head -c "$1" || true
}
# Property-list-like text, the same on every run.
text_bytes() {
  awk -v limit="$1" 'BEGIN {
    srand(42)
    while (written < limit) {
      line = sprintf("\t<key>Key%d</key>\n\t<string>%s value %d %x</string>\n", int(rand() * 5000),
                     (rand() < 0.5 ? "Localized" : "Setting"), int(rand() * 100000), int(rand() * 1e9))
      if (written + length(line) > limit) line = substr(line, 1, limit - written)
      printf "%s", line
      written += length(line)
    }
  }'
}
# Cuts a stream into files of one size, spread evenly over several folders.
split_into() {
  local folder=$1 size=$2 groups=$3
  local stream=$scratch/stream
  cat >"$stream"
  local total per_group
  total=$(stat -c %s "$stream")
  per_group=$(((total + groups - 1) / groups))
  for ((group = 0; group < groups; group++)); do
    mkdir -p "$folder/group$group"
    # dd reads only its own slice, so nothing in the pipe is cut short.
    dd if="$stream" bs=64K iflag=skip_bytes,count_bytes skip=$((group * per_group)) count="$per_group" status=none |
      (cd "$folder/group$group" && split -a 4 -b "$size" - part.)
  done
  rm -f "$stream"
}

generate_bundle() {
  mkdir -p "$contents/MacOS" "$contents/Resources/Empty/Nested" "$contents/Frameworks" "$contents/_CodeSignature"
  binary_bytes $((40 * 1024 * 1024)) >"$contents/MacOS/Bench"
  chmod 755 "$contents/MacOS/Bench"
  for framework in 1 2 3 4 5 6 7 8; do
    root=$contents/Frameworks/Kit$framework.framework
    mkdir -p "$root/Versions/A/Resources"
    binary_bytes $((10 * 1024 * 1024 + framework * 4096)) >"$root/Versions/A/Kit$framework"
    chmod 755 "$root/Versions/A/Kit$framework"
    ln -s A "$root/Versions/Current"
    ln -s "Versions/Current/Kit$framework" "$root/Kit$framework"
    ln -s Versions/Current/Resources "$root/Resources"
  done
  binary_bytes $((60 * 1024 * 1024)) | split_into "$contents/Resources/Nibs" 12k 10
  text_bytes $((40 * 1024 * 1024)) | split_into "$contents/Resources/Strings" 4k 50
  head -c $((80 * 1024 * 1024)) /dev/urandom | split_into "$contents/Resources/Images" 16k 20
  mkdir -p "$contents/Resources/Links"
  for index in $(seq 1 200); do ln -s "../Strings/group$((index % 50))" "$contents/Resources/Links/link$index"; done
  text_bytes 4000 >"$contents/Info.plist"
  # Helper tools and scripts are executable too.
  chmod 755 "$contents/Resources/Nibs/group0/"*
}

if [[ ! -d $bundle ]]; then
  echo "generating the bundle in $bundle ..." >&2
  generate_bundle
fi
files=$(find "$bundle" -type f | wc -l)
links=$(find "$bundle" -type l | wc -l)
bytes=$(du -sb "$bundle" | cut -f1)
echo "bundle: $files files, $links symbolic links, $((bytes / 1024 / 1024)) MiB" >&2

builtin_run() {
  rm -f "$scratch/builtin.zip"
  "$bench_program" "$bundle" "$scratch/builtin.zip" "${ARCHIVE_BENCH_THREADS:-0}" "${ARCHIVE_BENCH_LEVEL:-6}" >/dev/null
}
zip_run() {
  rm -f "$scratch/zip.zip"
  (cd "$(dirname "$bundle")" && zip -qry "$scratch/zip.zip" Bench.app)
}
# Prints "wall-ms cpu-ms" of one run; CPU time (user + system, all threads)
# is the fairer figure on a machine that others are using too.
measure() {
  local TIMEFORMAT='%3R %3U %3S'
  local times
  times=$({ time "$@"; } 2>&1)
  read -r real user system <<<"$times"
  awk -v r="$real" -v u="$user" -v s="$system" 'BEGIN { printf "%d %d\n", r * 1000, (u + s) * 1000 }'
}

# One untimed pass of each so both read from a warm page cache; then the
# two take turns, so that a change of load on the machine hits both alike.
builtin_run
zip_run
best() { sort -n | head -1; }
builtin_times=()
zip_times=()
for ((run = 0; run < runs; run++)); do
  builtin_times+=("$(measure builtin_run)")
  zip_times+=("$(measure zip_run)")
done
unzip -tq "$scratch/builtin.zip" >/dev/null

report() {
  local name=$1 archive=$2
  shift 2
  local wall cpu
  wall=$(printf '%s\n' "$@" | cut -d' ' -f1 | best)
  cpu=$(printf '%s\n' "$@" | cut -d' ' -f2 | best)
  printf '%-20s %12s %12s %14s\n' "$name" "$wall" "$cpu" "$(stat -c %s "$archive")"
}
printf '%-20s %12s %12s %14s\n' tool "wall (ms)" "cpu (ms)" "size (bytes)"
report "built-in archiver" "$scratch/builtin.zip" "${builtin_times[@]}"
report "zip -qry" "$scratch/zip.zip" "${zip_times[@]}"
