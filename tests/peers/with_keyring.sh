#!/bin/sh
# Runs a command in its own D-Bus session with an unlocked GNOME keyring in a scratch home,
# so that keychain tests never touch the user's own keyring.
# usage: with_keyring.sh COMMAND [ARGS...]
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config"
unset DBUS_SESSION_BUS_ADDRESS
if ! command -v dbus-run-session >/dev/null || ! command -v gnome-keyring-daemon >/dev/null; then
  exec "$@" # the test sees no keychain and says so
fi
dbus-run-session -- sh -c 'printf "sarvento-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec "$@"' sh "$@" 2>&1 \
  | grep -v "Failed to set fd limit"
