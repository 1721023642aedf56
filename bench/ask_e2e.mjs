// Drives `kelvra ask` against the local service and the scripted model, one
// tool round per question, and splits each run's wall time into the peers'
// handling time (from their request logs) and our own (the rest).
//   node bench/ask_e2e.mjs KELVRA SERVICE_BASE MODEL_BASE RUNS
import { spawnSync } from 'node:child_process';

const [kelvra, serviceBase, modelBase, runsText] = process.argv.slice(2);
const runs = Number(runsText);
const question = 'Is mould likely in Bondi this week?';

const getJson = async (url) => (await fetch(url)).json();
const reset = async () => {
    await fetch(`${serviceBase}/debug/reset`, { method: 'POST' });
    await fetch(`${modelBase}/debug/reset`, { method: 'POST' });
};
const sumMs = (log) => log.reduce((a, e) => a + (e.ms ?? 0), 0);
const median = (xs) => {
    const s = [...xs].sort((a, b) => a - b);
    return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const timed = (cmd, args) => {
    const t0 = process.hrtime.bigint();
    const r = spawnSync(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    const ms = Number(process.hrtime.bigint() - t0) / 1e6;
    if (r.status !== 0) throw new Error(`${cmd} failed: ${r.stderr}`);
    return { ms, r };
};

// What starting and reaping any process costs this harness.
for (let i = 0; i < 5; i++) timed('/bin/true', []);
const harness = median(Array.from({ length: 20 }, () => timed('/bin/true', []).ms));

// One row per run of `kelvra ARGS`, after three warm-up runs.
async function measure(args) {
    const rows = [];
    for (let i = 0; i < runs + 3; i++) {
        await reset();
        const { ms } = timed(kelvra, args);
        const service = await getJson(`${serviceBase}/debug/requests`);
        const model = await getJson(`${modelBase}/debug/requests`);
        if (i < 3) continue;
        const peers = sumMs(service) + sumMs(model);
        rows.push({ wall: ms, service: sumMs(service), model: sumMs(model), own: ms - peers - harness, requests: service.length + model.length });
    }
    return rows;
}
const rows = await measure(['ask', question]);
// The same split for a direct command (one tool call, no model): the floor
// that process start, loading libcurl and the MCP exchanges set.
const floor = await measure(['status']);

// Peak RSS from GNU time, in its own runs.
const rss = [];
for (let i = 0; i < 5; i++) {
    const r = spawnSync('/usr/bin/time', ['-f', '%M', kelvra, 'ask', question], { stdio: ['ignore', 'pipe', 'pipe'] });
    rss.push(Number(r.stderr.toString().trim().split('\n').pop()));
}

const f = (x) => x.toFixed(2).padStart(9);
console.log(`kelvra ask, one tool round, ${runs} runs (medians, ms)`);
console.log(`  wall time          ${f(median(rows.map((r) => r.wall)))}`);
console.log(`  data service       ${f(median(rows.map((r) => r.service)))}   (${rows[0].requests} HTTP requests to both peers per question)`);
console.log(`  scripted model     ${f(median(rows.map((r) => r.model)))}`);
console.log(`  harness (spawn)    ${f(harness)}`);
console.log(`  kelvra's own time  ${f(median(rows.map((r) => r.own)))}   (goal: under 10)`);
console.log(`  own time, p90      ${f([...rows.map((r) => r.own)].sort((a, b) => a - b)[Math.floor(rows.length * 0.9)])}`);
console.log(`  for comparison, \`kelvra status\` (${floor[0].requests} requests, no model): own time ${median(floor.map((r) => r.own)).toFixed(2)} ms, wall ${median(floor.map((r) => r.wall)).toFixed(2)} ms`);
console.log(`  peak RSS           ${(Math.max(...rss) / 1024).toFixed(1).padStart(9)} MB (goal: under 15)`);
