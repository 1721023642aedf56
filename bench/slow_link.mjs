// Round trips on a slow link. Starts the local service and the scripted
// model, a TLS front before each (tests/tls/https_front.mjs) and a relay before
// each front that holds every chunk DELAY ms in each direction, then runs
// kelvra through the relays: a direct command, `ask` with one tool round and
// the full-screen chat's start-up to its first prompt.
//
// Two counts per case. All: every round trip made, a connection opened or a
// turn (the client sending after it last received, or first, on a
// connection). Waited: the round trips the user waits for, overlapping ones
// once: (time at DELAY - time without delay) / (2 x DELAY), from the median of
// RUNS runs each, so the program's own time drops out.
// Usage: node slow_link.mjs KELVRA SCRATCH DELAY_MS [RUNS]   (SCRATCH/certs from make_test_ca.sh)
import { spawn } from 'node:child_process';
import net from 'node:net';
import path from 'node:path';
import { benchEnv, runBench, startNode } from './lib/servers.mjs';

const [kelvra, scratch, delayText, runsText] = process.argv.slice(2);
const slow = Number(delayText);
const runs = Number(runsText ?? 3);
let delay = slow;  // each way, for the connections the relays accept from now on
const certs = path.join(scratch, 'certs');


class Relay {
  constructor(target) {
    this.target = new URL(target);
    this.reset();
    this.server = net.createServer((client) => this.relay(client));
  }
  listen() {
    return new Promise((resolve) => this.server.listen(0, '127.0.0.1', () => resolve(this.server.address().port)));
  }
  reset() {
    this.connections = 0;
    this.turns = 0;
  }
  roundTrips() {
    return this.connections + this.turns;
  }
  // The connection's own round trip (SYN, SYN-ACK) is emulated too: the
  // client's first bytes leave a round trip after it connected, as they
  // would on a real link.
  relay(client) {
    this.connections++;
    const opened = performance.now();
    const wait = delay;
    const upstream = net.connect(Number(this.target.port), '127.0.0.1');
    let clientSpoke = false;
    const hold = (from, to, outbound) => {
      let due = outbound ? opened + 2 * wait : 0;  // chunks leave in order
      const later = (action) => {
        due = Math.max(performance.now(), due) + wait;
        setTimeout(action, due - performance.now());
      };
      from.on('data', (chunk) => {
        if (outbound && !clientSpoke) this.turns++;
        clientSpoke = outbound;
        later(() => to.write(chunk));
      });
      from.on('end', () => later(() => to.end()));
      from.on('error', () => to.destroy());
    };
    hold(client, upstream, true);
    hold(upstream, client, false);
  }
}

// Runs kelvra with `args`; the report is its first output. With `args` null
// it is the full-screen chat on a pseudo-terminal (100 x 40) from script(1):
// the report is the first prompt's status bar, after which Ctrl-D ends it.
function run(args, env, relays) {
  const count = () => relays.reduce((sum, r) => sum + r.roundTrips(), 0);
  const started = process.hrtime.bigint();
  const ms = () => Number(process.hrtime.bigint() - started) / 1e6;
  const chat = args === null;
  const [file, argv] = chat
    ? ['script', ['-qfec', `stty cols 100 rows 40; exec '${kelvra}'`, '/dev/null']]
    : [kelvra, args];
  return new Promise((resolve) => {
    const child = spawn(file, argv, { env: chat ? { ...env, TERM: 'xterm-256color' } : env, stdio: 'pipe' });
    let report = null;
    let out = '';
    let err = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (report || (chat && !out.includes('ctrl-d quits'))) return;
      report = { trips: count(), ms: ms() };
      if (chat) child.stdin.write('\x04');
    });
    child.stderr.on('data', (chunk) => (err += chunk));
    child.on('exit', (status) => resolve({ status, err: err || out.slice(-500), report, trips: count(), ms: ms() }));
  });
}

await runBench(async () => {
  const service = await startNode('localservice/server.mjs', ['--allowance', '100000000']);
  const model = await startNode('localservice/model.mjs', []);
  const front = (target) =>
    startNode('tests/tls/https_front.mjs', ['--cert', `${certs}/good.pem`, '--key', `${certs}/good.key`, '--target', target]);
  const serviceRelay = new Relay(await front(new URL(service).origin));
  const modelRelay = new Relay(await front(model));
  const servicePort = await serviceRelay.listen();
  const modelPort = await modelRelay.listen();

  const env = benchEnv(scratch, {
    SSL_CERT_FILE: `${certs}/ca.pem`,
    KELVRA_ENDPOINT: `https://127.0.0.1:${servicePort}/mcp`,
    KELVRA_AI_BASE_URL: `https://127.0.0.1:${modelPort}`,
  });

  console.log(`slow link: ${slow} ms each way; round trips waited (all made), median of ${runs} runs`);
  const cases = [
    ['risk -33.87,151.21', ['risk', '-33.87,151.21']],
    ['ask, one tool round', ['ask', 'Is mould likely in Bondi this week?']],
    ['chat to first prompt', null],
  ];
  const relays = [serviceRelay, modelRelay];
  const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
  for (const [name, args] of cases) {
    const timed = {};
    let last;
    for (const each of [0, slow]) {
      delay = each;
      const firsts = [], totals = [];
      for (let k = 0; k < runs; k++) {
        for (const r of relays) r.reset();
        last = await run(args, env, relays);
        if (last.status !== 0) throw new Error(`${name} failed (${last.status}): ${last.err}`);
        firsts.push(last.report.ms);
        totals.push(last.ms);
      }
      timed[each] = { first: median(firsts), total: median(totals) };
    }
    const waited = (key) => ((timed[slow][key] - timed[0][key]) / (2 * slow)).toFixed(1).padStart(4);
    const [s, m] = relays;
    console.log(
      `${name.padEnd(22)} before report: ${waited('first')} (${String(last.report.trips).padStart(2)}), ` +
        `${timed[slow].first.toFixed(0).padStart(4)} ms; total: ${waited('total')} (${String(last.trips).padStart(2)}: ` +
        `service ${s.connections}+${s.turns}, model ${m.connections}+${m.turns}), ${timed[slow].total.toFixed(0)} ms`,
    );
  }
});
