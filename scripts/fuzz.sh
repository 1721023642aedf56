#!/usr/bin/env bash
# Builds the fuzz targets (clang-19, libFuzzer, ASan+UBSan) in build-fuzz.
# Without arguments runs every target briefly (the test command does this);
# with TARGET SECONDS runs one of them for that long. New corpus entries stay
# in build-fuzz; a crash leaves its input as crash-* in the current directory.
# Usage: fuzz.sh [TARGET SECONDS [libFuzzer flags...]], e.g. fuzz.sh fuzz_sse 600
set -euo pipefail
cd "$(dirname "$0")/.."
CC=clang-19 CXX=clang++-19 ./scripts/build.sh build-fuzz -DKELVRA_FUZZ=ON -DKELVRA_SANITIZE=ON \
  -DKELVRA_WERROR=ON
if [ $# -eq 0 ]; then
  cd build-fuzz && exec ctest --output-on-failure -j2 --timeout 300
fi
target=$1
seconds=$2
shift 2
exec tests/fuzz/run_fuzzer.sh "build-fuzz/tests/fuzz/$target" "$seconds" "$@"
