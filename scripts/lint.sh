#!/usr/bin/env bash
# The one lint entry point, shared by developers and CI: formatting of every
# C++ file, clang-tidy over the core's sources, then ESLint over the page's
# sources (with the rules that keep its imports one-way and free of cycles).
# Needs a configured build directory (for compile_commands.json); pass it as
# $1 (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}

mapfile -t cpp_files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.hpp' '*.h' '*.mm')
status=0
if ((${#cpp_files[@]})); then
  clang-format --dry-run --Werror "${cpp_files[@]}" || status=1
fi

if [[ ! -f $build_dir/compile_commands.json ]]; then
  echo "lint: $build_dir/compile_commands.json is missing; configure the build first" >&2
  exit 1
fi
mapfile -t tidy_files < <(printf '%s\n' "${cpp_files[@]}" | grep -E '^src/.*\.cpp$' | grep -vE '\.(macos|cocoa)\.')
if ((${#tidy_files[@]})); then
  printf "%s\n" "${tidy_files[@]}" | xargs -P 2 -n 4 clang-tidy-19 -p "$build_dir" --quiet 2>/dev/null || status=1
fi

(cd ui && npx --no-install eslint --max-warnings 0 .) || status=1
exit "$status"
