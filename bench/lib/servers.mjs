// What the Node-driven benchmarks share: the repository's servers started on
// free ports, and an environment that runs kelvra against them alone.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const children = [];

// Starts `node SCRIPT --port 0 ARGS...` (SCRIPT relative to the repository)
// and resolves to the URL it announces.
export function startNode(script, args) {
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

export function stopServers() {
  for (const child of children) child.kill();
}

// This process's environment without anything that would pick another
// provider, key, keyring or certificate store, plus a bench key, a fresh
// configuration under SCRATCH and `extra`.
export function benchEnv(scratch, extra) {
  const env = { ...process.env };
  for (const name of ['KELVRA_PROVIDER', 'ANTHROPIC_API_KEY', 'OPENAI_API_KEY', 'GEMINI_API_KEY', 'GOOGLE_API_KEY',
    'KELVRA_AI_KEY', 'DBUS_SESSION_BUS_ADDRESS', 'KELVRA_OLLAMA_NUM_CTX', 'SSL_CERT_DIR', 'CURL_CA_BUNDLE', 'NO_COLOR'])
    delete env[name];
  const settings = JSON.parse(fs.readFileSync(path.join(root, 'build-settings.json'), 'utf8'));
  return Object.assign(env, {
    KELVRA_KEY: `${settings.key_prefix}benchkey0123456789`,
    XDG_CONFIG_HOME: path.join(scratch, 'config'),
    HOME: scratch,
    ...extra,
  });
}

// Runs the bench `main`: its error is printed and fails the process, and the
// servers are stopped either way (their listeners would keep it alive).
export async function runBench(main) {
  try {
    await main();
  } catch (error) {
    console.error(error.message);
    process.exitCode = 1;
  } finally {
    stopServers();
    process.exit(process.exitCode ?? 0);
  }
}
