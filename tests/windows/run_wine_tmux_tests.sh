#!/bin/sh
# Drives kelvra.exe under Wine in a real terminal under a private tmux server:
# the full-screen chat against the local service and the scripted model (a
# question with its answer, Ctrl-C stopping a slow question, keys typed
# during it kept for the next prompt, Ctrl-Z doing nothing, two Ctrl-C
# leaving), a report and the chat on a console that
# refuses virtual-terminal processing, and the raw console's size events,
# which Wine never sends itself, injected by the platform test program on the
# pane's console.
# Usage: run_wine_tmux_tests.sh KELVRA_EXE PLATFORM_TEST_EXE SOURCE_DIR SETTINGS_FILE
# Needs WINEPREFIX (the test command sets it and keeps a Wine server warm).
# Exits 0 when all pass, 1 when one fails or a tool is missing.
set -u

if [ $# -ne 4 ]; then
  echo "usage: $0 kelvra.exe platform_windows_test.exe source-dir settings-file" >&2
  exit 2
fi
exe=$(realpath "$1")
platform_test=$(realpath "$2")
src=$(realpath "$3")
settings=$(realpath "$4")
. "$src/tests/support/script_lib.sh"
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

export WINEDEBUG=-all
tmux_name=kelvra-wine-tmux
# Wine starts slowly on a busy machine.
wait_seconds=60
. "$src/tests/support/tmux_lib.sh"

# Wine's console breaks lines early (it counts the bytes of escape sequences
# and of UTF-8 characters as cells) with real line ends, so texts are looked
# for in the whole screen with its line ends taken out.
has_text() { screen "$1" | tr -d '\n' | grep -qF -- "$2"; }
count_text() { screen "$1" | tr -d '\n' | grep -oF -- "$2" | wc -l; }
more_than() { [ "$(count_text "$1" "$2")" -gt "$3" ]; }

# --- a: the raw console's size events, injected on a real console ----------
before=$failures
t new-session -d -s a -x 100 -y 30 \
  "wine \"$platform_test\" --gtest_brief=1 --gtest_filter='RawConsole.*:Console.*'; echo \"exit=\$?\" >\"$work/a.status\""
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
# Keys typed meanwhile are not lost: they wait in the next prompt's editor.
t send-keys -t b -l "kept"
t send-keys -t b C-c
expect_text b "  Stopped."
expect_text b "› kept"
t send-keys -t b C-u
# Ctrl-Z at the prompt: no job control here, so the chat goes on as it was.
t send-keys -t b -l "draft"
t send-keys -t b C-z
t send-keys -t b -l "x"
expect_text b "› draftx"
t send-keys -t b C-c
# Two Ctrl-C on the empty line: the warning, then the goodbye.
t send-keys -t b C-c
expect_text b "Press Ctrl-C again to exit"
t send-keys -t b C-c
expect_text b "  Goodbye. Your conversation is not saved."
finish b 0
dump_on_failure b "$before"

# --- c: a console that refuses virtual-terminal processing ---------------
# KELVRA_TEST_REFUSE_VT makes the switch fail as on older consoles. What the
# pane sends to the terminal is recorded from before kelvra starts: beyond
# what Wine's console writes around every write of its own (hiding and
# showing the cursor, erasing to the line's end, moving right), it holds no
# escape sequence, neither with a report, which is coloured on a console that
# takes them, nor with the chat, which is the line-mode one.
esc=$(printf '\033')
escapes() {
  LC_ALL=C grep -ao "$esc[^A-Za-z]*[A-Za-z]" "$work/$1.raw" |
    LC_ALL=C grep -av -e "^$esc\[?25[lh]\$" -e "^$esc\[K\$" -e "^$esc\[[0-9]*C\$"
}
# Session $1: a shell whose output is recorded in $work/$1.raw, running $2;
# the recording ends with "end-of-42", which the typed line does not hold.
recorded() {
  t new-session -d -s "$1" -x 100 -y 60 /bin/sh
  t pipe-pane -t "$1" -o "cat >>'$work/$1.raw'"
  t send-keys -t "$1" "$2; echo \"exit=\$?\" >'$work/$1.status'; echo end-of-\$((6*7))" Enter
}
finish_recorded() {
  finish "$1" "$2"
  wait_until grep -q end-of-42 "$work/$1.raw" || fail "$1: the recording did not end"
}
run_env="KELVRA_KEY=$good_key KELVRA_ENDPOINT=$endpoint KELVRA_AI_BASE_URL=$model_url"
before=$failures
recorded cvt "$run_env wine '$exe' risk -33.87,151.21"
recorded c "KELVRA_TEST_REFUSE_VT=1 $run_env wine '$exe' risk -33.87,151.21"
finish_recorded cvt 0
finish_recorded c 0
has_text c "Visible growth" || fail "c: no report"
[ -n "$(escapes cvt)" ] || fail "cvt: the coloured report sent no escape sequence"
[ -z "$(escapes c)" ] || fail "c: escape sequences sent: $(escapes c | od -c | head -3)"
dump_on_failure c "$before"

before=$failures
recorded d "KELVRA_TEST_REFUSE_VT=1 $run_env wine '$exe'"
expect_text d "Type /help for commands."
type_line d "Is Bondi damp this week?"
expect_text d "Consult a qualified professional before acting."
type_line d "/exit"
finish_recorded d 0
has_text d "────" && fail "d: the full-screen editor was drawn"
[ -z "$(escapes d)" ] || fail "d: escape sequences sent: $(escapes d | od -c | head -3)"
dump_on_failure d "$before"

report "wine tmux terminal tests"
