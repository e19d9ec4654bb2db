#!/bin/sh
# Runs a command with a throw-away home, runtime folder and unlocked gnome-keyring. Start it
# inside a private session bus: dbus-run-session -- sh scripts/with-keyring.sh COMMAND...
set -e
XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
HOME=$(mktemp -d)
XDG_CONFIG_HOME="$HOME/.config"
export XDG_RUNTIME_DIR HOME XDG_CONFIG_HOME
cleanup() { rm -rf "$XDG_RUNTIME_DIR" "$HOME"; }
trap cleanup EXIT
eval "$(printf '%s' 'test-keyring-password' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
"$@"
