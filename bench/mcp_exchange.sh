#!/usr/bin/env bash
# One direct call's whole MCP exchange against the local service, as whole
# processes in one run: our client, the wire floor (one curl process, four
# requests on one kept-alive connection) and the official SDK's Node client.
# Prints median wall times and the TCP connections each one opened.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v hyperfine >/dev/null || { apt-get update -qq && apt-get install -y -qq hyperfine >/dev/null; }
./scripts/setup.sh
./scripts/build.sh build-bench -DKELVRA_BENCH=ON -DKELVRA_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
scratch=$(mktemp -d)
node localservice/server.mjs --port 0 --debug --allowance 100000000 >"$scratch/service.out" &
service=$!
trap 'kill $service; rm -rf "$scratch"' EXIT
while ! grep -q listening "$scratch/service.out" 2>/dev/null; do sleep 0.05; done
endpoint=$(sed -n 's/^listening on //p' "$scratch/service.out")
base=${endpoint%/mcp}
export KELVRA_KEY=$(node -e 'const s=require("./build-settings.json");console.log(s.key_prefix+"benchkey0123456789")')
accept='Accept: application/json, text/event-stream'
init='{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"curl","version":"8"}}}'

# The floor needs a session id before the process starts; a prepare step
# opens one, and the timed process still sends all four requests.
cat >"$scratch/prepare.sh" <<PREP
#!/usr/bin/env bash
sid=\$(curl -s -D - -o /dev/null -H 'Authorization: Bearer $KELVRA_KEY' -H 'Content-Type: application/json' -H '$accept' -d '$init' $endpoint | tr -d '\r' | sed -n 's/^mcp-session-id: //Ip')
request() {  # BODY [session]: one request of the config, one option a line
  echo "url = \"$endpoint\""
  echo "header = \"Authorization: Bearer $KELVRA_KEY\""
  if [ "\$1" = DELETE ]; then echo "request = DELETE"; else
    echo "header = \"Content-Type: application/json\""
    echo "header = \"$accept\""
    n=\$((n + 1)); printf '%s' "\$1" > $scratch/body\$n.json
    echo "data-binary = \"@$scratch/body\$n.json\""
  fi
  if [ -n "\$2" ]; then
    echo "header = \"Mcp-Session-Id: \$sid\""
    echo "header = \"MCP-Protocol-Version: 2025-11-25\""
  fi
  echo "output = /dev/null"
  echo 'write-out = "%{http_code} "'
}
n=0
{
  request '$init'; echo next
  request '{"jsonrpc":"2.0","method":"notifications/initialized"}' s; echo next
  request '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"data_platform_status","arguments":{}}}' s; echo next
  request DELETE s
} > $scratch/curl.cfg
PREP
chmod +x "$scratch/prepare.sh"

connections() { curl -s "$base/debug/stats" | node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.parse(s).connections))'; }
measure_connections() {  # command...: TCP connections one run opens
  local before after
  before=$(connections); "$@" >/dev/null; after=$(connections)
  echo $((after - before - 1))
}

ours="build-bench/bench/mcp_call $endpoint"
sdk="node bench/sdk_client.mjs $endpoint"
floor="curl -s -K $scratch/curl.cfg"
"$scratch/prepare.sh"
statuses=$(curl -s -K "$scratch/curl.cfg")
[ "$statuses" = "200 202 200 200 " ] || { echo "curl floor is not a valid exchange: $statuses" >&2; exit 1; }
hyperfine -N --warmup 5 --runs 40 --export-json "$scratch/t.json" "$ours" "$sdk" >/dev/null 2>&1
hyperfine --warmup 5 --runs 40 --prepare "$scratch/prepare.sh" --export-json "$scratch/f.json" "$floor" >/dev/null 2>&1
"$scratch/prepare.sh"
printf '%-22s %10s %12s\n' client "median ms" connections
node -e '
  const [t, f] = [process.argv[1], process.argv[2]].map(p => require(p).results);
  const ms = r => (r.median * 1000).toFixed(2);
  console.log([ms(t[0]), ms(f[0]), ms(t[1])].join(" "));
' "$scratch/t.json" "$scratch/f.json" >"$scratch/medians"
read -r m_ours m_floor m_sdk <"$scratch/medians"
printf '%-22s %10s %12s\n' "kelvra client" "$m_ours" "$(measure_connections $ours)"
printf '%-22s %10s %12s\n' "curl floor" "$m_floor" "$(measure_connections $floor)"
printf '%-22s %10s %12s\n' "Node SDK client" "$m_sdk" "$(measure_connections $sdk)"
node -e 'const [o,f,s]=process.argv.slice(1).map(Number);console.log(`kelvra/floor ${(o/f).toFixed(2)}x, SDK/kelvra ${(s/o).toFixed(1)}x`)' "$m_ours" "$m_floor" "$m_sdk"
