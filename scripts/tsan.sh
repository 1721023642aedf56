#!/usr/bin/env bash
# Builds the tests that run threads with ThreadSanitizer (build-tsan) and runs
# them; any report fails the run. The threads: context cancellation from
# another thread, loopback servers beside their clients, curl transfers
# cancelled mid-flight, one MCP session called from two threads, the Ollama
# adapter's one-time discovery, the question loop cancelled while a tool runs,
# the spinner's drawing task, the status view's lock, the key watch that
# reads the terminal during an answer, and the interrupt hook's watcher in
# the built binary. Usage: tsan.sh [build] (build: only build them)
set -euo pipefail
cd "$(dirname "$0")/.."
# clang-19 at -O1: it compiles this code in much less time than GCC at -O2,
# and -O1 is what ThreadSanitizer asks for to stay quick.
CC=clang-19 CXX=clang++-19 ./scripts/build.sh build-tsan -DKELVRA_TSAN=ON -DKELVRA_WERROR=ON \
  -DKELVRA_LINE_TABLES_ONLY=ON -DCMAKE_BUILD_TYPE=Debug -- \
  kelvra kelvra_base_tests kelvra_mcpclient_tests kelvra_agent_tests kelvra_providers_tests \
  kelvra_agentcmd_tests kelvra_chat_tests kelvra_tui_tests
[ "${1:-}" = build ] && exit 0
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
run() {
  echo "tsan: $*"
  "build-tsan/tests/$1" --gtest_brief=1 "${@:2}"
}
run kelvra_base_tests --gtest_filter='Context.*'
run kelvra_mcpclient_tests
run agent/providers/kelvra_providers_tests
run kelvra_agent_tests
run kelvra_agentcmd_tests --gtest_filter='AgentProcess.Interrupt*'
run kelvra_chat_tests --gtest_filter='Spinner.*:TuiState.*:LineChat.InterruptStopsOnlyTheQuestion'
run kelvra_tui_tests --gtest_filter='KeyWatch.*'
echo "tsan: no reports"
