#!/usr/bin/env bash
# One direct command, one `ask` with one tool round and the full-screen chat's
# start-up over an emulated slow link: TLS fronts of the local service and the
# scripted model behind a relay that holds every chunk 25 ms each way. Prints
# the round trips taken before the report (or the first prompt) appeared and
# in all, and the wall times.
# Usage: slow_link.sh [DELAY_MS [RUNS]]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh build-bench -DKELVRA_BENCH=ON -DKELVRA_TESTS=OFF -DCMAKE_BUILD_TYPE=Release -- kelvra
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tests/tls/make_test_ca.sh "$scratch/certs" >/dev/null
node bench/slow_link.mjs "$PWD/build-bench/src/kelvra" "$scratch" "${1:-25}" "${2:-3}"
