#!/bin/sh
# Drives kelvra.exe under Wine in a real terminal under a private tmux server:
# the full-screen chat against the local service and the scripted model (a
# question with its answer, Ctrl-C stopping a slow question, two Ctrl-C
# leaving), and the raw console's size events, which Wine never sends itself,
# injected by the platform test program on the pane's console.
# Usage: run_wine_tmux_tests.sh KELVRA_EXE PLATFORM_TEST_EXE SOURCE_DIR
# Needs WINEPREFIX (the test command sets it and keeps a Wine server warm).
# Exits 0 when all pass, 1 when one fails or a tool is missing.
set -u

if [ $# -ne 3 ]; then
  echo "usage: $0 kelvra.exe platform_windows_test.exe source-dir" >&2
  exit 2
fi
exe=$(realpath "$1")
platform_test=$(realpath "$2")
src=$(realpath "$3")
for tool in tmux node wine; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$0: $tool is not installed" >&2
    exit 1
  fi
done
if [ -z "${WINEPREFIX:-}" ]; then
  echo "$0: WINEPREFIX is not set" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvra-wine-tmux.XXXXXX")
socket="kelvra-wine-test-$$"
service_pid=
model_pid=
cleanup() {
  tmux -L "$socket" kill-server >/dev/null 2>&1
  for pid in $service_pid $model_pid; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$work/tmux"
export TMUX_TMPDIR="$work/tmux" LANG=C.UTF-8 TERM=xterm-256color WINEDEBUG=-all
unset TMUX KELVRA_KEY KELVRA_ENDPOINT NO_COLOR DISPLAY WAYLAND_DISPLAY
printf 'set -g status off\nset -g remain-on-exit on\nset -g default-shell /bin/sh\nset -g history-limit 5000\n' \
  >"$work/tmux.conf"

node "$src/localservice/server.mjs" --port 0 --today 2026-12-15 \
  >"$work/service.out" 2>"$work/service.err" &
service_pid=$!
node "$src/localservice/model.mjs" --port 0 >"$work/model.out" 2>"$work/model.err" &
model_pid=$!

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
t() { tmux -u -L "$socket" -f "$work/tmux.conf" "$@"; }

# Polls (every 0.1 s, for at most 60 s: Wine starts slowly on a busy machine)
# until the command "$@" succeeds.
wait_until() {
  i=0
  while [ $i -lt 600 ]; do
    "$@" && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}
screen() {
  t capture-pane -p -J -S - -E - -t "$1" | sed 's/ *$//' | grep -v '^Pane is dead'
}
# Wine's console breaks lines early (it counts the bytes of escape sequences
# and of UTF-8 characters as cells) with real line ends, so texts are looked
# for in the whole screen with its line ends taken out.
has_text() { screen "$1" | tr -d '\n' | grep -qF -- "$2"; }
count_text() { screen "$1" | tr -d '\n' | grep -oF -- "$2" | wc -l; }
more_than() { [ "$(count_text "$1" "$2")" -gt "$3" ]; }
has_file() { [ -s "$1" ]; }
expect_text() { wait_until has_text "$1" "$2" || fail "$1: '$2' did not appear"; }
type_line() {
  [ -n "$2" ] && t send-keys -t "$1" -l "$2"
  t send-keys -t "$1" Enter
}
finish() {
  wait_until has_file "$work/$1.status" || fail "$1: the program did not finish"
  [ "$(cat "$work/$1.status" 2>/dev/null)" = "exit=$2" ] ||
    fail "$1: expected exit=$2, got '$(cat "$work/$1.status" 2>/dev/null)'"
}
dump_on_failure() {
  if [ "$failures" -gt "$2" ]; then
    echo "--- screen of $1 ---" >&2
    screen "$1" >&2
  fi
}

wait_until grep -q '^listening on ' "$work/service.out" || {
  echo "$0: the local service did not start" >&2
  cat "$work/service.err" >&2
  exit 1
}
endpoint=$(sed -n 's/^listening on //p' "$work/service.out")
wait_until grep -q '^listening on ' "$work/model.out" || {
  echo "$0: the scripted model did not start" >&2
  cat "$work/model.err" >&2
  exit 1
}
model_url=$(sed -n 's/^listening on //p' "$work/model.out")
good_key=kvr_live_testkey0123456789abcd

# --- a: the raw console's size events, injected on a real console ----------
before=$failures
t new-session -d -s a -x 100 -y 30 \
  "wine \"$platform_test\" --gtest_brief=1 --gtest_filter='RawConsole.*'; echo \"exit=\$?\" >\"$work/a.status\""
finish a 0
has_text a SKIPPED && fail "a: the raw console test was skipped"
dump_on_failure a "$before"

# --- b: the full-screen chat ----------------------------------------------
# The tty under Wine's console still turns Ctrl-C into SIGINT for the pane's
# shell as well: it traps it, so that it outlives kelvra and records its status.
before=$failures
t new-session -d -s b -x 100 -y 40 \
  "trap 'echo interrupted' INT; KELVRA_KEY=$good_key KELVRA_ENDPOINT=$endpoint KELVRA_AI_BASE_URL=$model_url wine \"$exe\";
   echo \"exit=\$?\" >\"$work/b.status\""
expect_text b "/help commands"
type_line b "Is Bondi damp this week?"
expect_text b "Consult a qualified professional before acting."
has_text b "get_mould_risk_index(-33.89, 151.27)" || fail "b: no tool line"
has_text b "This is a scripted test double" || fail "b: no answer"
# A slow question; Ctrl-C stops only the question.
# The first question's spinner lines stay behind (Wine cannot erase a line
# it broke early), so the slow one's spinner is told by their number.
spinners=$(count_text b "ctrl-c to stop)")
type_line b "Is Bondi damp? script:slow"
wait_until more_than b "ctrl-c to stop)" "$spinners" || fail "b: no spinner for the slow question"
t send-keys -t b C-c
expect_text b "  Stopped."
# Two Ctrl-C on the empty line: the warning, then the goodbye.
t send-keys -t b C-c
expect_text b "Press Ctrl-C again to exit"
t send-keys -t b C-c
expect_text b "  Goodbye. Your conversation is not saved."
finish b 0
dump_on_failure b "$before"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "wine tmux terminal tests passed"
