#!/usr/bin/env bash
# Captures the request bodies the four adapters send (CAPTURE: capture.cc)
# and checks them against the vendors' published definitions (check.mjs).
#
#   run.sh CAPTURE
set -euo pipefail
capture=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/script_lib.sh"
[ -f "$here/node_modules/typescript/bin/tsc" ] || missing_tool tsc "npm ci --prefix tests/vendor_types"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$capture" "$out"
node "$here/check.mjs" "$out"
