# Shared by the tmux terminal test scripts; source it after script_lib.sh.
# It makes a private work folder and tmux server, starts the local service
# (with the build's settings) and the scripted model, and gives the helpers
# that drive and read panes. Before sourcing, set: src (the source tree),
# settings (the build's settings file), tmux_name (names the work folder and
# the tmux socket) and wait_seconds (how long wait_until polls).
# After it: work, endpoint, model_url, failures, extra_pids (add the ids of
# servers to stop at the end), and the helpers below (start_service starts
# another local service).

work=$(mktemp -d "${TMPDIR:-/tmp}/$tmux_name.XXXXXX")
socket="$tmux_name-$$"
model_pid=
extra_pids=  # servers a script starts for its own cases
cleanup() {
  tmux -L "$socket" kill-server >/dev/null 2>&1
  for pid in $model_pid $extra_pids; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The tmux server and every pane see only this environment.
mkdir -p "$work/tmux"
export TMUX_TMPDIR="$work/tmux" LANG=C.UTF-8 TERM=xterm-256color
unset TMUX KELVRA_KEY KELVRA_ENDPOINT NO_COLOR DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
printf 'set -g status off\nset -g remain-on-exit on\nset -g default-shell /bin/sh\nset -g history-limit 5000\n' \
  >"$work/tmux.conf"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

t() { tmux -u -L "$socket" -f "$work/tmux.conf" "$@"; }

# Polls (every 0.1 s, for at most wait_seconds) until the command "$@"
# succeeds.
wait_until() {
  i=0
  while [ $i -lt $((wait_seconds * 10)) ]; do
    "$@" && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

# The whole pane, history included, wrapped lines joined, trailing blanks
# and tmux's own "Pane is dead" line removed.
screen() {
  t capture-pane -p -J -S - -E - -t "$1" | sed 's/ *$//' | grep -v '^Pane is dead'
}
has_file() { [ -s "$1" ]; }
expect_text() { wait_until has_text "$1" "$2" || fail "$1: '$2' did not appear"; }
expect_equal() {
  [ "$2" = "$3" ] || fail "$1: expected '$3', got '$2'"
}

# Types a line into the pane: text, then Enter.
type_line() {
  [ -n "$2" ] && t send-keys -t "$1" -l "$2"
  t send-keys -t "$1" Enter
}

# Waits for the program in session $1 to end (its pane writes
# "exit=STATUS" to $work/$1.status) and checks the status is $2.
finish() {
  wait_until has_file "$work/$1.status" || fail "$1: the program did not finish"
  expect_equal "$1 exit status" "$(cat "$work/$1.status" 2>/dev/null)" "exit=$2"
}

dump_on_failure() {
  if [ "$failures" -gt "$2" ]; then
    echo "--- screen of $1 ---" >&2
    screen "$1" >&2
  fi
}

# The end of the script: its verdict.
report() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "$1 passed"
}

# start_service NAME WHAT OPTION...: one more local service, with the given
# options on top of the usual ones, ended with the script; its address goes
# to the variable NAME, its output to $work/NAME.out and .err.
start_service() {
  local name=$1 what=$2 url
  shift 2
  node "$src/localservice/server.mjs" --port 0 --today 2026-12-15 --settings "$settings" \
    "$@" >"$work/$name.out" 2>"$work/$name.err" &
  extra_pids="$extra_pids $!"
  url=$(listening_url "$name" "$what") || exit 1
  eval "$name=\$url"
}

# Waits for "listening on URL" in $1 and prints the URL; $2 names the server.
listening_url() {
  wait_until grep -q '^listening on ' "$work/$1.out" || {
    echo "$0: the $2 did not start" >&2
    cat "$work/$1.err" >&2
    exit 1
  }
  sed -n 's/^listening on //p' "$work/$1.out"
}

node "$src/localservice/model.mjs" --port 0 >"$work/model.out" 2>"$work/model.err" &
model_pid=$!
start_service endpoint "local service"
model_url=$(listening_url model "scripted model") || exit 1
good_key=$(build_setting "$settings" key_prefix)testkey0123456789abcd
