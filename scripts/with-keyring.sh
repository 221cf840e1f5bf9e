#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with its own unlocked
# gnome-keyring, a temporary HOME and a private runtime directory, so that
# tests use a real Secret Service without touching the user's keyring.
set -euo pipefail

if [[ ${TOLLIMERRA_KEYRING_SESSION:-} != inside ]]; then
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/tollimerra-keyring.XXXXXX")
  cleanup() { rm -rf "$scratch"; }
  trap cleanup EXIT
  mkdir -m 700 "$scratch/home" "$scratch/runtime"
  status=0
  HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" \
    XDG_DATA_HOME="$scratch/home/.local/share" XDG_CONFIG_HOME="$scratch/home/.config" \
    XDG_CACHE_HOME="$scratch/home/.cache" TOLLIMERRA_KEYRING_SESSION=inside \
    dbus-run-session -- "$0" "$@" || status=$?
  exit "$status"
fi

# Inside the private session: start the keyring, unlocked with a throwaway
# password (an empty one makes the daemon ask a prompter that cannot show),
# and wait until it owns the Secret Service name.
printf 'tollimerra-tests' | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
for _ in $(seq 1 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
    exec "$@"
  fi
  sleep 0.1
done
echo "with-keyring: the Secret Service did not start" >&2
exit 1
