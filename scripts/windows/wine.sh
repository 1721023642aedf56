# Sourced by the Windows test scripts: a Wine prefix of this clone's own,
# outside it (created once, about 9 s), and one wineserver kept warm for the
# whole run so each Windows program starts in milliseconds rather than most
# of a second. wine_stop ends that server.
kelvra_clone=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

wine_start() {
  local key
  key=$(printf '%s' "$kelvra_clone" | sha256sum | cut -c1-12)
  export WINEPREFIX=${KELVRA_WINEPREFIX:-/var/cache/kelvra/wine/$key}
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine: creating the prefix $WINEPREFIX (once)"
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1
  fi
  # A server already running here (the one that made the prefix, or one left
  # by an earlier run) ends after its idle time, and a program connecting
  # just then fails with "recvmsg: Connection reset by peer": replace it with
  # one that stays until wine_stop.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  wineserver -p
  # Start the prefix's background services now, with no pipe of ours open:
  # started by a test's listing instead, they would inherit its output pipe
  # and hold its reader (ctest) until the listing times out.
  wineboot >/dev/null 2>&1 </dev/null || true
}

wine_stop() {
  wineserver -k 2>/dev/null || true
}
