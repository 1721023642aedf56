// Round trips on a slow link. Starts the local service and the scripted
// model, a TLS front before each (tests/tls/https_front.mjs) and a relay before
// each front that holds every chunk DELAY ms in each direction, then runs
// kelvra through the relays. A round trip is a connection opened, or a turn:
// the client sending after it last received (or first) on a connection.
// Usage: node slow_link.mjs KELVRA SCRATCH DELAY_MS   (SCRATCH/certs from make_test_ca.sh)
import { spawn } from 'node:child_process';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const [kelvra, scratch, delayText] = process.argv.slice(2);
const delay = Number(delayText);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const certs = path.join(scratch, 'certs');
const children = [];

function startNode(script, args) {
  const child = spawn('node', [path.join(root, script), '--port', '0', ...args], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  children.push(child);
  return new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (chunk) => {
      text += chunk;
      const line = text.match(/^listening on (\S+)\n/m);
      if (line) resolve(line[1]);
    });
    child.on('exit', () => reject(new Error(`${script} ended early`)));
  });
}

class Relay {
  constructor(target) {
    this.target = new URL(target);
    this.connections = 0;
    this.turns = 0;
    this.server = net.createServer((client) => this.relay(client));
  }
  listen() {
    return new Promise((resolve) => this.server.listen(0, '127.0.0.1', () => resolve(this.server.address().port)));
  }
  roundTrips() {
    return this.connections + this.turns;
  }
  relay(client) {
    this.connections++;
    const upstream = net.connect(Number(this.target.port), '127.0.0.1');
    let clientSpoke = false;
    const hold = (from, to, outbound) => {
      from.on('data', (chunk) => {
        if (outbound && !clientSpoke) this.turns++;
        clientSpoke = outbound;
        setTimeout(() => to.write(chunk), delay);
      });
      from.on('end', () => setTimeout(() => to.end(), delay));
      from.on('error', () => to.destroy());
    };
    hold(client, upstream, true);
    hold(upstream, client, false);
  }
}

function run(args, env, relays) {
  const count = () => relays.reduce((sum, r) => sum + r.roundTrips(), 0);
  const started = process.hrtime.bigint();
  const ms = () => Number(process.hrtime.bigint() - started) / 1e6;
  return new Promise((resolve) => {
    const child = spawn(kelvra, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let report = null;
    let err = '';
    child.stdout.on('data', () => {
      report ??= { trips: count(), ms: ms() };
    });
    child.stderr.on('data', (chunk) => (err += chunk));
    child.on('exit', (status) => resolve({ status, err, report, trips: count(), ms: ms() }));
  });
}

try {
  const service = await startNode('localservice/server.mjs', ['--allowance', '100000000']);
  const model = await startNode('localservice/model.mjs', []);
  const front = (target) =>
    startNode('tests/tls/https_front.mjs', ['--cert', `${certs}/good.pem`, '--key', `${certs}/good.key`, '--target', target]);
  const serviceRelay = new Relay(await front(new URL(service).origin));
  const modelRelay = new Relay(await front(model));
  const servicePort = await serviceRelay.listen();
  const modelPort = await modelRelay.listen();

  const env = { ...process.env };
  for (const name of ['KELVRA_PROVIDER', 'ANTHROPIC_API_KEY', 'OPENAI_API_KEY', 'GEMINI_API_KEY', 'GOOGLE_API_KEY',
    'KELVRA_AI_KEY', 'DBUS_SESSION_BUS_ADDRESS', 'KELVRA_OLLAMA_NUM_CTX', 'SSL_CERT_DIR', 'CURL_CA_BUNDLE', 'NO_COLOR'])
    delete env[name];
  Object.assign(env, {
    SSL_CERT_FILE: `${certs}/ca.pem`,
    KELVRA_ENDPOINT: `https://127.0.0.1:${servicePort}/mcp`,
    KELVRA_AI_BASE_URL: `https://127.0.0.1:${modelPort}`,
    KELVRA_KEY: `${(await import(path.join(root, 'build-settings.json'), { with: { type: 'json' } })).default.key_prefix}benchkey0123456789`,
    XDG_CONFIG_HOME: path.join(scratch, 'config'),
    HOME: scratch,
  });

  console.log(`slow link: ${delay} ms each way; round trips = connections + turns`);
  const cases = [
    ['risk -33.87,151.21', ['risk', '-33.87,151.21']],
    ['ask, one tool round', ['ask', 'Is mould likely in Bondi this week?']],
  ];
  for (const [name, args] of cases) {
    for (const r of [serviceRelay, modelRelay]) r.connections = r.turns = 0;
    const r = await run(args, env, [serviceRelay, modelRelay]);
    if (r.status !== 0) throw new Error(`${name} failed (${r.status}): ${r.err}`);
    const s = serviceRelay, m = modelRelay;
    console.log(
      `${name.padEnd(22)} before report: ${String(r.report.trips).padStart(2)} round trips, ${r.report.ms.toFixed(0).padStart(5)} ms;` +
        ` total: ${String(r.trips).padStart(2)} round trips (service ${s.connections}+${s.turns}, model ${m.connections}+${m.turns}),` +
        ` ${r.ms.toFixed(0)} ms`,
    );
  }
} finally {
  for (const child of children) child.kill();
}
