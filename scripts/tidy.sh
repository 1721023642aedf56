#!/usr/bin/env bash
# clang-tidy-19 with .clang-tidy over every source file of src/ that the
# warnings build compiles (its compile_commands.json); any warning fails.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh build -DKELVRA_WERROR=ON
run-clang-tidy-19 -quiet -p build -j 2 "$PWD/src/" >build/tidy.log 2>&1 || {
  grep -E 'warning:|error:' build/tidy.log | sort -u
  exit 1
}
echo "tidy: no warnings"
