#!/usr/bin/env bash
# Builds kelvra.exe and runs the Windows tests under Wine: the unit tests as
# Windows programs, kelvra.exe as a process against the local service beside
# the Linux build (build/, which must be built first), the full-screen chat
# and the raw console in tmux, and the release archive unpacked and started. Prints the time of each stage.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/stages.sh
source scripts/windows/wine.sh

stage "windows build" ./scripts/build-windows.sh
wine_start
trap wine_stop EXIT
# Under load a Wine process now and then fails to start at all (no output,
# a failure in milliseconds); a test gets a second run for that, not more.
stage "windows unit tests (wine)" bash -c 'cd build-windows && ctest --output-on-failure -j2 --timeout 300 --repeat until-pass:2'
exe=$PWD/build-windows/src/kelvra.exe
stage "windows process tests (wine)" env KELVRA_WINDOWS_EXE="$exe" build/tests/kelvra_windows_exe_tests
stage "windows terminal tests (wine, tmux)" tests/windows/run_wine_tmux_tests.sh "$exe" \
  build-windows/tests/windows/platform_windows_test.exe . build-windows/generated/build-settings.json
stage "windows archive" scripts/windows/check-archive.sh build-windows
