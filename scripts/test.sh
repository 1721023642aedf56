#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a build with
# warnings as errors, once more under AddressSanitizer and UBSan; builds the
# Debian package and checks it. The fuzz targets, the ThreadSanitizer tests
# and clang-tidy have their own scripts (scripts/fuzz.sh, tsan.sh, tidy.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/format_check.sh
./scripts/build.sh build -DKELVRA_WERROR=ON
./scripts/build.sh build-asan -DKELVRA_WERROR=ON -DKELVRA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
echo "test: warnings-as-errors build"
(cd build && ctest --output-on-failure -j2 --timeout 300)
echo "test: Debian package"
./scripts/check_package.sh build
echo "test: sanitizer build"
# The Node-only tests do not involve our code: run them once, above.
(cd build-asan && ctest --output-on-failure -j2 --timeout 300 -LE node)
