#!/usr/bin/env bash
# Builds the fuzz targets (clang-19, libFuzzer, ASan+UBSan) in the sanitizer
# tree, build-asan. Without arguments runs every target briefly (the test
# command does this); with TARGET SECONDS runs one of them for that long. New
# corpus entries stay in build-asan; a crash leaves its input as crash-* in
# the current directory.
# Usage: fuzz.sh [TARGET SECONDS [libFuzzer flags...]], e.g. fuzz.sh fuzz_sse 600
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -eq 0 ]; then
  ./scripts/build-sanitized.sh
  cd build-asan && exec ctest --output-on-failure -j2 --timeout 300 -L fuzz
fi
target=$1
seconds=$2
./scripts/build-sanitized.sh -- "$target"
shift 2
exec tests/fuzz/run_fuzzer.sh "build-asan/tests/fuzz/$target" "$seconds" "$@"
