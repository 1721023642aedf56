#!/bin/sh
# Runs the secret store test binary ($1) against real D-Bus sessions and a real
# gnome-keyring-daemon, once per KELVRA_KEYRING_MODE. Everything lives under a
# private temporary HOME, so a real user's keyring is never touched.
# Exits 0 when every mode passes, 1 when one fails (or a mode ran no test),
# 77 when a tool is missing (1 under CI).
set -u

if [ $# -ne 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 path/to/secret_store_test" >&2
  exit 2
fi
here=$(dirname "$(realpath "$0")")
lib="$here/../support/script_lib.sh"
. "$lib"
for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
  command -v "$tool" >/dev/null 2>&1 || missing_tool "$tool" "apt-get install dbus-bin gnome-keyring"
done

test_bin=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvra-keyring.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

mkdir -p "$work/home" "$work/data" "$work/config" "$work/cache" "$work/run"
chmod 700 "$work/run"
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
  XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run"
# No display: nothing may ever show a dialog from here.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS KELVRA_KEYRING_MODE
# Plain malloc inside GLib, so LeakSanitizer sees its allocations.
export G_SLICE=always-malloc G_DEBUG=gc-friendly
# dlopen'd GLib/libsecret keep some one-time allocations for the process life.
if [ -f "$here/lsan.supp" ]; then
  export LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fi

# Helpers used inside each D-Bus session, where DBUS_SESSION_BUS_ADDRESS is set.
cat >"$work/session.sh" <<'EOF'
# Waits (up to about 10 s) until the keyring daemon owns its bus name.
wait_for_keyring() {
  i=0
  while [ $i -lt 100 ]; do
    if dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
        grep -q true; then
      return 0
    fi
    sleep 0.1
    i=$((i + 1))
  done
  echo "gnome-keyring-daemon did not appear on the session bus" >&2
  return 1
}
# The pid of the process owning the Secret Service name.
keyring_pid() {
  dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets |
    awk '{print $2}'
}
EOF

# A session bus that cannot start any service, so none provides the keyring.
cat >"$work/noservice.conf" <<'EOF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF

failed=""
step() {
  name=$1
  shift
  echo "=== $name"
  if "$@" </dev/null; then
    echo "=== $name: passed"
  else
    echo "=== $name: FAILED"
    failed="$failed $name"
  fi
}

# (a) No session bus at all.
step absent run_gtest env KELVRA_KEYRING_MODE=absent "$test_bin"

# A bus socket that never answers the handshake (the test makes its own).
step deafbus run_gtest env KELVRA_KEYRING_MODE=deafbus "$test_bin"

# (b) An unlocked keyring, then the same daemon frozen so it never answers.
# The run creates the login keyring that the locked step below reuses.
step live dbus-run-session -- sh -c '
  . "$2/session.sh"
  . "$3"
  printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
  wait_for_keyring || exit 1
  pid=$(keyring_pid)
  [ -n "$pid" ] || exit 1
  run_gtest env KELVRA_KEYRING_MODE=live "$1"; live=$?
  kill -STOP "$pid"
  run_gtest env KELVRA_KEYRING_MODE=stalled "$1"; stalled=$?
  kill -CONT "$pid"
  kill "$pid"
  [ $stalled -eq 0 ] || echo "stalled mode failed" >&2
  [ $live -eq 0 ] && [ $stalled -eq 0 ]
' sh "$test_bin" "$work" "$lib"

# (c) The login keyring from (b), with the daemon started but never unlocked.
if [ -f "$XDG_DATA_HOME/keyrings/login.keyring" ]; then
  step locked dbus-run-session -- sh -c '
    . "$2/session.sh"
  . "$3"
    gnome-keyring-daemon --start --components=secrets >/dev/null || exit 1
    wait_for_keyring || exit 1
    pid=$(keyring_pid)
    run_gtest env KELVRA_KEYRING_MODE=locked "$1"; rc=$?
    [ -n "$pid" ] && kill "$pid"
    exit $rc
  ' sh "$test_bin" "$work" "$lib"
else
  echo "=== locked: FAILED (the live step left no login keyring)"
  failed="$failed locked"
fi

# A session bus where nothing provides or can start the Secret Service.
step noservice dbus-run-session --config-file="$work/noservice.conf" -- \
  sh -c '. "$1"; run_gtest env KELVRA_KEYRING_MODE=noservice "$2"' sh "$lib" "$test_bin"

if [ -n "$failed" ]; then
  echo "keyring tests failed:$failed"
  exit 1
fi
echo "keyring tests passed"
