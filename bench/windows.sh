#!/usr/bin/env bash
# kelvra.exe under Wine, in one run: `--version` beside a MinGW hello
# program (both under the same warm wineserver), and one direct call
# (`status`: the whole MCP exchange with the local service) beside the Linux
# build's. Prints median wall times and the ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v hyperfine >/dev/null || { apt-get update -qq && apt-get install -y -qq hyperfine >/dev/null; }
./scripts/setup.sh
./scripts/build.sh build
./scripts/build-windows.sh
source scripts/windows/wine.sh
wine_start
scratch=$(mktemp -d)
node localservice/server.mjs --port 0 --allowance 100000000 >"$scratch/service.out" &
service=$!
trap 'kill $service; wine_stop; rm -rf "$scratch"' EXIT
while ! grep -q listening "$scratch/service.out" 2>/dev/null; do sleep 0.05; done
export KELVRA_ENDPOINT=$(sed -n 's/^listening on //p' "$scratch/service.out")
export KELVRA_KEY=$(node -e 'const s=require("./build-settings.json");console.log(s.key_prefix+"benchkey0123456789")')

printf '#include <cstdio>\nint main() { std::puts("hello"); }\n' >"$scratch/hello.cc"
x86_64-w64-mingw32-g++-posix -O2 -static "$scratch/hello.cc" -o "$scratch/hello.exe"
# Stripped, as the release archive ships it: the build's copy carries its
# debug information, which Wine maps at every start.
exe=$scratch/kelvra.exe
x86_64-w64-mingw32-strip -o "$exe" build-windows/src/kelvra.exe
cmds=("wine $scratch/hello.exe" "wine $exe --version" "build/src/kelvra status" "wine $exe status")
hyperfine -N --warmup 5 --runs 40 --export-json "$scratch/t.json" "${cmds[@]}" >/dev/null 2>&1
node -e '
  const r = require(process.argv[1]).results.map(x => x.median * 1000);
  const names = ["hello.exe (wine)", "kelvra.exe --version (wine)", "kelvra status (linux)", "kelvra.exe status (wine)"];
  r.forEach((ms, i) => console.log(`${names[i].padEnd(30)} ${ms.toFixed(2).padStart(9)} ms`));
  console.log(`--version / hello: ${(r[1] / r[0]).toFixed(2)}x (goal <= 1.5x)`);
  console.log(`status: wine / linux ${(r[3] / r[2]).toFixed(2)}x; beyond Wine start-up ${((r[3] - r[0]) / r[2]).toFixed(2)}x`);
' "$scratch/t.json"
