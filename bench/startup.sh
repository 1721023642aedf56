#!/usr/bin/env bash
# Start-up cost of commands that touch neither the network nor the keyring,
# beside a trivial dynamically linked C++ program, in one run: median wall
# time (hyperfine) and peak RSS (GNU time).
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { apt-get update -qq && apt-get install -y -qq hyperfine time >/dev/null; }
done
./scripts/build.sh build
kelvra=$PWD/build/src/kelvra
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

printf '#include <iostream>\nint main() { std::cout << "hello\\n"; }\n' >"$scratch/hello.cc"
g++ -O2 "$scratch/hello.cc" -o "$scratch/hello"

cmds=("$scratch/hello" "$kelvra --version" "$kelvra --help" "$kelvra __complete ri")
hyperfine -N --warmup 50 --runs 500 --export-json "$scratch/times.json" "${cmds[@]}" >/dev/null 2>&1

printf '%-28s %12s %14s\n' command "median ms" "peak RSS KB"
python3 - "$scratch/times.json" <<'PY' >"$scratch/medians"
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print(f'{r["median"] * 1000:.2f}')
PY
i=0
while read -r median; do
  cmd=${cmds[$i]}
  # shellcheck disable=SC2086
  rss=$(/usr/bin/time -f '%M' $cmd 2>&1 >/dev/null | tail -1)
  printf '%-28s %12s %14s\n' "$(basename "${cmd%% *}")${cmd#"${cmd%% *}"}" "$median" "$rss"
  i=$((i + 1))
done <"$scratch/medians"
