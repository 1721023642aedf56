#!/usr/bin/env node
// A scripted stand-in for an AI model server, for tests and the demo. It is a
// test double, not a model: fixed rules decide every reply, and its answers
// say so. It speaks Ollama's /api/chat, /api/show and /api/tags and, for
// tests, the OpenAI, Anthropic and Google request formats.
//
//   node localservice/model.mjs [--port N] [--models a,b] [--context N] [--script NAME]
//        [--keep-alive MS]
//
// For a question naming a known place it first asks for the service tools the
// question's words point to (mould risk, forecast, flood, air) with that
// place's coordinates, then answers from the tool results. A word
// "script:NAME" in the question (or --script for every request) picks a
// scripted behaviour instead; see SCRIPTS below. Every request is recorded:
// GET /debug/requests lists them (keys redacted to their last four
// characters, with the handling time in ms), POST /debug/reset clears them.
import http from 'node:http';
import { parseArgs } from 'node:util';
import { REFUSALS, WRITERS } from './lib/model_wire.mjs';

const HOST = '127.0.0.1';
const LOG_SIZE = 500;
const SLOW_LIMIT_MS = 30000;

export const PLACES = {
    bondi: ['Bondi', -33.89, 151.27],
    sydney: ['Sydney', -33.87, 151.21],
    melbourne: ['Melbourne', -37.81, 144.96],
    brisbane: ['Brisbane', -27.47, 153.03],
    penrith: ['Penrith', -33.75, 150.69],
    windsor: ['Windsor', -33.6, 150.82],
    hobart: ['Hobart', -42.88, 147.33],
    perth: ['Perth', -31.95, 115.86],
    darwin: ['Darwin', -12.46, 130.84],
    adelaide: ['Adelaide', -34.93, 138.6],
    canberra: ['Canberra', -35.28, 149.13],
    newcastle: ['Newcastle', -32.93, 151.78],
    cairns: ['Cairns', -16.92, 145.77],
};

// Question words to the service tool they call for.
const TOPICS = [
    [/mou?ld|damp|condensation/i, 'get_mould_risk_index'],
    [/weather|forecast|rain|temperature|humid/i, 'get_weather_forecast'],
    [/flood|river/i, 'get_flood_risk'],
    [/\bair\b|smoke|pollut/i, 'get_air_quality'],
];

// Scripted behaviours, chosen by "script:NAME" in the question or --script.
//   normal        the rules above
//   direct        answers at once, without tools
//   cutoff        every reply cut off by the output limit
//   cutoff-once   the first reply cut off, then the rest of the answer
//   empty         every reply an empty turn
//   endless       a tool call in every reply
//   unknown-stop  a reply with a stop reason no vendor documents
//   control       an answer holding terminal control characters
//   control-error HTTP 500 with terminal control characters in a plain-text body
//   crlf          an answer whose lines end in CRLF or a lone CR
//   slow          waits until the client goes away (at most 30 s), then answers
//   http-NNN      answers HTTP status NNN with an error body
//   stop-REASON   an empty reply with the vendor's stop reason REASON verbatim
//   refusal       a refusal (OpenAI's refusal member, Anthropic's refusal stop)
//   blocked-REASON  Google: no candidate, the prompt blocked for REASON
//   thinking      Ollama: an empty answer beside its thinking, then after the
//                 nudge an answer beside more thinking
//   signatures    a two-step tool round with Gemini thought signatures: A on
//                 the first of two parallel calls, B on the next step's call,
//                 C on the final text
//   long-N        answers at once with N bytes of Markdown (paragraphs,
//                 bullets, bold and code spans, code blocks)
const LOOP_PROMPTS = ['Your last reply was cut off', 'You ended your turn'];

function fail(message) {
    process.stderr.write(`model: ${message}\n`);
    process.exit(2);
}

function readOptions(argv) {
    let v;
    try {
        v = parseArgs({
            args: argv,
            strict: true,
            options: {
                port: { type: 'string', default: '0' },
                models: { type: 'string', default: 'qwen2.5:7b' },
                context: { type: 'string', default: '32768' },
                script: { type: 'string', default: 'normal' },
                'keep-alive': { type: 'string' },
            },
        }).values;
    } catch (err) {
        fail(err.message);
    }
    if (!/^\d+$/.test(v.port) || Number(v.port) > 65535) fail(`bad port ${JSON.stringify(v.port)}`);
    if (!/^\d+$/.test(v.context)) fail(`bad context ${JSON.stringify(v.context)}`);
    if (v['keep-alive'] !== undefined && !/^\d+$/.test(v['keep-alive'])) fail(`bad keep-alive ${JSON.stringify(v['keep-alive'])}`);
    return {
        port: Number(v.port),
        models: v.models.split(',').map((m) => m.trim()).filter(Boolean),
        context: Number(v.context),
        script: v.script,
        keepAlive: v['keep-alive'] === undefined ? undefined : Number(v['keep-alive']),
    };
}

// --- the conversation, whatever the wire format ---------------------------
// A list of events: {kind: 'user', text}, {kind: 'assistant', text, calls:
// [{name, args}], stop}, {kind: 'result', name, content, isError}.

function textOf(content) {
    if (typeof content === 'string') return content;
    if (Array.isArray(content)) return content.map((b) => (typeof b?.text === 'string' ? b.text : '')).join('');
    return '';
}

function parseArgsText(text) {
    try {
        const v = JSON.parse(text);
        return v && typeof v === 'object' ? v : {};
    } catch {
        return {};
    }
}

const READERS = {
    ollama(body) {
        const events = [];
        for (const m of body.messages ?? []) {
            if (m.role === 'tool') events.push({ kind: 'result', name: m.tool_name ?? '', content: textOf(m.content), isError: false });
            else if (m.role === 'assistant')
                events.push({ kind: 'assistant', text: textOf(m.content), calls: (m.tool_calls ?? []).map((c) => ({ name: c.function?.name, args: c.function?.arguments ?? {} })) });
            else if (m.role === 'user') events.push({ kind: 'user', text: textOf(m.content) });
        }
        return { events, tools: (body.tools ?? []).map((t) => t.function?.name) };
    },
    openai(body) {
        const events = [];
        for (const m of body.messages ?? []) {
            if (m.role === 'tool') events.push({ kind: 'result', name: '', content: textOf(m.content), isError: false });
            else if (m.role === 'assistant')
                events.push({ kind: 'assistant', text: textOf(m.content), calls: (m.tool_calls ?? []).map((c) => ({ name: c.function?.name, args: parseArgsText(c.function?.arguments) })) });
            else if (m.role === 'user') events.push({ kind: 'user', text: textOf(m.content) });
        }
        return { events, tools: (body.tools ?? []).map((t) => t.function?.name) };
    },
    anthropic(body) {
        const events = [];
        for (const m of body.messages ?? []) {
            const blocks = Array.isArray(m.content) ? m.content : [{ type: 'text', text: textOf(m.content) }];
            const results = blocks.filter((b) => b.type === 'tool_result');
            if (results.length > 0) {
                for (const r of results) events.push({ kind: 'result', name: '', content: textOf(r.content), isError: r.is_error === true });
            } else if (m.role === 'assistant') {
                events.push({ kind: 'assistant', text: textOf(blocks), calls: blocks.filter((b) => b.type === 'tool_use').map((b) => ({ name: b.name, args: b.input ?? {} })) });
            } else {
                events.push({ kind: 'user', text: textOf(blocks) });
            }
        }
        return { events, tools: (body.tools ?? []).map((t) => t.name) };
    },
    google(body) {
        const events = [];
        for (const c of body.contents ?? []) {
            const parts = c.parts ?? [];
            const responses = parts.filter((p) => p.functionResponse);
            if (responses.length > 0) {
                for (const p of responses)
                    events.push({ kind: 'result', name: p.functionResponse.name ?? '', content: String(p.functionResponse.response?.result ?? ''), isError: false });
            } else if (c.role === 'model') {
                events.push({ kind: 'assistant', text: textOf(parts), calls: parts.filter((p) => p.functionCall).map((p) => ({ name: p.functionCall.name, args: p.functionCall.args ?? {} })) });
            } else {
                events.push({ kind: 'user', text: textOf(parts) });
            }
        }
        const tools = (body.tools ?? []).flatMap((t) => (t.functionDeclarations ?? []).map((d) => d.name));
        return { events, tools };
    },
};

// The question being answered and what happened since it was asked.
function situation(events) {
    let at = -1;
    for (let i = events.length - 1; i >= 0; i--) {
        const e = events[i];
        if (e.kind === 'user' && e.text.trim() !== '' && !LOOP_PROMPTS.some((p) => e.text.startsWith(p))) {
            at = i;
            break;
        }
    }
    const question = at >= 0 ? events[at].text : '';
    const since = events.slice(at + 1);
    return { question, since };
}

function scriptOf(question, fallback) {
    // A vendor's reason may hold capitals and "_"; a script name never does, so a
    // loop prompt joined straight after it (Anthropic and Google merge turns)
    // does not become part of it.
    const m = /\bscript:((?:stop|blocked)-[A-Za-z0-9_]+|[a-z0-9-]+)/.exec(question);
    return m ? m[1] : fallback;
}

function placesIn(question) {
    const found = [];
    for (const [word, place] of Object.entries(PLACES)) {
        if (new RegExp(`\\b${word}\\b`, 'i').test(question)) found.push(place);
    }
    return found;
}

function placeAt(args) {
    for (const [name, lat, lon] of Object.values(PLACES)) {
        if (args?.latitude === lat && args?.longitude === lon) return name;
    }
    return args?.latitude !== undefined ? `${args.latitude},${args.longitude}` : 'the service';
}

function toolsFor(question, offered) {
    let wanted = TOPICS.filter(([re]) => re.test(question)).map(([, tool]) => tool);
    if (wanted.length === 0) wanted = ['get_mould_risk_index'];
    return wanted.filter((t) => offered.includes(t));
}

// One sentence from a tool result, in plain words.
function summarise(call, result) {
    const place = placeAt(call?.args);
    if (result.isError || result.content.startsWith('ERROR: ')) return `${place}: the tool reported an error (${result.content.slice(0, 120)}).`;
    let env;
    try {
        env = JSON.parse(result.content);
    } catch {
        return `${place}: the tool answered something I could not read.`;
    }
    const d = env?.data ?? {};
    switch (call?.name) {
        case 'get_mould_risk_index': {
            const s = d.summary ?? {};
            return `${place}: the mould index is ${s.index_today} today and ${s.index_day7} in seven days (${s.trend}).`;
        }
        case 'get_weather_forecast': {
            const rain = (d.daily?.precipitation_sum ?? []).reduce((a, b) => a + b, 0);
            const rh = d.daily?.relative_humidity_2m_mean ?? [];
            const mean = rh.length ? Math.round(rh.reduce((a, b) => a + b, 0) / rh.length) : 'unknown';
            return `${place}: about ${Math.round(rain)} mm of rain over ${rh.length} days, mean humidity ${mean}%.`;
        }
        case 'get_flood_risk': {
            const rp = d.max_return_period_exceeded;
            return rp == null ? `${place}: no flood threshold is forecast to be exceeded.` : `${place}: river flow is forecast above the ${rp}-year level.`;
        }
        case 'get_air_quality':
            return `${place}: fine particles (PM2.5) are ${d.now?.pm2_5?.band ?? 'unknown'}.`;
        default:
            return `${place}: ${call?.name ?? 'the tool'} answered.`;
    }
}

const PREFIX = 'This is a scripted test double, not a real AI model.';

const SIGNATURES = { A: 'c2lnbmF0dXJlIEE=', B: 'c2lnbmF0dXJlIEI=', C: 'c2lnbmF0dXJlIEM=' };

function signedRound(asked, question) {
    const [, latitude, longitude] = placesIn(question)[0] ?? PLACES.sydney;
    const args = { latitude, longitude };
    if (asked.length === 0)
        return { text: '', calls: [{ name: 'get_mould_risk_index', args, signature: SIGNATURES.A }, { name: 'get_weather_forecast', args }], stop: 'tool' };
    if (asked.length === 1) return { text: '', calls: [{ name: 'get_flood_risk', args, signature: SIGNATURES.B }], stop: 'tool' };
    return { text: `${PREFIX} It looked at three tools in two steps.`, textSignature: SIGNATURES.C, calls: [], stop: 'end' };
}

function thoughtFirst(asked) {
    const thinking = 'The user wants an answer; I will think before giving one.';
    if (asked.length === 0) return { text: '', thinking, calls: [], stop: 'end' };
    return { text: `${PREFIX} It thought first, then answered.`, thinking, calls: [], stop: 'end' };
}

// The scripts that name a vendor's stop reason or block reason.
// N bytes of Markdown in the shapes answers take.
function longAnswer(bytes) {
    const block = [
        '## Site outlook, part NUMBER',
        'The **mould index** peaks at `2.4` on Thursday, when relative humidity stays above 85 % for most ' +
            'of the night and the walls do not dry out before noon; ventilate after every shower.',
        '- Keep the extractor fan running for **twenty minutes**, and check its filter with `a torch`',
        '  - Wipe condensation off window frames each morning',
        '```',
        '  index  day   2.4   Thu',
        '```',
        '',
    ];
    let text = '';
    for (let n = 1; text.length < bytes; n++) text += block.join('\n').replace('NUMBER', String(n)) + '\n';
    return text.slice(0, bytes);
}

function parameterised(script) {
    const long = /^long-(\d+)$/.exec(script);
    if (long) return { text: longAnswer(Number(long[1])), calls: [], stop: 'end' };
    const stop = /^stop-(\w+)$/.exec(script);
    if (stop) return { text: '', calls: [], stop: 'other', raw: stop[1] };
    const blocked = /^blocked-(\w+)$/.exec(script);
    if (blocked) return { text: '', calls: [], stop: 'other', blocked: blocked[1] };
    return null;
}

// The reply as {text, calls: [{name, args}], stop: 'end' | 'tool' | 'length' | 'other'}.
function decide(conv, fallbackScript) {
    const { question, since } = situation(conv.events);
    const script = scriptOf(question, fallbackScript);
    const asked = since.filter((e) => e.kind === 'assistant');
    switch (script) {
        case 'direct':
            return { text: `${PREFIX} It answers without looking anything up.`, calls: [], stop: 'end' };
        case 'cutoff':
            return { text: 'A scripted reply that the output limit cuts ', calls: [], stop: 'length' };
        case 'cutoff-once':
            if (asked.length === 0) return { text: `${PREFIX} Its first part was cut `, calls: [], stop: 'length' };
            return { text: 'and this is the rest.', calls: [], stop: 'end' };
        case 'empty':
            return { text: '', calls: [], stop: 'end' };
        case 'endless':
            return { text: '', calls: [{ name: 'get_mould_risk_index', args: { latitude: -33.87, longitude: 151.21 } }], stop: 'tool' };
        case 'unknown-stop':
            return { text: 'A scripted reply stopped for a reason nobody documents.', calls: [], stop: 'other' };
        case 'control':
            return { text: `${PREFIX} \u001b[31mRed\u001b[0m text\u0007 and a \u009b31m C1 sequence.`, calls: [], stop: 'end' };
        case 'crlf':
            return { text: 'Line one\r\nLine two\rLine three', calls: [], stop: 'end' };
        case 'refusal':
            return { text: "I can't help with that request.", calls: [], stop: 'end', refusal: true };
        case 'thinking':
            return thoughtFirst(asked);
        case 'signatures':
            return signedRound(asked, question);
        default:
            break;
    }
    const named = parameterised(script);
    if (named) return named;
    const results = since.filter((e) => e.kind === 'result');
    if (results.length === 0) {
        const places = placesIn(question);
        const tools = toolsFor(question, conv.tools);
        if (places.length === 0 || tools.length === 0) {
            const known = Object.values(PLACES).map(([n]) => n).join(', ');
            return { text: `${PREFIX} It only knows these places: ${known}.`, calls: [], stop: 'end' };
        }
        const calls = places.flatMap(([, lat, lon]) => tools.map((name) => ({ name, args: { latitude: lat, longitude: lon } })));
        return { text: '', calls, stop: 'tool' };
    }
    const lastAsk = [...asked].reverse().find((e) => e.calls.length > 0);
    const calls = lastAsk ? lastAsk.calls : [];
    const lines = results.slice(-calls.length || undefined).map((r, i) => summarise(calls[i], r));
    return { text: `${PREFIX} From the service's results: ${lines.join(' ')}`, calls: [], stop: 'end' };
}

// --- HTTP ----------------------------------------------------------------

function redact(value) {
    return typeof value === 'string' ? `…${value.slice(-4)}` : undefined;
}

function send(res, status, body) {
    if (res.writableEnded || res.destroyed) return;
    const text = JSON.stringify(body);
    res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
    res.end(text);
}

function route(method, path) {
    if (method === 'GET' && path === '/api/tags') return { kind: 'tags' };
    if (method === 'POST' && path === '/api/show') return { kind: 'show' };
    if (method === 'POST' && path === '/api/chat') return { kind: 'chat', format: 'ollama' };
    if (method === 'POST' && path.endsWith('/chat/completions')) return { kind: 'chat', format: 'openai' };
    if (method === 'POST' && path.endsWith('/messages')) return { kind: 'chat', format: 'anthropic' };
    const g = /\/models\/([^/]+):generateContent$/.exec(path);
    if (method === 'POST' && g) return { kind: 'chat', format: 'google', model: decodeURIComponent(g[1]) };
    return null;
}

function main() {
    const opts = readOptions(process.argv.slice(2));
    const log = [];

    const answerChat = (req, res, r, body, rawLength) => {
        const refusal = REFUSALS[r.format]?.(body, r.model ?? '');
        if (refusal) return send(res, 400, refusal);
        const conv = READERS[r.format](body);
        const { question } = situation(conv.events);
        const script = scriptOf(question, opts.script);
        if (script === 'control-error') {
            res.writeHead(500, { 'Content-Type': 'text/plain' });
            return res.end('\u001b[2Jscripted failure\u0007');
        }
        const http = /^http-(\d{3})$/.exec(script);
        if (http) return send(res, Number(http[1]), { error: { message: `scripted HTTP ${http[1]} from the test double` } });
        const model = r.model ?? body.model ?? '';
        if (r.format === 'ollama' && !opts.models.includes(model))
            return send(res, 404, { error: `model "${model}" not found, try pulling it first` });
        const reply = () => send(res, 200, WRITERS[r.format](decide(conv, opts.script), model, Math.ceil(rawLength / 4)));
        if (script !== 'slow') return reply();
        const timer = setTimeout(reply, SLOW_LIMIT_MS);
        res.on('close', () => clearTimeout(timer));
    };

    const server = http.createServer((req, res) => {
        const started = process.hrtime.bigint();
        const url = new URL(req.url, `http://${HOST}`);
        const chunks = [];
        req.on('data', (c) => chunks.push(c));
        req.on('end', () => {
            const raw = Buffer.concat(chunks).toString('utf8');
            if (url.pathname === '/debug/requests' && req.method === 'GET') return send(res, 200, log);
            if (url.pathname === '/debug/reset' && req.method === 'POST') {
                log.length = 0;
                return send(res, 200, {});
            }
            let body = null;
            try {
                body = raw ? JSON.parse(raw) : null;
            } catch {
                body = null;
            }
            const entry = {
                method: req.method,
                path: url.pathname,
                headers: {
                    authorization: redact(req.headers.authorization),
                    'x-api-key': redact(req.headers['x-api-key']),
                    'x-goog-api-key': redact(req.headers['x-goog-api-key']),
                    'anthropic-version': req.headers['anthropic-version'],
                    'content-type': req.headers['content-type'],
                },
                body,
                status: null,
                ms: null,
            };
            log.push(entry);
            if (log.length > LOG_SIZE) log.shift();
            res.on('finish', () => {
                entry.status = res.statusCode;
                entry.ms = Number(process.hrtime.bigint() - started) / 1e6;
            });

            const r = route(req.method, url.pathname);
            if (!r) return send(res, 404, { error: `no route for ${req.method} ${url.pathname}` });
            if (r.kind === 'tags')
                return send(res, 200, { models: opts.models.map((name) => ({ name, model: name, size: 0, details: { family: 'scripted' } })) });
            if (r.kind === 'show') {
                if (!opts.models.includes(body?.model)) return send(res, 404, { error: `model "${body?.model}" not found` });
                return send(res, 200, { model_info: opts.context > 0 ? { 'scripted.context_length': opts.context } : {} });
            }
            if (body === null || typeof body !== 'object') return send(res, 400, { error: 'request body is not a JSON object' });
            return answerChat(req, res, r, body, raw.length);
        });
    });
    // Closes a kept-alive connection after this long without a request.
    if (opts.keepAlive !== undefined) server.keepAliveTimeout = opts.keepAlive;
    server.listen(opts.port, HOST, () => {
        process.stdout.write(`listening on http://${HOST}:${server.address().port}\n`);
    });
    server.on('error', (err) => fail(`cannot listen on ${HOST}:${opts.port}: ${err.message}`));
    const stop = () => {
        server.close();
        server.closeAllConnections();
        process.exit(0);
    };
    process.on('SIGTERM', stop);
    process.on('SIGINT', stop);
}

main();
