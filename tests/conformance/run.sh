#!/usr/bin/env bash
# Runs the official MCP client conformance suite against DRIVER for the
# scenarios that apply to a client with a static key, and fails unless each
# scenario records at least one success and no failure or warning.
set -euo pipefail
driver=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export PATH="$here/node_modules/.bin:$PATH"  # the suite needs Node 22
. "$here/../support/script_lib.sh"
command -v conformance >/dev/null 2>&1 || missing_tool conformance "npm ci --prefix tests/conformance"
status=0
for scenario in initialize tools_call sse-retry; do
  (cd "$here" && conformance client --command "$driver" --scenario "$scenario" -o "$out/$scenario" \
     >"$out/$scenario.log" 2>&1) || true
  checks=$(find "$out/$scenario" -name checks.json | head -1)
  if [ -z "$checks" ]; then
    echo "conformance $scenario: no checks recorded"; cat "$out/$scenario.log"; status=1; continue
  fi
  verdict=$(node -e '
    const checks = require(process.argv[1]);
    const count = s => checks.filter(c => c.status === s).length;
    const bad = checks.filter(c => c.status === "FAILURE" || c.status === "WARNING");
    for (const c of bad) console.error(`  ${c.status} ${c.id}: ${c.errorMessage || c.name}`);
    console.log(count("SUCCESS") > 0 && bad.length === 0 ? "pass" : "fail", count("SUCCESS"));
  ' "$checks")
  echo "conformance $scenario: $verdict successes"
  [ "${verdict%% *}" = pass ] || { cat "$out/$scenario.log"; status=1; }
done
exit $status
