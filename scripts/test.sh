#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a build with
# warnings as errors, once more under AddressSanitizer and UBSan; builds the
# Debian package and checks it; runs each fuzz target briefly, the threaded
# tests under ThreadSanitizer and clang-tidy over src/; builds for Windows and
# runs its tests under Wine. Prints the time of each stage.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/stages.sh
stage "setup" ./scripts/setup.sh
stage "format check" ./scripts/format_check.sh
# The Windows build (its dependencies from source on a fresh machine) and
# clang-tidy need nothing the stages between need, so they run beside them.
stage_beside "windows build" ./scripts/build-windows.sh
stage "build" ./scripts/build.sh build -DKELVRA_WERROR=ON -DKELVRA_LINE_TABLES_ONLY=ON
stage_beside "clang-tidy" ./scripts/tidy.sh
stage "sanitizer build" ./scripts/build-sanitized.sh
# The test runs leave a core idle much of the time: the thread sanitizer's
# build takes it.
stage_beside "thread sanitizer build" ./scripts/tsan.sh build
stage "warnings-as-errors build tests" bash -c 'cd build && ctest --output-on-failure -j2 --timeout 300'
stage "Debian package" ./scripts/check_package.sh build
# The Node-only tests do not involve our code: run them once, above. The
# fuzz targets in the same tree run in their own stage.
stage "sanitizer build tests" bash -c 'cd build-asan && ctest --output-on-failure -j2 --timeout 300 -LE "node|fuzz"'
stage "fuzz targets" ./scripts/fuzz.sh
stage_collect "thread sanitizer build"
stage "thread sanitizer" ./scripts/tsan.sh
stage_collect "clang-tidy"
stage_collect "windows build"
./scripts/test-windows.sh
