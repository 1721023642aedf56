#!/usr/bin/env bash
# The program's main job, end to end: installs what is missing, builds,
# starts the local stand-in service and runs kelvra's direct commands
# against it, then stops the service.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh build
kelvra=$PWD/build/src/kelvra

scratch=$(mktemp -d)
node localservice/server.mjs --port 0 >"$scratch/service.out" &
service=$!
trap 'kill $service 2>/dev/null; rm -rf "$scratch"' EXIT
for _ in $(seq 100); do grep -q listening "$scratch/service.out" 2>/dev/null && break; sleep 0.05; done
endpoint=$(sed -n 's/^listening on //p' "$scratch/service.out")
[ -n "$endpoint" ] || { echo "demo: the local service did not start" >&2; exit 1; }

# A key the local service accepts, handed over through the environment so
# nothing is written to the user's keychain.
export KELVRA_ENDPOINT=$endpoint
export KELVRA_KEY=$(node -p 'require("./build-settings.json").key_prefix + "demo0123456789abcdef"')
export XDG_CONFIG_HOME=$scratch/config

run() {
  echo "\$ kelvra $*"
  "$kelvra" "$@" || true
  echo
}

run --version
run status
run risk -33.87,151.21
run weather -33.87 151.21 --days 3
run flood -33.87,151.21 --days 3
run air -33.87,151.21
run tools
run mcp cursor
run risk 91,0

# Agent mode with the default provider (Ollama), played by the scripted model
# server: a test double whose answers say so. The vendors' key variables and
# the keyring are kept out of this run so nothing chooses another provider.
node localservice/model.mjs --port 0 >"$scratch/model.out" &
model=$!
trap 'kill $service $model 2>/dev/null; rm -rf "$scratch"' EXIT
for _ in $(seq 100); do grep -q listening "$scratch/model.out" 2>/dev/null && break; sleep 0.05; done
export KELVRA_AI_BASE_URL=$(sed -n 's/^listening on //p' "$scratch/model.out")
[ -n "$KELVRA_AI_BASE_URL" ] || { echo "demo: the scripted model did not start" >&2; exit 1; }
unset KELVRA_PROVIDER ANTHROPIC_API_KEY OPENAI_API_KEY GEMINI_API_KEY GOOGLE_API_KEY KELVRA_AI_KEY \
  DBUS_SESSION_BUS_ADDRESS
run ask "Is mould likely in Bondi this week?"
kill $model 2>/dev/null || true
