#!/usr/bin/env bash
# Peak memory of the full-screen chat showing a 1, 4 and 8 MB answer, beside
# its idle footprint (see answer_memory.mjs). Goal: under 3x the answer's
# size above idle.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v /usr/bin/time >/dev/null || { apt-get update -qq && apt-get install -y -qq time >/dev/null; }
./scripts/setup.sh
./scripts/build.sh build-bench -DKELVRA_BENCH=ON -DKELVRA_TESTS=OFF -DCMAKE_BUILD_TYPE=Release -- kelvra
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
node bench/answer_memory.mjs "$PWD/build-bench/src/kelvra" "$scratch" 1000000 4000000 8000000
