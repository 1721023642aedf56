#!/bin/sh
# Drives kelvra in real terminals under a private tmux server: the full-screen
# chat against the local service and the scripted model (answer, spinner,
# Ctrl-C, resize, leaving; bursts of resizes, narrow and one-row terminals
# under the editor; keys typed during an answer, a paste among them,
# and keys after an Enter in one read kept for the next prompt; the question
# before a tool that is not read-only, answered, refused, stopped, and never
# answered by keys typed ahead; the terminal
# as found after every way out, signals that end the chat included; its job
# stopped by Ctrl-Z or SIGTSTP, then fg or bg, under a shell with job control;
# the header after a first sign-in, a direct command, /exit; the spinner on a
# narrow and narrowed terminal; Ctrl-C during a direct command against a
# hanging service; /scan of the terminal itself; NO_COLOR; TERM=dumb and no
# TERM in line mode), the interactive sign-in (welcome, browser on an empty
# line, three attempts, "Try again."), hidden key entry, echo restored after
# Ctrl-C during the hidden read, and the terminal size queries. A stand-in
# opener (KELVRA_BROWSER) records what the browser would have been asked to
# open; keys go to a file under a temporary HOME, never to a keyring.
# Usage: run_tmux_tests.sh KELVRA_BINARY UNIT_TEST_BINARY SOURCE_DIR SETTINGS_FILE
# Exits 0 when all pass, 1 when one fails, 77 when tmux or node is missing
# (1 under CI).
set -u

if [ $# -ne 4 ]; then
  echo "usage: $0 kelvra unit-test-binary source-dir settings-file" >&2
  exit 2
fi
kelvra=$(realpath "$1")
unit=$(realpath "$2")
src=$(realpath "$3")
settings=$(realpath "$4")
. "$src/tests/support/script_lib.sh"
for tool in tmux node; do
  command -v "$tool" >/dev/null 2>&1 || missing_tool "$tool"
done

tmux_name=kelvra-tmux
wait_seconds=30
. "$src/tests/support/tmux_lib.sh"
export KELVRA_ENDPOINT="$endpoint"

mkdir -p "$work/home" "$work/config"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config"
export KELVRA_TEST_OPENED="$work/opened"
export KELVRA_BROWSER="$work/opener"
cat >"$KELVRA_BROWSER" <<'SCRIPT'
#!/bin/sh
printf '%s %s\n' "$#" "$*" >>"$KELVRA_TEST_OPENED"
SCRIPT
chmod +x "$KELVRA_BROWSER"

# Drops trailing empty lines.
trim_end() { sed -e ':a' -e '/^\n*$/{$d;N;ba' -e '}'; }

prompts() { [ "$(screen "$1" | grep -cF 'Paste your Kelvra developer key:')" -ge "$2" ]; }
expect_prompts() {
  wait_until prompts "$1" "$2" || fail "$1: prompt $2 did not appear"
}

# Compares the screen from the first line holding $2 to its end with the
# expected text on standard input.
expect_block() {
  screen "$1" | sed -n "/$2/,\$p" | trim_end >"$work/actual"
  if ! diff -u - "$work/actual" >"$work/diff"; then
    fail "$1: screen differs from the expected text"
    cat "$work/diff" >&2
  fi
}

# Starts a session running kelvra login; the exit status lands in $work/$1.status.
start_login() {
  rm -f "$work/opened" "$work/$1.status"
  rm -rf "$work/config/kelvra"
  t new-session -d -s "$1" -x "$2" -y "$3" \
    "\"$kelvra\" login; echo \"exit=\$?\" >\"$work/$1.status\""
}

version=$(build_setting "$settings" version)
key_prefix=$(build_setting "$settings" key_prefix)
keys_page=$(build_setting "$settings" keys_page)
# The line under the wordmark, its end under the wordmark's right edge (35 cells).
powered_by=$(printf '%35s' "powered by $(build_setting "$settings" maker_domain)")
refused="that key was not accepted: check it was copied whole, or create a new one at $keys_page"
not_a_key="that does not look like a Kelvra key (it starts with $key_prefix)"
prompt="  › Paste your Kelvra developer key:"

# --- a: welcome, browser on the empty line, two retries, then signed in ----
before=$failures
start_login a 130 60
expect_prompts a 1
type_line a ""
expect_prompts a 2
wait_until has_file "$work/opened" || fail "a: the opener was not started"
type_line a short
expect_prompts a 3
type_line a ${key_prefix}refusedkey
expect_prompts a 4
type_line a "$good_key"
finish a 0
expect_block a "Welcome to Kelvra Net" <<EXPECTED
  Welcome to Kelvra Net v$version · free beta
  Mould risk, weather, flood and air-quality data from Vandrel,
  in your terminal and in your AI agent.

  1. Get a free developer key at $keys_page
  2. Paste it below. It stays hidden and is saved in your keychain.
     Press Enter on an empty line to open the keys page in your browser.

$prompt
  Opened the keys page. Sign in, create a key, then paste it here.
$prompt
  $not_a_key. Try again.
$prompt
  $refused. Try again.
$prompt
  ✓ Signed in. Key ending abcd saved.
  Run kelvra to start chatting, or try kelvra risk -33.87,151.21
EXPECTED
# The full logo (22 mascot rows, an empty line, six wordmark rows, an empty
# line) comes before the welcome title on a terminal this size.
expect_equal "a: lines before the title" "$(screen a | sed -n '/Welcome to Kelvra Net/q;p' | wc -l)" 30
expect_equal "a: opener calls" "$(cat "$work/opened" 2>/dev/null)" "1 $keys_page"
expect_equal "a: stored key" "$(cat "$work/config/kelvra/credentials" 2>/dev/null)" "$good_key"
for typed in short refusedkey "$good_key"; do
  screen a | grep -qF "$typed" && fail "a: the typed key '$typed' was shown"
done
dump_on_failure a "$before"

# --- b: three wrong keys on a small terminal: compact logo, third error ----
before=$failures
start_login b 80 23
expect_prompts b 1
type_line b one
expect_prompts b 2
type_line b ${key_prefix}x
expect_prompts b 3
type_line b ${key_prefix}nope
finish b 1
expect_block b "1. Get a free developer key" <<EXPECTED
  1. Get a free developer key at $keys_page
  2. Paste it below. It stays hidden and is saved in your keychain.
     Press Enter on an empty line to open the keys page in your browser.

$prompt
  $not_a_key. Try again.
$prompt
  $refused. Try again.
$prompt
kelvra: $refused
EXPECTED
expect_equal "b: lines before the title" "$(screen b | sed -n '/Welcome to Kelvra Net/q;p' | wc -l)" 7
has_file "$work/opened" && fail "b: the opener was started"
has_file "$work/config/kelvra/credentials" && fail "b: a key was stored"
dump_on_failure b "$before"

# --- c: two empty lines: the browser once, then no key entered -------------
before=$failures
start_login c 60 24
expect_prompts c 1
type_line c ""
expect_prompts c 2
type_line c ""
finish c 1
expect_block c "Opened the keys page" <<EXPECTED
  Opened the keys page. Sign in, create a key, then paste it here.
$prompt
kelvra: no key entered: get one at $keys_page
EXPECTED
expect_equal "c: lines before the title" "$(screen c | sed -n '/Welcome to Kelvra Net/q;p' | wc -l)" 30
wait_until has_file "$work/opened"
expect_equal "c: opener calls" "$(cat "$work/opened" 2>/dev/null)" "1 $keys_page"
dump_on_failure c "$before"

# --- d: Ctrl-C during the hidden read puts echo back ----------------------
# The shell traps the interrupt so it outlives kelvra and can ask stty.
before=$failures
t new-session -d -s d -x 100 -y 30 \
  "trap 'echo interrupted' INT; \"$kelvra\" login; echo \"exit=\$?\" >\"$work/d.status\"; stty -a >\"$work/d.stty\""
expect_prompts d 1
t send-keys -t d C-c
wait_until has_file "$work/d.stty" || fail "d: the shell did not go on after Ctrl-C"
expect_equal "d: exit status" "$(cat "$work/d.status" 2>/dev/null)" "exit=130"
tr ' ;' '\n\n' <"$work/d.stty" | grep -qx echo || fail "d: echo is still off: $(cat "$work/d.stty")"
dump_on_failure d "$before"

# --- e: the size queries on real terminals --------------------------------
for size in 108x30:2 107x40:1 60x37:0 60x38:1; do
  before=$failures
  dims=${size%:*}
  layout=${size#*:}
  name="e$dims"
  t new-session -d -s "$name" -x "${dims%x*}" -y "${dims#*x}" \
    "KELVRA_EXPECT_LAYOUT=$layout KELVRA_EXPECT_WIDTH=${dims%x*} \"$unit\" --gtest_brief=1 \
      --gtest_filter='TerminalOnTty.*'; echo \"exit=\$?\" >\"$work/$name.status\""
  finish "$name" 0
  screen "$name" | grep -q SKIPPED && fail "$name: the terminal test was skipped"
  dump_on_failure "$name" "$before"
done

# --- f: the full-screen chat against the service and the scripted model ----
# The shell traps interrupts so that it outlives kelvra and can ask stty; the
# terminal settings before and after must be the same.
has_text() { screen "$1" | grep -qF -- "$2"; }
# The visible screen only (no history), trailing blanks removed.
visible() { t capture-pane -p -t "$1" | sed 's/ *$//'; }
rule_of() { printf '%*s' "$1" '' | sed 's/ /─/g'; }
signed_in() {
  rm -rf "$work/config/kelvra"
  mkdir -m 700 -p "$work/config/kelvra"
  (umask 077 && printf '%s' "$good_key" >"$work/config/kelvra/credentials")
}
# Starts kelvra in session $1 of size $2 x $3, with the environment
# assignments in $4 if given, and records its process id.
start_chat() {
  rm -f "$work/$1".*
  t new-session -d -s "$1" -x "$2" -y "$3" \
    "trap 'echo interrupted' INT; stty -g >\"$work/$1.before\";
     KELVRA_AI_BASE_URL=$model_url ${4:-} sh -c 'echo \$\$ >\"$work/$1.pid\"; exec \"$kelvra\"';
     echo \"exit=\$?\" >\"$work/$1.status\"; stty -g >\"$work/$1.after\""
}
expect_cooked() {
  wait_until has_file "$work/$1.after" || fail "$1: the shell did not go on"
  expect_equal "$1: terminal settings after kelvra" "$(cat "$work/$1.after" 2>/dev/null)" \
    "$(cat "$work/$1.before" 2>/dev/null)"
}

before=$failures
signed_in
start_chat f 100 40
expect_text f "/help commands · ↑↓ history"
expect_text f "0 of 500 units · resets in"
expect_text f 'Try "Is Bondi damp this week?"'
type_line f "Is Bondi damp this week?"
expect_text f "Consult a qualified professional before acting."
screen f | sed -n '/^› Is Bondi damp this week?$/,/^  Decision support/p' | sed -n '1,4p' >"$work/f.answer"
diff -u - "$work/f.answer" >&2 <<EXPECTED || fail "f: the question, tool line and answer differ"
› Is Bondi damp this week?
  ● get_mould_risk_index(-33.89, 151.27)

● This is a scripted test double, not a real AI model. From the service's results: Bondi: the
EXPECTED
has_text f "  Sources: Synthetic data from the Kelvra local service" || fail "f: no sources"
expect_text f "1 of 500 units"
expect_text f 'Try "Will my Melbourne bathroom grow mould this winter?"'
# A slow question shows the spinner; Ctrl-C stops only the question.
type_line f "Is Bondi damp? script:slow"
expect_text f "s · ctrl-c to stop)"
t send-keys -t f C-c
expect_text f "  Stopped."
expect_text f 'Try "Flood risk near Lismore over the next month?"'
has_text f "ctrl-c to stop)" && fail "f: the spinner line was left behind"
# Narrower: the editor is drawn again at the new width, once.
t resize-window -t f -x 60 -y 40
narrow_rule() { visible "$1" | grep -qx "$(rule_of "$2")"; }
wait_until narrow_rule f 60 || fail "f: no 60-column rule after the resize"
visible f >"$work/f.visible"
expect_equal "f: rules on screen after the resize" "$(grep -c '^─' "$work/f.visible")" 2
expect_equal "f: prompts on screen after the resize" "$(grep -c '^› Try' "$work/f.visible")" 1
# Two Ctrl-C on the empty line: the warning, then the goodbye.
t send-keys -t f C-c
expect_text f "Press Ctrl-C again to exit"
t send-keys -t f C-c
expect_text f "  Goodbye. Your conversation is not saved."
finish f 0
expect_cooked f
has_text f "Press Ctrl-C again" && fail "f: the editor was left on screen"
dump_on_failure f "$before"

# --- g: the chat under an interactive shell with job control -------------
# The shell outlives the chat, so the terminal can be read after it: its
# settings from outside, the cursor while the pane is alive (tmux hides it
# in a dead pane).
cursor_shown() { [ "$(t display -p -t "$1" '#{cursor_flag}')" = 1 ]; }
tty_of() { t display -p -t "$1" '#{pane_tty}'; }
tty_settings() { stty -g -F "$(tty_of "$1")"; }
process_state() { sed 's/.*) \(.\).*/\1/' "/proc/$(cat "$work/$1.pid")/stat" 2>/dev/null; }
# Dead, reaped by the shell or not yet (a zombie).
gone() {
  case $(process_state "$1") in
    '' | Z) return 0 ;;
    *) return 1 ;;
  esac
}
# Starts an interactive shell in session $1, notes its terminal settings and
# runs kelvra in it.
start_job() {
  rm -f "$work/$1".*
  t new-session -d -s "$1" -x 100 -y 30 "PS1='\$ ' sh -i"
  expect_text "$1" '$'
  tty_settings "$1" >"$work/$1.before"
  type_line "$1" "KELVRA_AI_BASE_URL=$model_url sh -c 'echo \$\$ >$work/$1.pid; exec $kelvra'"
}
# Checks, once kelvra in session $1 has ended, that its status was $2.
job_finish() {
  wait_until gone "$1" || fail "$1: the chat did not end"
  type_line "$1" "echo exit=\$? >$work/$1.status"
  finish "$1" "$2"
}
expect_found() {
  expect_equal "$1: terminal settings $2" "$(tty_settings "$1")" "$(cat "$work/$1.before")"
  cursor_shown "$1" || fail "$1: the cursor is hidden $2"
}

# A signal that ends the chat, at its prompt or at the first run's key
# prompt: the terminal comes back as found first, and the chat still dies
# by the signal.
for case in TERM:143:chat USR1:138:chat PIPE:141:chat ALRM:142:chat USR1:138:key; do
  before=$failures
  signal=${case%%:*}
  at=${case##*:}
  name="g$signal$at"
  if [ "$at" = chat ]; then signed_in; else rm -rf "$work/config/kelvra"; fi
  start_job "$name"
  if [ "$at" = chat ]; then expect_text "$name" "/help commands"; else expect_prompts "$name" 1; fi
  kill "-$signal" "$(cat "$work/$name.pid")"
  status=${case#*:}
  job_finish "$name" "${status%:*}"
  expect_found "$name" "after the chat"
  dump_on_failure "$name" "$before"
done

# --- h: Ctrl-D: cooked mode comes back -------------------------------------
before=$failures
signed_in
start_chat h 80 30
expect_text h "/help commands"
t send-keys -t h C-d
finish h 0
expect_cooked h
expect_text h "  Goodbye. Your conversation is not saved."
dump_on_failure h "$before"

# --- o: stopping the chat's job, and going on ----------------------------
tty_raw() { stty -a -F "$(tty_of "$1")" | grep -q -- '-icanon .*-echo '; }
stopped() { [ "$(process_state "$1")" = T ]; }
# What the shell printed after its last "fg".
after_fg() { screen "$1" | sed -n '/^\$ fg$/h; /^\$ fg$/!H; ${x;p}'; }
after_fg_has() { after_fg "$1" | grep -q -- "$2"; }
# Stops the chat in session $1 by Ctrl-Z ($2 = ctrl-z) or SIGTSTP.
stop_job() {
  if [ "$2" = ctrl-z ]; then
    t send-keys -t "$1" C-z
  else
    kill -TSTP "$(cat "$work/$1.pid")"
  fi
  wait_until stopped "$1" || fail "$1: the chat did not stop"
  expect_text "$1" "+ Stopped"
}

# Ctrl-Z at the prompt and SIGTSTP from outside: while stopped the terminal
# is as the shell had it and the frame is gone; after fg the chat is raw
# again, draws its prompt afresh with the text typed before, and Ctrl-C
# clears that text rather than ending the chat.
for way in ctrl-z tstp; do
  before=$failures
  name="o$way"
  signed_in
  start_job "$name"
  expect_text "$name" "/help commands"
  t send-keys -t "$name" -l "draft"
  expect_text "$name" "› draft"
  stop_job "$name" "$way"
  expect_found "$name" "while stopped"
  expect_equal "$name: rules on screen while stopped" "$(visible "$name" | grep -c '^─')" 0
  type_line "$name" fg
  wait_until after_fg_has "$name" '^› draft' || fail "$name: the prompt was not drawn after fg"
  wait_until tty_raw "$name" || fail "$name: the terminal is not raw after fg"
  cursor_shown "$name" && fail "$name: the cursor is shown after fg"
  t send-keys -t "$name" -l "x"
  wait_until after_fg_has "$name" '^› draftx' || fail "$name: a key after fg missed the editor"
  t send-keys -t "$name" C-c
  wait_until after_fg_has "$name" '^› Try' || fail "$name: Ctrl-C did not clear the editor"
  t send-keys -t "$name" C-d
  expect_text "$name" "  Goodbye. Your conversation is not saved."
  job_finish "$name" 0
  expect_found "$name" "after the chat"
  dump_on_failure "$name" "$before"
done

# Ctrl-Z during an answer stops the job too; after fg the spinner goes on,
# Ctrl-C stops the question, and the prompt that follows is raw.
before=$failures
signed_in
start_job oanswer
expect_text oanswer "/help commands"
type_line oanswer "Is Bondi damp? script:slow"
expect_text oanswer "s · ctrl-c to stop)"
stop_job oanswer ctrl-z
expect_found oanswer "while stopped"
type_line oanswer fg
wait_until after_fg_has oanswer "s · ctrl-c to stop)" || fail "oanswer: no spinner after fg"
t send-keys -t oanswer C-c
wait_until after_fg_has oanswer '^  Stopped\.$' || fail "oanswer: the question was not stopped"
wait_until after_fg_has oanswer '^› Try' || fail "oanswer: no prompt after the question"
wait_until tty_raw oanswer || fail "oanswer: the prompt's terminal is not raw"
t send-keys -t oanswer C-d
expect_text oanswer "  Goodbye. Your conversation is not saved."
job_finish oanswer 0
expect_found oanswer "after the chat"
dump_on_failure oanswer "$before"

# Sent on to the background, the chat waits for the terminal; ended there,
# it dies by the signal without waiting for the terminal again.
before=$failures
signed_in
start_job obg
expect_text obg "/help commands"
stop_job obg ctrl-z
type_line obg bg
# The shell tells of the new stop when asked for its jobs.
waits_for_tty() {
  type_line obg jobs
  has_text obg "Stopped (tty output)"
}
wait_until waits_for_tty || fail "obg: the chat in the background did not wait"
kill -TERM "$(cat "$work/obg.pid")"
kill -CONT "$(cat "$work/obg.pid")"
wait_until gone obg || fail "obg: the chat did not end"
type_line obg ""
expect_text obg "+ Terminated"
expect_found obg "after the chat"
dump_on_failure obg "$before"

# --- n: a service that never answers: the chat says it is connecting -----
# and Ctrl-C ends the wait with a plain line.
before=$failures
node -e 'require("net").createServer(() => {}).listen(0, "127.0.0.1", function () {
  console.log(this.address().port) })' >"$work/deaf.port" &
extra_pids="$extra_pids $!"
wait_until test -s "$work/deaf.port" || fail "n: the deaf server did not start"
deaf_host=127.0.0.1:$(cat "$work/deaf.port")
signed_in
start_chat n 80 30 "KELVRA_ENDPOINT=http://$deaf_host/mcp"
expect_text n "Connecting to $deaf_host…"
t send-keys -t n C-c
finish n 1
expect_cooked n
expect_text n "kelvra: interrupted while connecting to $deaf_host"
has_text n "ctrl-c to stop)" && fail "n: the spinner line was left behind"
dump_on_failure n "$before"

# --- i: first run: sign-in, then the chat; a direct command; /exit --------
# After the welcome screen the chat's header has no mascot, whatever the
# size, and two example lines follow it. A direct command moves the allowance
# and the placeholder on; /exit leaves without the goodbye line.
before=$failures
rm -rf "$work/config/kelvra"
start_chat i 120 45
expect_prompts i 1
type_line i "$good_key"
expect_text i "/help commands · ↑↓ history"
host=${KELVRA_ENDPOINT#http://}
screen i | sed -n '/✓ Signed in/,/^  Is Bondi damp/p' >"$work/i.header"
diff -u - "$work/i.header" >&2 <<EXPECTED || fail "i: the header after signing in differs"
  ✓ Signed in. Key ending abcd saved.

  █   █ █████ █     █   █ ████   ███
  █  █  █     █     █   █ █   █ █   █
  ███   ████  █     █   █ ████  █████
  █  █  █     █      █ █  █  █  █   █
  █   █ █████ █████   █   █   █ █   █
  $powered_by

  Kelvra Net v$version · free beta
  ollama/qwen2.5:7b · ${host%%/*} · key …abcd
  Ask in plain words, or use a direct command (no model needed):
  Is Bondi damp this week?  ·  /risk -33.87,151.21  ·  /scan photo.jpg
EXPECTED
expect_text i " of 500 units · resets in"
used=$(visible i | sed -n 's/.*   \([0-9]*\) of 500 units.*/\1/p')
[ -n "$used" ] || fail "i: no allowance figure on screen"
type_line i "/risk -33.87,151.21"
expect_text i "   $((used + 1)) of 500 units · resets in"
expect_text i 'Try "Will my Melbourne bathroom grow mould this winter?"'
type_line i "/exit"
finish i 0
expect_cooked i
has_text i "Goodbye." && fail "i: /exit printed the goodbye line"
dump_on_failure i "$before"

# --- j: the spinner on a narrow terminal, and after narrowing further ------
# The line is cut short of the last column, so each redraw replaces it in
# place; a resize that reflows it does not leave rows behind either.
before=$failures
signed_in
start_chat j 60 30
expect_text j "/help commands"
type_line j "Is Bondi damp? script:slow"
expect_text j "s · ctrl-c to stop)"
t resize-window -t j -x 30 -y 30
expect_text j "(4s · ctrl-c"
t send-keys -t j C-c
expect_text j "  Stopped."
expect_equal "j: spinner rows left on screen" "$(visible j | grep -c 'Sprouting')" 0
t send-keys -t j C-d
finish j 0
dump_on_failure j "$before"

# --- k: a direct command against a service that hangs; a terminal as photo -
# Ctrl-C stops only the command, under its spinner; /scan refuses to read
# the terminal the chat runs on.
before=$failures
start_service hanging "hanging service" --latency get_air_quality=120000
signed_in
start_chat k 100 30 "KELVRA_ENDPOINT=$hanging"
expect_text k "/help commands"
type_line k "/air -33.87,151.21"
expect_text k "s · ctrl-c to stop)"
t send-keys -t k C-c
expect_text k "  Stopped."
expect_text k 'Try "Will my Melbourne bathroom grow mould this winter?"'
has_text k "ctrl-c to stop)" && fail "k: the spinner line was left behind"
type_line k "/scan /dev/stdin"
expect_text k "  open /dev/stdin: is a terminal"
t send-keys -t k C-d
finish k 0
expect_cooked k
dump_on_failure k "$before"

# --- l: NO_COLOR: no colour anywhere on the chat's screen -----------------
before=$failures
signed_in
start_chat l 100 40 "NO_COLOR=1"
expect_text l "/help commands"
type_line l "Is Bondi damp this week?"
expect_text l "Consult a qualified professional before acting."
expect_equal "l: colour sequences on screen" \
  "$(t capture-pane -e -p -S - -t l | grep -c -e '38;2;' -e '38;5;' -e '\[3[0-7]m')" 0
t send-keys -t l C-d
finish l 0
dump_on_failure l "$before"

# --- m: a dumb terminal, or none named, gets the line-mode chat -----------
for term in dumb ""; do
  before=$failures
  name="m${term:-none}"
  signed_in
  start_chat "$name" 100 30 "TERM=$term"
  expect_text "$name" "Type /help for commands."
  has_text "$name" "────" && fail "$name: the full-screen editor was drawn"
  t send-keys -t "$name" C-d
  finish "$name" 0
  dump_on_failure "$name" "$before"
done

# --- p: stderr sent to a file: the chat's activity still shows on screen --
before=$failures
signed_in
rm -f "$work"/p.*
t new-session -d -s p -x 100 -y 40 \
  "trap 'echo interrupted' INT; KELVRA_AI_BASE_URL=$model_url sh -c 'exec \"$kelvra\" 2>\"$work/p.err\"';
   echo \"exit=\$?\" >\"$work/p.status\""
expect_text p "/help commands"
type_line p "Is Bondi damp this week? script:slow"
expect_text p "s · ctrl-c to stop)"
t send-keys -t p C-c
expect_text p "  Stopped."
type_line p "Is Bondi damp this week?"
expect_text p "  ● get_mould_risk_index(-33.89, 151.27)"
expect_text p "Consult a qualified professional before acting."
t send-keys -t p C-d
finish p 0
expect_equal "p: what reached the redirected error stream" "$(cat "$work/p.err" 2>/dev/null)" ""
dump_on_failure p "$before"

# --- q: the editor through resizes -----------------------------------------
# After a long answer and a long entry, narrowing and bursts of resizes that
# re-flow the old frame leave no stale rule above the editor; a terminal
# narrower than 24 columns still shows the end of the entry where the cursor
# is; one row shows the entry, not a rule.
before=$failures
signed_in
start_chat q 100 40
expect_text q "/help commands"
type_line q "Is Bondi damp this week? $(printf 'word%.0s ' $(seq 30))"
expect_text q "Consult a qualified professional before acting."
t send-keys -t q -l "$(printf 'word%.0s ' $(seq 40))THEEND"
expect_text q "THEEND"
rules_on_screen() { visible q | grep -c '^──'; }
t resize-window -t q -x 40 -y 40
wait_until narrow_rule q 40 || fail "q: no 40-column rule after narrowing"
expect_equal "q: rules on screen after narrowing" "$(rules_on_screen)" 2
for width in 80 30 80 30 80 30; do
  t resize-window -t q -x "$width" -y 40
  sleep 0.05
done
# A key typed after the resizes is drawn after them all.
t send-keys -t q -l "Z"
expect_text q "THEENDZ"
wait_until narrow_rule q 30 || fail "q: no 30-column rule after the resizes"
expect_equal "q: rules on screen after quick resizes" "$(rules_on_screen)" 2
t resize-window -t q -x 15 -y 40
wait_until narrow_rule q 15 || fail "q: no 15-column rule"
field_end() { visible q | grep -q '^› .*THEENDZ$'; }
wait_until field_end || fail "q: the end of the entry is not shown at 15 columns"
t resize-window -t q -x 60 -y 1
one_row() { [ "$(visible q)" = "$(visible q | grep '^› .*THEENDZ$')" ]; }
wait_until one_row || fail "q: one row does not show the entry"
t resize-window -t q -x 100 -y 40
t send-keys -t q C-c
t send-keys -t q C-d
finish q 0
expect_cooked q
dump_on_failure q "$before"

# --- s: keys typed during an answer wait in the next prompt's editor ------
# They are not echoed under the spinner, and an Enter among them, or a line
# break in a paste, is a blank rather than a submission; keys that come in
# one read after an Enter stay for the next prompt; Ctrl-C still stops the
# answer at once and keeps what was typed before it. The risk tool answers
# slowly here, so a question about Bondi takes a while and then ends by itself.
before=$failures
start_service sluggish "sluggish service" --latency get_mould_risk_index=3000
editor_holds() { visible s | grep -qx "› $1"; }
expect_editor() {
  wait_until editor_holds "$1" || fail "s: the editor does not hold '$1' $2"
}
answers() { screen s | grep -c "Consult a qualified professional"; }
signed_in
start_chat s 100 40 "KELVRA_ENDPOINT=$sluggish"
expect_text s "/help commands"
type_line s "Is Bondi damp this week?"
expect_text s "s · ctrl-c to stop)"
t send-keys -t s -l "draft"
t send-keys -t s Enter
t send-keys -t s -l "more"
expect_editor "draft more" "after typing during the answer"
expect_equal "s: answers after typing ahead" "$(answers)" 1
expect_equal "s: lines showing the typed keys" "$(screen s | grep -c draft)" 1
has_text s "ctrl-c to stop)" && fail "s: a spinner line was left behind"
# A multi-line paste during an answer.
t send-keys -t s C-u
type_line s "Is Bondi damp this week?"
expect_text s "s · ctrl-c to stop)"
t set-buffer -b qpaste "first line
second line"
t paste-buffer -p -d -b qpaste -t s
expect_editor "first line second line" "after a paste during the answer"
expect_equal "s: answers after the paste" "$(answers)" 2
# An Enter and more keys in one read: the first part is asked, the rest
# waits in the editor.
t send-keys -t s C-u
t send-keys -t s -l "$(printf 'Is Bondi damp this week?\rsecond')"
expect_text s "s · ctrl-c to stop)"
expect_editor "second" "after the question it followed"
expect_equal "s: answers after one read with an Enter" "$(answers)" 3
# Ctrl-C during an answer stops it; the keys before it are kept.
t send-keys -t s C-u
type_line s "Is Bondi damp? script:slow"
expect_text s "s · ctrl-c to stop)"
t send-keys -t s -l "kept"
t send-keys -t s C-c
expect_text s "  Stopped."
expect_editor "kept" "after Ctrl-C stopped the answer"
t send-keys -t s C-u C-d
expect_text s "  Goodbye. Your conversation is not saved."
finish s 0
expect_cooked s
dump_on_failure s "$before"

# --- t: the question before a tool that is not read-only ------------------
# The service serves the flood tool without its read-only hint, so the chat
# asks before each call: "y" and Enter allow it, a bare Enter refuses, and so
# does Ctrl-C, which also stops the answer. The answer is echoed as typed and
# the spinner makes way for the question. A "y" and Enter typed during the
# answer, before the question shows, do not answer it: they wait in the next
# prompt's editor. The risk tool answers slowly, so a question about damp and
# flood gives time to type before the flood tool is asked about.
before=$failures
start_service writes "service with a tool that writes" --writes get_flood_risk --latency get_mould_risk_index=3000
question='Allow get_flood_risk {"latitude":-33.89,"longitude":151.27} [y/N]'
asked() { [ "$(screen t | grep -cF "$question")" -ge "$1" ]; }
expect_question() { wait_until asked "$1" || fail "t: question $1 did not appear"; }
refusals() { screen t | grep -c "the user did not allow get_flood_risk"; }
signed_in
start_chat t 100 40 "KELVRA_ENDPOINT=$writes"
expect_text t "/help commands"
type_line t "Flood risk near Bondi?"
expect_question 1
has_text t "ctrl-c to stop)" && fail "t: the spinner was drawn over the question"
t send-keys -t t -l "y"
expect_text t "$question y"
t send-keys -t t Enter
expect_text t "  ● get_flood_risk(-33.89, 151.27)"
expect_text t "From the service's results: Bondi: no flood"
expect_equal "t: refusals after y" "$(refusals)" 0
# A bare Enter refuses.
type_line t "Flood risk near Bondi?"
expect_question 2
t send-keys -t t Enter
wait_until eval '[ "$(refusals)" -ge 1 ]' || fail "t: Enter did not refuse"
# Typed ahead during the answer: never an answer to the question.
type_line t "Is Bondi damp, any flood?"
expect_text t "s · ctrl-c to stop)"
t send-keys -t t -l "y"
t send-keys -t t Enter
expect_question 3
t send-keys -t t Enter
wait_until eval '[ "$(refusals)" -ge 2 ]' || fail "t: the question after typing ahead did not refuse"
expect_equal "t: questions answered y" "$(screen t | grep -cxF "$question y")" 1
editor_holds_y() { visible t | grep -qx "› y"; }
wait_until editor_holds_y || fail "t: the keys typed ahead did not wait in the editor"
# Ctrl-C at the question refuses and stops the answer.
t send-keys -t t C-u
type_line t "Flood risk near Bondi?"
expect_question 4
t send-keys -t t C-c
expect_text t "  Stopped."
t send-keys -t t C-d
expect_text t "  Goodbye. Your conversation is not saved."
finish t 0
expect_cooked t
dump_on_failure t "$before"

report "tmux terminal tests"
