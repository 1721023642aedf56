// Starts the service as a child process and talks to it over loopback HTTP.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { loadSettings } from '../lib/settings.mjs';

const SERVER = fileURLToPath(new URL('../server.mjs', import.meta.url));
export const SETTINGS = loadSettings();
export const KEY = `${SETTINGS.key_prefix}TestKey0123456789abcd`;
export const USAGE = SETTINGS.usage_member;

export async function startServer(args = [], env = {}) {
    const child = spawn(process.execPath, [SERVER, '--port', '0', ...args], {
        env: { ...process.env, KELVRA_LOCAL_PORT: '', KELVRA_LOCAL_KEYS: '', KELVRA_LOCAL_TODAY: '', ...env },
        stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stderr = '';
    child.stderr.on('data', (d) => (stderr += d));
    const lines = createInterface({ input: child.stdout });
    const exited = once(child, 'exit').then(([code]) => {
        throw new Error(`server exited with ${code} before listening: ${stderr}`);
    });
    const [line] = await Promise.race([once(lines, 'line'), exited]);
    const m = /^listening on (http:\/\/127\.0\.0\.1:(\d+)\/mcp)$/.exec(line);
    if (!m) throw new Error(`unexpected first line: ${line}`);
    const extraStdout = [];
    lines.on('line', (l) => extraStdout.push(l));
    return {
        url: m[1],
        base: `http://127.0.0.1:${m[2]}`,
        extraStdout,
        async stop() {
            if (child.exitCode !== null) return child.exitCode;
            const done = once(child, 'exit');
            child.kill('SIGTERM');
            const [code] = await done;
            return code;
        },
    };
}

export function headers(extra = {}, key = KEY) {
    return {
        'Content-Type': 'application/json',
        Accept: 'application/json, text/event-stream',
        ...(key ? { Authorization: `Bearer ${key}` } : {}),
        ...extra,
    };
}

// JSON-RPC messages from a response, whether JSON or an SSE stream.
export async function messages(res) {
    const text = await res.text();
    if ((res.headers.get('content-type') ?? '').startsWith('text/event-stream')) {
        return text
            .split(/\n\n/)
            .map((ev) => ev.split('\n').filter((l) => l.startsWith('data:')).map((l) => l.slice(5).trim()).join('\n'))
            .filter((d) => d !== '')
            .map((d) => JSON.parse(d));
    }
    return text === '' ? [] : [JSON.parse(text)];
}

export class Session {
    constructor(url, key = KEY) {
        this.url = url;
        this.key = key;
        this.nextId = 1;
    }

    async post(body, extraHeaders = {}) {
        const h = { ...(this.id ? { 'Mcp-Session-Id': this.id, 'Mcp-Protocol-Version': '2025-11-25' } : {}), ...extraHeaders };
        return fetch(this.url, { method: 'POST', headers: headers(h, this.key), body: JSON.stringify(body) });
    }

    async initialize() {
        const res = await this.post({
            jsonrpc: '2.0',
            id: this.nextId++,
            method: 'initialize',
            params: { protocolVersion: '2025-11-25', capabilities: {}, clientInfo: { name: 'localservice-test', version: '1' } },
        });
        if (res.status !== 200) throw new Error(`initialize answered ${res.status}: ${await res.text()}`);
        this.id = res.headers.get('mcp-session-id');
        const [msg] = await messages(res);
        const ack = await this.post({ jsonrpc: '2.0', method: 'notifications/initialized' });
        if (ack.status !== 202) throw new Error(`initialized answered ${ack.status}`);
        return msg.result;
    }

    async request(method, params) {
        const res = await this.post({ jsonrpc: '2.0', id: this.nextId++, method, params });
        const all = await messages(res);
        const reply = all.find((m) => 'result' in m || 'error' in m);
        if (!reply) throw new Error(`no reply to ${method}`);
        if (reply.error) throw new Error(`${method}: ${reply.error.message}`);
        return reply.result;
    }

    call(name, args) {
        return this.request('tools/call', args === undefined ? { name } : { name, arguments: args });
    }
}
