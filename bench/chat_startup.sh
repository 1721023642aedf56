#!/usr/bin/env bash
# The full-screen chat's start-up to its first prompt against the local
# service and the scripted model: wall time split into kelvra's own time and
# the two servers' handling time (from their request logs). See
# chat_startup.py for the method.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh build-bench -DKELVRA_BENCH=ON -DKELVRA_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
kelvra=$PWD/build-bench/src/kelvra
runs=${1:-30}

scratch=$(mktemp -d)
node localservice/server.mjs --port 0 --debug --allowance 100000000 >"$scratch/service.out" &
service=$!
node localservice/model.mjs --port 0 >"$scratch/model.out" &
model=$!
trap 'kill $service $model 2>/dev/null; rm -rf "$scratch"' EXIT
for _ in $(seq 200); do
  grep -q listening "$scratch/service.out" 2>/dev/null && grep -q listening "$scratch/model.out" 2>/dev/null && break
  sleep 0.05
done
endpoint=$(sed -n 's/^listening on //p' "$scratch/service.out")
model_base=$(sed -n 's/^listening on //p' "$scratch/model.out")

export KELVRA_ENDPOINT=$endpoint KELVRA_AI_BASE_URL=$model_base XDG_CONFIG_HOME=$scratch/config
export HOME=$scratch LANG=C.UTF-8 TERM=xterm-256color
export KELVRA_KEY=$(node -p 'require("./build-settings.json").key_prefix + "benchkey0123456789"')
unset KELVRA_PROVIDER ANTHROPIC_API_KEY OPENAI_API_KEY GEMINI_API_KEY GOOGLE_API_KEY KELVRA_AI_KEY \
  DBUS_SESSION_BUS_ADDRESS KELVRA_OLLAMA_NUM_CTX NO_COLOR
python3 bench/chat_startup.py "$kelvra" "${endpoint%/mcp}" "$model_base" "$runs"
