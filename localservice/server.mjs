#!/usr/bin/env node
// Local stand-in for the mould-risk data service: an MCP server over
// streamable HTTP on 127.0.0.1, serving synthetic data.
//
//   node localservice/server.mjs [--port N] [--sse [--event-store]] [--keys k1,k2]
//        [--allowance N] [--plan NAME] [--today YYYY-MM-DD]
//        [--latency MS | --latency TOOL=MS ...] [--settings FILE] [--debug]
//        [--forget-once] [--keep-alive MS] [--hold-initialize] [--writes TOOL ...]
import { AsyncLocalStorage } from 'node:async_hooks';
import { createHash, randomUUID, timingSafeEqual } from 'node:crypto';
import { parseArgs } from 'node:util';
import express from 'express';
import { McpServer } from '@modelcontextprotocol/sdk/server/mcp.js';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';
import { localhostHostValidation } from '@modelcontextprotocol/sdk/server/middleware/hostHeaderValidation.js';
import { isInitializeRequest } from '@modelcontextprotocol/sdk/types.js';
import { loadSettings } from './lib/settings.mjs';
import { Allowance } from './lib/allowance.mjs';
import { MemoryEventStore } from './lib/eventStore.mjs';
import { parseDate, realToday } from './lib/dates.mjs';
import { registerTools, INSTRUCTIONS, TOOL_NAMES } from './lib/tools.mjs';

const HOST = '127.0.0.1';
const DEBUG_LOG_SIZE = 200;
// Large enough for a 4 MiB image as base64, so the tool itself can answer
// "image larger than 4 MiB" rather than the body parser.
const BODY_LIMIT = '16mb';

function fail(message) {
    process.stderr.write(`localservice: ${message}\n`);
    process.exit(2);
}

function readOptions(argv, env) {
    let parsed;
    try {
        parsed = parseArgs({
            args: argv,
            strict: true,
            options: {
                port: { type: 'string' },
                sse: { type: 'boolean', default: false },
                'event-store': { type: 'boolean', default: false },
                latency: { type: 'string', multiple: true, default: [] },
                keys: { type: 'string' },
                allowance: { type: 'string' },
                plan: { type: 'string' },
                today: { type: 'string' },
                settings: { type: 'string' },
                debug: { type: 'boolean', default: false },
                'forget-once': { type: 'boolean', default: false },
                'keep-alive': { type: 'string' },
                'hold-initialize': { type: 'boolean', default: false },
                writes: { type: 'string', multiple: true, default: [] },
                help: { type: 'boolean', short: 'h', default: false },
            },
        }).values;
    } catch (err) {
        fail(err.message);
    }
    if (parsed.help) {
        process.stdout.write(
            'usage: node server.mjs [--port N] [--sse [--event-store]] [--keys k1,k2] [--allowance N] [--plan NAME]\n' +
                '                      [--today YYYY-MM-DD] [--latency MS | --latency TOOL=MS ...] [--settings FILE] [--debug]\n' +
                '                      [--forget-once] [--keep-alive MS] [--hold-initialize] [--writes TOOL ...]\n',
        );
        process.exit(0);
    }

    const portText = parsed.port ?? env.KELVRA_LOCAL_PORT ?? '0';
    if (!/^\d+$/.test(portText) || Number(portText) > 65535) fail(`bad port ${JSON.stringify(portText)}`);

    const allowanceText = parsed.allowance ?? '500';
    if (!/^\d+$/.test(allowanceText)) fail(`bad allowance ${JSON.stringify(allowanceText)}`);

    const todayText = parsed.today ?? env.KELVRA_LOCAL_TODAY;
    let fixedToday = null;
    if (todayText !== undefined && todayText !== '') {
        fixedToday = parseDate(todayText);
        if (fixedToday === null) fail(`bad date for --today: ${JSON.stringify(todayText)} (want YYYY-MM-DD)`);
    }

    const keysText = parsed.keys ?? env.KELVRA_LOCAL_KEYS;
    let keys = null;
    if (keysText !== undefined && keysText !== '') {
        keys = keysText.split(',').map((k) => k.trim()).filter(Boolean);
        if (keys.length === 0) fail('--keys needs at least one key');
    }

    const keepAliveText = parsed['keep-alive'];
    if (keepAliveText !== undefined && !/^\d+$/.test(keepAliveText)) fail(`bad --keep-alive ${JSON.stringify(keepAliveText)}`);

    let latencyAll = 0;
    const latencyByTool = new Map();
    for (const item of parsed.latency) {
        const m = /^(?:([a-z_]+)=)?(\d+)$/.exec(item);
        if (!m) fail(`bad --latency ${JSON.stringify(item)} (want MS or TOOL=MS)`);
        if (m[1] === undefined) latencyAll = Number(m[2]);
        else if (!TOOL_NAMES.includes(m[1])) fail(`--latency: no tool named ${m[1]}`);
        else latencyByTool.set(m[1], Number(m[2]));
    }

    for (const tool of parsed.writes) {
        if (!TOOL_NAMES.includes(tool)) fail(`--writes: no tool named ${tool}`);
    }

    return {
        port: Number(portText),
        sse: parsed.sse,
        eventStore: parsed['event-store'],
        keys,
        limit: Number(allowanceText),
        plan: parsed.plan ?? 'free',
        fixedToday,
        latency: (tool) => latencyByTool.get(tool) ?? latencyAll,
        readOnly: (tool) => !parsed.writes.includes(tool),
        settingsPath: parsed.settings,
        debug: parsed.debug,
        forgetOnce: parsed['forget-once'],
        holdInitialize: parsed['hold-initialize'],
        keepAlive: parsed['keep-alive'] === undefined ? undefined : Number(parsed['keep-alive']),
    };
}

// --- keys ------------------------------------------------------------------

function makeKeyCheck(prefix, exactKeys) {
    if (exactKeys) {
        const digests = exactKeys.map((k) => createHash('sha256').update(k).digest());
        return (key) => {
            const d = createHash('sha256').update(key).digest();
            let ok = false;
            for (const known of digests) ok = timingSafeEqual(d, known) || ok;
            return ok;
        };
    }
    const escaped = prefix.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    const shape = new RegExp(`^${escaped}[A-Za-z0-9]{16,}$`);
    return (key) => shape.test(key);
}

function bearerToken(req) {
    const header = req.headers.authorization;
    if (typeof header !== 'string') return null;
    const m = /^Bearer[ \t]+(\S+)[ \t]*$/i.exec(header);
    return m ? m[1] : null;
}

function redactAuthorization(header) {
    if (typeof header !== 'string') return undefined;
    const m = /^(\S+)[ \t]+(\S+)/.exec(header);
    if (!m) return '…';
    const scheme = /^bearer$/i.test(m[1]) ? 'Bearer' : m[1];
    return `${scheme} …${m[2].slice(-4)}`;
}

// --- app -------------------------------------------------------------------

function jsonRpcError(res, status, code, message) {
    res.status(status).json({ jsonrpc: '2.0', error: { code, message }, id: null });
}

function main() {
    const opts = readOptions(process.argv.slice(2), process.env);
    let settings;
    try {
        settings = loadSettings(opts.settingsPath);
    } catch (err) {
        fail(err.message);
    }

    const today = () => opts.fixedToday ?? realToday();
    const allowance = new Allowance({ limit: opts.limit, plan: opts.plan, today });
    const keyAccepted = makeKeyCheck(settings.key_prefix, opts.keys);
    // Carries the caller's key to tool errors that the SDK builds itself
    // (argument validation, unknown tool), so those carry usage too.
    const requestContext = new AsyncLocalStorage();
    const toolContext = { allowance, usageMember: settings.usage_member, today, latency: opts.latency, readOnly: opts.readOnly };

    class LocalMcpServer extends McpServer {
        createToolError(message) {
            const result = super.createToolError(message);
            result._meta = { [settings.usage_member]: allowance.status(requestContext.getStore()?.key) };
            return result;
        }
    }

    function createServer() {
        const server = new LocalMcpServer(
            { name: 'kelvra-localservice', title: 'Kelvra local service (synthetic data)', version: settings.version },
            { instructions: INSTRUCTIONS, capabilities: { tools: {} } },
        );
        registerTools(server, toolContext);
        return server;
    }

    const sessions = new Map(); // Mcp-Session-Id -> transport
    const debugLog = [];
    const stats = { connections: 0, requests: 0 };

    const app = express();
    app.disable('x-powered-by');
    app.use(localhostHostValidation());

    // Record every /mcp request for the debug endpoints. The entry is made
    // before the body is parsed, so requests with unparseable bodies count too.
    app.use('/mcp', (req, res, next) => {
        stats.requests += 1;
        if (opts.debug) {
            const headers = {};
            for (const name of ['user-agent', 'mcp-session-id', 'mcp-protocol-version', 'accept', 'content-type', 'last-event-id']) {
                if (req.headers[name] !== undefined) headers[name] = req.headers[name];
            }
            const auth = redactAuthorization(req.headers.authorization);
            if (auth !== undefined) headers.authorization = auth;
            const started = process.hrtime.bigint();
            const entry = { method: req.method, rpc_methods: [], headers, status: null, ms: null };
            res.locals.debugEntry = entry;
            res.on('finish', () => {
                entry.status = res.statusCode;
                entry.ms = Number(process.hrtime.bigint() - started) / 1e6;
            });
            debugLog.push(entry);
            if (debugLog.length > DEBUG_LOG_SIZE) debugLog.shift();
        }
        next();
    });
    app.use(express.json({ limit: BODY_LIMIT }));
    app.use('/mcp', (req, res, next) => {
        const entry = res.locals.debugEntry;
        if (entry) {
            const messages = Array.isArray(req.body) ? req.body : req.body && typeof req.body === 'object' ? [req.body] : [];
            entry.rpc_methods = messages.map((m) => m?.method).filter((m) => typeof m === 'string');
        }
        next();
    });

    // Bearer keys, checked before any MCP handling.
    const requireKey = (req, res, next) => {
        const key = bearerToken(req);
        if (key === null) {
            res.set('WWW-Authenticate', 'Bearer realm="mcp"');
            res.status(401).json({ error: 'unauthorized', error_description: 'missing bearer token' });
            return;
        }
        if (!keyAccepted(key)) {
            res.set('WWW-Authenticate', 'Bearer realm="mcp", error="invalid_token"');
            res.status(401).json({ error: 'invalid_token', error_description: 'key not accepted' });
            return;
        }
        req.auth = { token: key, clientId: 'local', scopes: [] };
        next();
    };
    app.use('/mcp', requireKey);

    const handle = (transport, req, res, body) =>
        requestContext.run({ key: req.auth.token }, () => transport.handleRequest(req, res, body));

    // With --hold-initialize, initialize requests wait until POST /debug/release.
    let releaseInitialize = () => {};
    const initializeHeld = opts.holdInitialize ? new Promise((resolve) => (releaseInitialize = resolve)) : null;

    app.post('/mcp', async (req, res) => {
        const sessionId = req.headers['mcp-session-id'];
        try {
            if (sessionId) {
                const transport = sessions.get(sessionId);
                if (!transport) return jsonRpcError(res, 404, -32001, 'Session not found');
                if (opts.forgetOnce && req.body?.method === 'tools/call') {
                    // A redeploy between the handshake and the first call.
                    opts.forgetOnce = false;
                    sessions.delete(sessionId);
                    await transport.close();
                    return jsonRpcError(res, 404, -32001, 'Session not found');
                }
                return await handle(transport, req, res, req.body);
            }
            if (!isInitializeRequest(req.body)) {
                return jsonRpcError(res, 400, -32000, 'Bad Request: No valid session ID provided');
            }
            await initializeHeld;
            const transport = new StreamableHTTPServerTransport({
                sessionIdGenerator: () => randomUUID(),
                enableJsonResponse: !opts.sse,
                eventStore: opts.eventStore ? new MemoryEventStore() : undefined,
                onsessioninitialized: (id) => {
                    sessions.set(id, transport);
                },
            });
            transport.onclose = () => {
                if (transport.sessionId) sessions.delete(transport.sessionId);
            };
            await createServer().connect(transport);
            await handle(transport, req, res, req.body);
        } catch (err) {
            process.stderr.write(`localservice: error handling POST /mcp: ${err?.stack ?? err}\n`);
            if (!res.headersSent) jsonRpcError(res, 500, -32603, 'Internal server error');
        }
    });

    const sessionRequest = async (req, res) => {
        const sessionId = req.headers['mcp-session-id'];
        if (!sessionId) return jsonRpcError(res, 400, -32000, 'Bad Request: No valid session ID provided');
        const transport = sessions.get(sessionId);
        if (!transport) return jsonRpcError(res, 404, -32001, 'Session not found');
        try {
            await handle(transport, req, res);
        } catch (err) {
            process.stderr.write(`localservice: error handling ${req.method} /mcp: ${err?.stack ?? err}\n`);
            if (!res.headersSent) jsonRpcError(res, 500, -32603, 'Internal server error');
        }
    };
    app.get('/mcp', sessionRequest);
    app.delete('/mcp', sessionRequest);
    app.all('/mcp', (req, res) => {
        res.set('Allow', 'GET, POST, DELETE');
        jsonRpcError(res, 405, -32000, 'Method not allowed.');
    });

    if (opts.debug) {
        app.get('/debug/requests', (req, res) => res.json(debugLog));
        app.get('/debug/stats', (req, res) => res.json(stats));
        // Forgets every session, as a redeployed service does.
        app.post('/debug/forget-sessions', async (req, res) => {
            const open = [...sessions.values()];
            sessions.clear();
            await Promise.allSettled(open.map((transport) => transport.close()));
            res.json({ forgotten: open.length });
        });
        app.post('/debug/release', (req, res) => {
            releaseInitialize();
            res.json({});
        });
        app.post('/debug/reset', (req, res) => {
            debugLog.length = 0;
            stats.connections = 0;
            stats.requests = 0;
            res.json(stats);
        });
    }

    // Body parser failures (bad JSON, body too large) answered in JSON-RPC
    // shape, after the key check so an unauthenticated caller learns nothing.
    app.use((err, req, res, next) => {
        if (res.headersSent) return next(err);
        if (req.path === '/mcp') {
            const key = bearerToken(req);
            if (key === null || !keyAccepted(key)) return requireKey(req, res, () => {});
        }
        if (err.type === 'entity.parse.failed') return jsonRpcError(res, 400, -32700, 'Parse error: Invalid JSON');
        if (err.type === 'entity.too.large') return jsonRpcError(res, 413, -32000, `Request body larger than ${BODY_LIMIT}`);
        const status = Number.isInteger(err.status) && err.status >= 400 && err.status < 600 ? err.status : 500;
        return jsonRpcError(res, status, -32603, status === 500 ? 'Internal server error' : err.message);
    });

    const http = app.listen(opts.port, HOST, (err) => {
        if (err) fail(`cannot listen on ${HOST}:${opts.port}: ${err.message}`);
        process.stdout.write(`listening on http://${HOST}:${http.address().port}/mcp\n`);
    });
    if (opts.keepAlive !== undefined) http.keepAliveTimeout = opts.keepAlive;
    http.on('connection', () => {
        stats.connections += 1;
    });
    http.on('error', (err) => fail(`cannot listen on ${HOST}:${opts.port}: ${err.message}`));

    let stopping = false;
    const stop = async () => {
        if (stopping) return;
        stopping = true;
        http.close();
        await Promise.allSettled([...sessions.values()].map((t) => t.close()));
        http.closeAllConnections();
        process.exit(0);
    };
    process.on('SIGTERM', stop);
    process.on('SIGINT', stop);
}

main();
