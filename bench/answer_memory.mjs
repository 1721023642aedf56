// Peak memory of the full-screen chat showing one long answer. Starts the
// local service and the scripted model, runs kelvra on a pseudo-terminal
// (100 x 40, from script(1)) under GNU time, asks one question whose answer
// is N bytes of Markdown (the model's long-N script), waits for the prompt
// to come back and ends the chat with Ctrl-D. The idle row asks for a
// one-line answer. Prints the peak RSS of each run, its growth above the
// idle run and that growth over the answer's size.
// Usage: node answer_memory.mjs KELVRA SCRATCH BYTES...
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { benchEnv, runBench, startNode } from './lib/servers.mjs';

const [kelvra, scratch, ...sizes] = process.argv.slice(2);
const PROMPT = 'ctrl-d quits';


// Peak RSS in KB of one chat asked `question`.
function chat(env, question) {
  const peakFile = path.join(scratch, 'peak');
  const command = `stty cols 100 rows 40; exec /usr/bin/time -f %M -o '${peakFile}' '${kelvra}'`;
  return new Promise((resolve, reject) => {
    const child = spawn('script', ['-qfec', command, '/dev/null'], { env, stdio: 'pipe' });
    let out = '';
    let asked = -1;
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (asked < 0 && out.includes(PROMPT)) {
        asked = out.length;
        child.stdin.write(`${question}\r`);
      } else if (asked >= 0 && out.indexOf(PROMPT, asked) >= 0) {
        asked = Infinity;
        child.stdin.write('\x04');
      }
    });
    child.on('exit', (status) => {
      if (status !== 0) return reject(new Error(`chat ended with ${status}: ${out.slice(-300)}`));
      resolve(Number(fs.readFileSync(peakFile, 'utf8').trim().split('\n').pop()));
    });
  });
}

await runBench(async () => {
  const service = await startNode('localservice/server.mjs', ['--allowance', '100000000']);
  const model = await startNode('localservice/model.mjs', []);
  const env = benchEnv(scratch, { TERM: 'xterm-256color', KELVRA_ENDPOINT: service, KELVRA_AI_BASE_URL: model });
  const idle = await chat(env, 'script:direct');
  console.log(`${'answer bytes'.padStart(12)} ${'peak RSS KB'.padStart(12)} ${'above idle KB'.padStart(14)} ${'growth/answer'.padStart(14)}`);
  console.log(`${'idle'.padStart(12)} ${String(idle).padStart(12)}`);
  for (const size of sizes) {
    const peak = await chat(env, `script:long-${size}`);
    const growth = peak - idle;
    console.log(`${size.padStart(12)} ${String(peak).padStart(12)} ${String(growth).padStart(14)} ${((growth * 1024) / Number(size)).toFixed(2).padStart(13)}x`);
  }
});
