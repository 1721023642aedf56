#!/usr/bin/env bash
# The program's main job, end to end: installs what is missing, builds, and
# runs kelvra.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh build
kelvra=build/src/kelvra

run() {
  echo "\$ kelvra $*"
  "$kelvra" "$@" || true
  echo
}

run --version
run --help
run rsk -33.87,151.21
