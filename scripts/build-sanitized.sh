#!/usr/bin/env bash
# The sanitizer build tree, build-asan: clang-19 with AddressSanitizer and
# UBSan, holding both the tests and the libFuzzer targets, so the sources are
# compiled once for the two. Usage: build-sanitized.sh [-- targets...]
set -euo pipefail
cd "$(dirname "$0")/.."
CC=clang-19 CXX=clang++-19 exec ./scripts/build.sh build-asan -DKELVRA_WERROR=ON -DKELVRA_SANITIZE=ON \
  -DKELVRA_FUZZ=ON -DKELVRA_LINE_TABLES_ONLY=ON -DCMAKE_BUILD_TYPE=Debug "$@"
