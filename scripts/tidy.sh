#!/usr/bin/env bash
# clang-tidy-22 with .clang-tidy over every source file of src/ that the
# warnings build compiles (its compile_commands.json); any warning fails.
# A file whose inputs are unchanged since a clean run is not checked again:
# the record of clean runs lives outside the clone (KELVRA_TIDY_CACHE_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh build -DKELVRA_WERROR=ON
exec python3 scripts/lib/tidy_cached.py clang-tidy-22 build "$PWD/src" \
  "${KELVRA_TIDY_CACHE_DIR:-/var/cache/kelvra/tidy}"
