import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, headers, messages, Session, KEY } from '../test-support/helpers.mjs';

const TOOLS = [
    'analyze_mould_image',
    'data_platform_status',
    'get_air_quality',
    'get_flood_risk',
    'get_mould_risk_index',
    'get_weather_forecast',
    'get_weather_history',
];

test('initialize, tools/list, session errors and DELETE', async (t) => {
    const srv = await startServer();
    t.after(() => srv.stop());
    const s = new Session(srv.url);
    const init = await s.initialize();
    assert.match(s.id, /^[0-9a-f-]{36}$/);
    assert.equal(init.protocolVersion, '2025-11-25');
    assert.ok(init.capabilities.tools);
    for (const word of ['get_mould_risk_index', 'decimal degrees', 'Australia', 'attribution', '20']) {
        assert.ok(init.instructions.includes(word), `instructions mention ${word}`);
    }

    const { tools } = await s.request('tools/list', {});
    assert.deepEqual(tools.map((x) => x.name).sort(), TOOLS);
    for (const tool of tools) {
        assert.equal(tool.annotations.readOnlyHint, true, tool.name);
        assert.equal(tool.annotations.openWorldHint, false, tool.name);
        assert.ok(tool.title && tool.description.length > 40, tool.name);
        assert.equal(tool.inputSchema.type, 'object', tool.name);
        for (const [field, schema] of Object.entries(tool.inputSchema.properties ?? {})) {
            assert.ok(schema.description, `${tool.name}.${field} is described`);
        }
    }
    const mould = tools.find((x) => x.name === 'get_mould_risk_index');
    assert.deepEqual(mould.inputSchema.required.sort(), ['latitude', 'longitude']);
    assert.deepEqual(mould.inputSchema.properties.material_class.enum, ['very_sensitive', 'sensitive', 'medium_resistant', 'resistant']);

    const cases = [
        ['POST without session', 'POST', {}, 400, 'Bad Request: No valid session ID provided'],
        ['POST unknown session', 'POST', { 'Mcp-Session-Id': 'no-such-session' }, 404, 'Session not found'],
        ['GET without session', 'GET', {}, 400, 'Bad Request: No valid session ID provided'],
        ['DELETE unknown session', 'DELETE', { 'Mcp-Session-Id': 'no-such-session' }, 404, 'Session not found'],
    ];
    for (const [name, method, extra, status, message] of cases) {
        const body = method === 'POST' ? JSON.stringify({ jsonrpc: '2.0', id: 5, method: 'tools/list' }) : undefined;
        const res = await fetch(srv.url, { method, headers: headers(extra), body });
        assert.equal(res.status, status, name);
        const json = await res.json();
        assert.equal(json.jsonrpc, '2.0', name);
        assert.equal(json.error.message, message, name);
    }

    const del = await fetch(srv.url, { method: 'DELETE', headers: headers({ 'Mcp-Session-Id': s.id }) });
    assert.equal(del.status, 200);
    await del.text();
    const after = await s.post({ jsonrpc: '2.0', id: 9, method: 'tools/list' });
    assert.equal(after.status, 404);
    await after.text();

    assert.deepEqual(srv.extraStdout, [], 'nothing but the listening line on stdout');
    assert.equal(await srv.stop(), 0, 'SIGTERM exits with status 0');
});

test('--sse answers with event streams', async (t) => {
    for (const flags of [['--sse'], ['--sse', '--event-store']]) {
        const srv = await startServer(flags);
        t.after(() => srv.stop());
        const s = new Session(srv.url);
        const res = await s.post({
            jsonrpc: '2.0',
            id: 1,
            method: 'initialize',
            params: { protocolVersion: '2025-11-25', capabilities: {}, clientInfo: { name: 't', version: '1' } },
        });
        assert.equal(res.status, 200);
        assert.match(res.headers.get('content-type'), /^text\/event-stream/);
        s.id = res.headers.get('mcp-session-id');
        const [init] = await messages(res);
        assert.equal(init.result.serverInfo.name, 'kelvra-localservice');
        await (await s.post({ jsonrpc: '2.0', method: 'notifications/initialized' })).text();

        const call = await s.post({ jsonrpc: '2.0', id: 2, method: 'tools/call', params: { name: 'data_platform_status' } });
        assert.match(call.headers.get('content-type'), /^text\/event-stream/);
        const raw = await call.text();
        const ids = [...raw.matchAll(/^id: (.+)$/gm)].map((m) => m[1]);
        if (!flags.includes('--event-store')) {
            assert.deepEqual(ids, [], flags.join(' '));
            continue;
        }
        // A priming event, then the response; replaying after the priming
        // event's id gives the response again.
        assert.equal(ids.length, 2);
        const replay = await fetch(srv.url, {
            method: 'GET',
            headers: headers({ 'Mcp-Session-Id': s.id, 'Mcp-Protocol-Version': '2025-11-25', 'Last-Event-ID': ids[0] }),
        });
        assert.equal(replay.status, 200);
        const reader = replay.body.getReader();
        let text = '';
        while (!text.includes('\n\n')) text += new TextDecoder().decode((await reader.read()).value);
        await reader.cancel();
        assert.ok(text.includes(`id: ${ids[1]}`));
        assert.ok(text.includes('"latest_run"'));
    }
});

test('JSON responses by default', async (t) => {
    const srv = await startServer();
    t.after(() => srv.stop());
    const s = new Session(srv.url, KEY);
    await s.initialize();
    const res = await s.post({ jsonrpc: '2.0', id: 3, method: 'tools/call', params: { name: 'data_platform_status' } });
    assert.match(res.headers.get('content-type'), /^application\/json/);
    const [reply] = await messages(res);
    assert.equal(reply.id, 3);
});
