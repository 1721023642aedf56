#!/bin/sh
# Runs a command ($@) inside a private D-Bus session with an unlocked
# gnome-keyring-daemon, under a temporary HOME, so programs it starts use a
# real Secret Service and never the user's own keyring.
# The command is a gtest binary: fails unless at least one of its tests ran.
# Exits with the command's status, or 77 when a tool is missing (1 under CI).
set -u
lib=$(dirname "$(realpath "$0")")/../support/script_lib.sh
. "$lib"
for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
  command -v "$tool" >/dev/null 2>&1 || missing_tool "$tool" "apt-get install dbus-bin gnome-keyring"
done
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvra-keyring.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
mkdir -p "$work/home" "$work/data" "$work/config" "$work/cache" "$work/run"
chmod 700 "$work/run"
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
  XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
# Plain malloc inside GLib, and the same leak suppressions as the store's own
# keyring tests, for sanitizer builds of the programs started.
export G_SLICE=always-malloc G_DEBUG=gc-friendly
supp=$(dirname "$(realpath "$0")")/../platform/lsan.supp
if [ -f "$supp" ]; then
  export LSAN_OPTIONS="suppressions=$supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fi

dbus-run-session -- sh -c '
  . "$0"
  printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
  i=0
  until dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; do
    i=$((i + 1))
    [ $i -lt 100 ] || { echo "gnome-keyring-daemon did not appear on the session bus" >&2; exit 1; }
    sleep 0.1
  done
  pid=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets | awk "{print \$2}")
  run_gtest "$@"; rc=$?
  [ -n "$pid" ] && kill "$pid"
  exit $rc
' "$lib" "$@"
