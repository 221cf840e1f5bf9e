#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh) and checks it from outside
# the source tree: the programs run from an unpacked copy, the desktop entry
# and the metainfo pass their validators, lintian finds no error, apt can
# resolve its dependencies, the completions load in their shells, the
# manual page renders, and the command line finds the window program where
# the package puts it.
set -euo pipefail
cd "$(dirname "$0")/.."
repository=$PWD

scripts/package.sh >/dev/null
mapfile -t packages < <(ls build/tollimerra_*.deb)
if ((${#packages[@]} != 1)); then
  echo "check-package: expected one package in build/, found ${#packages[@]}" >&2
  exit 1
fi
package=$repository/${packages[0]}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$package" "$scratch/root"
root=$scratch/root
application_id=com.tollimerra.desktop
failed=0
fail() {
  echo "check-package: $*" >&2
  failed=1
}

# The programs run from the unpacked copy, from a folder with nothing of
# the source tree or the build around them.
mkdir "$scratch/elsewhere"
cd "$scratch/elsewhere"
version=$("$root/usr/bin/tollimerra" --version)
[[ $version == "Tollimerra "* ]] || fail "--version printed \"$version\""
"$root/usr/bin/tollimerra" --help | grep -q '^  tollimerra submit PATH' || fail "--help lacks the verbs"
# With no display the window program must be found and then refuse to
# start for want of one; not finding it is a different message.
window_output=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/tollimerra" 2>&1 || true)
[[ $window_output == *"Cannot open a display"* ]] ||
  fail "tollimerra did not start the installed window program: $window_output"
cd "$repository"

desktop-file-validate "$root/usr/share/applications/$application_id.desktop" || fail "the desktop entry is not valid"
appstreamcli validate --no-net "$root/usr/share/metainfo/$application_id.metainfo.xml" >/dev/null ||
  fail "the metainfo is not valid"
for size in 16 32 48 128 256; do
  [[ -s $root/usr/share/icons/hicolor/${size}x${size}/apps/$application_id.png ]] || fail "no ${size} px icon"
done

lintian --fail-on error --tag-display-limit 0 "$package" || fail "lintian found errors"
apt-get install --simulate "$package" >/dev/null || fail "apt cannot resolve the package's dependencies"

# The manual page renders without a warning from groff, and says what
# --help says.
man_page=$root/usr/share/man/man1/tollimerra.1.gz
man_warnings=$(MANWIDTH=200 man --warnings -l "$man_page" 2>&1 >/dev/null) || fail "man cannot render the page"
[[ -z $man_warnings ]] || fail "groff warns about the manual page: $man_warnings"
man_text=$(MANWIDTH=200 man -l "$man_page" 2>&1) || fail "man cannot render the page"
for verb_line in "tollimerra submit PATH" "tollimerra identities import FILE.p12"; do
  [[ $man_text == *"$verb_line"* ]] || fail "the manual page lacks \"$verb_line\""
done

# The completions load, and complete a verb and a subcommand.
completion_root=$root/usr/share
bash_words=$(bash -c 'source "$1"; complete -p tollimerra >/dev/null || exit 1
  COMP_WORDS=(tollimerra sub); COMP_CWORD=1; _tollimerra; echo "${COMPREPLY[*]}"
  COMP_WORDS=(tollimerra keys r); COMP_CWORD=2; _tollimerra; echo "${COMPREPLY[*]}"
  COMP_WORDS=(tollimerra submit --st); COMP_CWORD=2; _tollimerra; echo "${COMPREPLY[*]}"' \
  bash "$completion_root/bash-completion/completions/tollimerra") || fail "the bash completion does not load"
[[ $bash_words == $'submit\nremove\n--staple' ]] || fail "bash completed \"$bash_words\""
# Each verb's options as its synopsis in --help writes them, against what
# the bash completion offers after "--".
while read -r synopsis; do
  words=()
  read -ra tokens <<<"$synopsis"
  for token in "${tokens[@]}"; do
    [[ $token =~ ^[a-z]+$ ]] || break
    words+=("$token")
  done
  expected=$( (grep -o -- '--[a-z-]*' <<<"$synopsis" || true; echo --help) | sort -u | tr '\n' ' ')
  offered=$(bash -c 'source "$1"; shift; COMP_WORDS=("$@" --); COMP_CWORD=$(($# )); _tollimerra
    printf "%s\n" "${COMPREPLY[@]}" | sort -u | tr "\n" " "' bash "$completion_root/bash-completion/completions/tollimerra" \
    tollimerra "${words[@]:1}")
  [[ $offered == "$expected" ]] || fail "bash offers \"$offered\" for ${words[*]}, --help names \"$expected\""
done < <("$root/usr/bin/tollimerra" --help | sed -n '/^verbs for scripts/,$p' | grep '^  tollimerra ' | sed 's/^  //')
if command -v zsh >/dev/null; then
  zsh_file=$completion_root/zsh/vendor-completions/_tollimerra
  zsh -n "$zsh_file" || fail "the zsh completion does not parse"
  # The completion system's own functions stand in as printers of what
  # they are offered, one comma between words; zsh itself runs the rest of
  # the script.
  zsh_words=$(zsh -f -c 'compadd() { [[ $1 == -- ]] && shift; print -r -- "${(j:,:)@}"; }
    _describe() { print -r -- "${(P)2[1]}"; }
    source "$1" 2>/dev/null
    words=(tollimerra keys r); CURRENT=3; _tollimerra
    words=(tollimerra submit --); CURRENT=3; _tollimerra
    words=(tollimerra s); CURRENT=2; _tollimerra' zsh "$zsh_file") || fail "the zsh completion does not run"
  [[ $zsh_words == $'list,add,remove,use,test\n--wait,--timeout,--staple,--json,--quiet,--key,--key-id,--issuer,--help\ncall:run one command of the command table' ]] ||
    fail "zsh completed \"$zsh_words\""
fi
if command -v fish >/dev/null; then
  fish_file=$completion_root/fish/vendor_completions.d/tollimerra.fish
  fish -n "$fish_file" || fail "the fish completion does not parse"
  fish_words=$(fish -c "source '$fish_file'; complete -C 'tollimerra sub'; complete -C 'tollimerra submit --sta'" |
    cut -f1 | tr '\n' ' ')
  [[ $fish_words == "submit --staple " ]] || fail "fish completed \"$fish_words\""
fi

if ((failed)); then exit 1; fi
echo "check-package: $(basename "$package") ($(du -k "$package" | cut -f1) KiB) passed"
