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
import { fileURLToPath } from 'node:url';

const [kelvra, scratch, ...sizes] = process.argv.slice(2);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const children = [];
const PROMPT = 'ctrl-d quits';

function startNode(script, args) {
  const child = spawn('node', [path.join(root, script), '--port', '0', ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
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

try {
  const service = await startNode('localservice/server.mjs', ['--allowance', '100000000']);
  const model = await startNode('localservice/model.mjs', []);
  const env = { ...process.env };
  for (const name of ['KELVRA_PROVIDER', 'ANTHROPIC_API_KEY', 'OPENAI_API_KEY', 'GEMINI_API_KEY', 'GOOGLE_API_KEY',
    'KELVRA_AI_KEY', 'DBUS_SESSION_BUS_ADDRESS', 'KELVRA_OLLAMA_NUM_CTX', 'NO_COLOR'])
    delete env[name];
  const settings = JSON.parse(fs.readFileSync(path.join(root, 'build-settings.json'), 'utf8'));
  Object.assign(env, {
    TERM: 'xterm-256color',
    KELVRA_ENDPOINT: service,
    KELVRA_AI_BASE_URL: model,
    KELVRA_KEY: `${settings.key_prefix}benchkey0123456789`,
    XDG_CONFIG_HOME: path.join(scratch, 'config'),
    HOME: scratch,
  });
  const idle = await chat(env, 'script:direct');
  console.log(`${'answer bytes'.padStart(12)} ${'peak RSS KB'.padStart(12)} ${'above idle KB'.padStart(14)} ${'growth/answer'.padStart(14)}`);
  console.log(`${'idle'.padStart(12)} ${String(idle).padStart(12)}`);
  for (const size of sizes) {
    const peak = await chat(env, `script:long-${size}`);
    const growth = peak - idle;
    console.log(`${size.padStart(12)} ${String(peak).padStart(12)} ${String(growth).padStart(14)} ${((growth * 1024) / Number(size)).toFixed(2).padStart(13)}x`);
  }
} catch (error) {
  console.error(error.message);
  process.exitCode = 1;
} finally {
  for (const child of children) child.kill();
  process.exit(process.exitCode ?? 0);
}
