#!/bin/sh
# Runs a command with a throw-away home, runtime folder and unlocked gnome-keyring. Start it
# inside a private session bus: dbus-run-session -- sh scripts/with-keyring.sh COMMAND...
set -e
XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
HOME=$(mktemp -d)
XDG_CONFIG_HOME="$HOME/.config"
export XDG_RUNTIME_DIR HOME XDG_CONFIG_HOME
# The keyring daemon lives until the session bus ends, after this script, and may still be
# writing its files: a folder it refills is tried again, and never turns a pass into a failure.
cleanup() {
  rm -rf "$XDG_RUNTIME_DIR" "$HOME" 2>/dev/null ||
    { sleep 0.2; rm -rf "$XDG_RUNTIME_DIR" "$HOME" 2>/dev/null || true; }
}
trap cleanup EXIT
eval "$(printf '%s' 'test-keyring-password' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
"$@"
