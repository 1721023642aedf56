// The scripted model server: each wire format through a tool round, the
// scripted behaviours, and the request log.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const MODEL = fileURLToPath(new URL('../model.mjs', import.meta.url));

async function startModel(args = []) {
    const child = spawn(process.execPath, [MODEL, '--port', '0', ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
    const [line] = await once(createInterface({ input: child.stdout }), 'line');
    const m = /^listening on (http:\/\/127\.0\.0\.1:\d+)$/.exec(line);
    assert.ok(m, line);
    return {
        base: m[1],
        async stop() {
            const done = once(child, 'exit');
            child.kill('SIGTERM');
            await done;
        },
    };
}

const post = async (url, body, headers = {}) => {
    const res = await fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json', ...headers }, body: JSON.stringify(body) });
    return { status: res.status, body: await res.json() };
};

const RESULT = JSON.stringify({ data: { summary: { index_today: 1.2, index_day7: 2.5, trend: 'rising' } }, attribution: ['a'] });
const QUESTION = 'Is mould likely in Bondi this week?';

// Per format: the first request, the follow-up after one result, and readers
// of the replies' tool calls, text and stop reason.
const FORMATS = {
    ollama: {
        path: '/api/chat',
        first: (q) => ({ model: 'qwen2.5:7b', messages: [{ role: 'system', content: 's' }, { role: 'user', content: q }], tools: [{ type: 'function', function: { name: 'get_mould_risk_index' } }] }),
        second: (q, call) => ({
            model: 'qwen2.5:7b',
            messages: [{ role: 'user', content: q }, { role: 'assistant', content: '', tool_calls: [{ function: call.function }] }, { role: 'tool', tool_name: 'get_mould_risk_index', content: RESULT }],
            tools: [{ type: 'function', function: { name: 'get_mould_risk_index' } }],
        }),
        calls: (b) => b.message.tool_calls ?? [],
        args: (c) => c.function.arguments,
        text: (b) => b.message.content,
        stop: (b) => b.done_reason,
    },
    openai: {
        path: '/v1/chat/completions',
        first: (q) => ({ model: 'gpt', messages: [{ role: 'system', content: 's' }, { role: 'user', content: q }], tools: [{ type: 'function', function: { name: 'get_mould_risk_index' } }] }),
        second: (q, call) => ({
            model: 'gpt',
            messages: [{ role: 'user', content: q }, { role: 'assistant', content: '', tool_calls: [call] }, { role: 'tool', tool_call_id: call.id, content: RESULT }],
            tools: [{ type: 'function', function: { name: 'get_mould_risk_index' } }],
        }),
        calls: (b) => b.choices[0].message.tool_calls ?? [],
        args: (c) => JSON.parse(c.function.arguments),
        text: (b) => b.choices[0].message.content,
        stop: (b) => b.choices[0].finish_reason,
    },
    anthropic: {
        path: '/v1/messages',
        first: (q) => ({ model: 'c', system: 's', messages: [{ role: 'user', content: [{ type: 'text', text: q }] }], tools: [{ name: 'get_mould_risk_index' }] }),
        second: (q, call) => ({
            model: 'c',
            messages: [
                { role: 'user', content: [{ type: 'text', text: q }] },
                { role: 'assistant', content: [call] },
                { role: 'user', content: [{ type: 'tool_result', tool_use_id: call.id, content: RESULT, is_error: false }] },
            ],
            tools: [{ name: 'get_mould_risk_index' }],
        }),
        calls: (b) => b.content.filter((x) => x.type === 'tool_use'),
        args: (c) => c.input,
        text: (b) => b.content.filter((x) => x.type === 'text').map((x) => x.text).join(''),
        stop: (b) => b.stop_reason,
    },
    google: {
        path: '/v1beta/models/gemini-2.5-flash:generateContent',
        first: (q) => ({ contents: [{ role: 'user', parts: [{ text: q }] }], tools: [{ functionDeclarations: [{ name: 'get_mould_risk_index' }] }] }),
        second: (q, call) => ({
            contents: [
                { role: 'user', parts: [{ text: q }] },
                { role: 'model', parts: [call] },
                { role: 'user', parts: [{ functionResponse: { name: 'get_mould_risk_index', response: { result: RESULT } } }] },
            ],
            tools: [{ functionDeclarations: [{ name: 'get_mould_risk_index' }] }],
        }),
        calls: (b) => b.candidates[0].content.parts.filter((p) => p.functionCall),
        args: (c) => c.functionCall.args,
        text: (b) => b.candidates[0].content.parts.map((p) => p.text ?? '').join(''),
        stop: (b) => b.candidates[0].finishReason,
    },
};

test('every format asks for the tool with the place, then answers from the result', async (t) => {
    const srv = await startModel();
    t.after(() => srv.stop());
    for (const [name, f] of Object.entries(FORMATS)) {
        const first = await post(srv.base + f.path, f.first(QUESTION));
        assert.equal(first.status, 200, name);
        const calls = f.calls(first.body);
        assert.equal(calls.length, 1, name);
        assert.deepEqual(f.args(calls[0]), { latitude: -33.89, longitude: 151.27 }, name);
        const second = await post(srv.base + f.path, f.second(QUESTION, calls[0]));
        assert.equal(f.calls(second.body).length, 0, name);
        assert.equal(
            f.text(second.body),
            "This is a scripted test double, not a real AI model. From the service's results: Bondi: the mould index is 1.2 today and 2.5 in seven days (rising).",
            name,
        );
    }
});

test('scripted behaviours by a word in the question', async (t) => {
    const srv = await startModel();
    t.after(() => srv.stop());
    const f = FORMATS.anthropic;
    const cases = [
        ['script:cutoff', 'max_tokens'],
        ['script:unknown-stop', 'mystery_reason'],
        ['script:empty', 'end_turn'],
        ['script:endless', 'tool_use'],
        ['script:direct', 'end_turn'],
        ['script:refusal', 'refusal'],
        ['script:stop-pause_turn', 'pause_turn'],
    ];
    for (const [q, stop] of cases) assert.equal(f.stop((await post(srv.base + f.path, f.first(q))).body), stop, q);
    const failed = await post(srv.base + f.path, f.first('script:http-429'));
    assert.equal(failed.status, 429);
    assert.equal(FORMATS.google.stop((await post(srv.base + FORMATS.google.path, FORMATS.google.first('script:cutoff'))).body), 'MAX_TOKENS');
});

test('Ollama tags, show and unknown models; the log redacts keys', async (t) => {
    const srv = await startModel(['--models', 'llama3.2:latest', '--context', '8192']);
    t.after(() => srv.stop());
    const tags = await (await fetch(srv.base + '/api/tags')).json();
    assert.deepEqual(tags.models.map((m) => m.name), ['llama3.2:latest']);
    assert.deepEqual((await post(srv.base + '/api/show', { model: 'llama3.2:latest' })).body, { model_info: { 'scripted.context_length': 8192 } });
    assert.equal((await post(srv.base + '/api/show', { model: 'other' })).status, 404);
    assert.equal((await post(srv.base + '/api/chat', FORMATS.ollama.first('hi'))).status, 404);
    await post(srv.base + '/v1/messages', FORMATS.anthropic.first('hi'), { 'x-api-key': 'sk-secret-abcd' });
    const log = await (await fetch(srv.base + '/debug/requests')).json();
    assert.equal(log.at(-1).headers['x-api-key'], '…abcd');
    assert.ok(!JSON.stringify(log).includes('sk-secret'));
    assert.ok(log.every((e) => typeof e.ms === 'number' && e.status !== null));
    await fetch(srv.base + '/debug/reset', { method: 'POST' });
    assert.deepEqual(await (await fetch(srv.base + '/debug/requests')).json(), []);
});

test('a Gemini 3 model signs its calls and refuses a step whose first call lost its signature', async (t) => {
    const srv = await startModel();
    t.after(() => srv.stop());
    const g = FORMATS.google;
    const path = g.path.replace('gemini-2.5-flash', 'gemini-3-flash-preview');
    const [call] = g.calls((await post(srv.base + path, g.first(QUESTION))).body);
    assert.ok(call.thoughtSignature);
    assert.equal((await post(srv.base + path, g.second(QUESTION, call))).status, 200);
    const { thoughtSignature, ...unsigned } = call;
    const refused = await post(srv.base + path, g.second(QUESTION, unsigned));
    assert.equal(refused.status, 400);
    assert.match(refused.body.error.message, /^Function call is missing a thought_signature in functionCall parts/);
});
