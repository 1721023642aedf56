import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, headers, Session, SETTINGS, KEY } from '../test-support/helpers.mjs';
import { usageMemberName } from '../lib/settings.mjs';

const INIT = {
    jsonrpc: '2.0',
    id: 1,
    method: 'initialize',
    params: { protocolVersion: '2025-11-25', capabilities: {}, clientInfo: { name: 't', version: '1' } },
};
const MISSING = { status: 401, www: 'Bearer realm="mcp"', body: { error: 'unauthorized', error_description: 'missing bearer token' } };
const INVALID = {
    status: 401,
    www: 'Bearer realm="mcp", error="invalid_token"',
    body: { error: 'invalid_token', error_description: 'key not accepted' },
};
const p = SETTINGS.key_prefix;

test('usage member name reverses the maker domain labels', () => {
    for (const [domain, want] of [
        ['vandrel.example', 'example.vandrel/usage'],
        ['a.b.c', 'c.b.a/usage'],
        ['single', 'single/usage'],
    ]) {
        assert.equal(usageMemberName(domain), want);
    }
});

test('default key rule: prefix plus at least 16 letters or digits', async (t) => {
    const srv = await startServer();
    t.after(() => srv.stop());
    const cases = [
        ['no header', undefined, MISSING],
        ['basic scheme', 'Basic dXNlcjpwYXNz', MISSING],
        ['empty bearer', 'Bearer ', MISSING],
        ['short key', `Bearer ${p}abc123`, INVALID],
        ['15 characters', `Bearer ${p}${'a'.repeat(15)}`, INVALID],
        ['wrong prefix', `Bearer kvr_test_${'a'.repeat(20)}`, INVALID],
        ['bad character', `Bearer ${p}${'a'.repeat(16)}-x`, INVALID],
        ['16 characters', `Bearer ${p}${'a'.repeat(16)}`, null],
        ['lower-case scheme', `bearer ${KEY}`, null],
    ];
    for (const [name, auth, want] of cases) {
        const h = headers({}, null);
        if (auth !== undefined) h.Authorization = auth;
        const res = await fetch(srv.url, { method: 'POST', headers: h, body: JSON.stringify(INIT) });
        if (want === null) {
            assert.equal(res.status, 200, name);
            await res.text();
            continue;
        }
        assert.equal(res.status, want.status, name);
        assert.equal(res.headers.get('www-authenticate'), want.www, name);
        assert.deepEqual(await res.json(), want.body, name);
    }
    // Unauthenticated requests are refused whatever the method or body.
    for (const method of ['GET', 'DELETE']) {
        const res = await fetch(srv.url, { method, headers: { 'Mcp-Session-Id': 'x' } });
        assert.equal(res.status, 401, method);
        await res.text();
    }
    const bad = await fetch(srv.url, { method: 'POST', headers: headers({}, null), body: '{not json' });
    assert.equal(bad.status, 401);
    await bad.text();
});

test('--keys accepts exactly the listed keys', async (t) => {
    const srv = await startServer(['--keys', 'alpha-key,beta-key']);
    t.after(() => srv.stop());
    for (const [key, ok] of [
        ['alpha-key', true],
        ['beta-key', true],
        ['alpha-ke', false],
        [KEY, false],
    ]) {
        const res = await fetch(srv.url, { method: 'POST', headers: headers({}, key), body: JSON.stringify(INIT) });
        assert.equal(res.status, ok ? 200 : 401, key);
        await res.text();
    }
});

test('debug endpoints record requests with redacted keys and count connections', async (t) => {
    const srv = await startServer(['--debug']);
    t.after(() => srv.stop());
    const s = new Session(srv.url);
    await s.initialize();
    await s.request('tools/list', {});
    await fetch(srv.url, { method: 'POST', headers: headers({ 'User-Agent': 'probe/1' }, null), body: '{}' }).then((r) => r.text());

    const log = await (await fetch(`${srv.base}/debug/requests`)).json();
    assert.deepEqual(
        log.map((e) => [e.method, e.rpc_methods, e.status]),
        [
            ['POST', ['initialize'], 200],
            ['POST', ['notifications/initialized'], 202],
            ['POST', ['tools/list'], 200],
            ['POST', [], 401],
        ],
    );
    assert.equal(log[0].headers.authorization, `Bearer …${KEY.slice(-4)}`);
    assert.equal(log[0].headers['mcp-session-id'], undefined);
    assert.equal(log[2].headers['mcp-session-id'], s.id);
    assert.equal(log[2].headers['mcp-protocol-version'], '2025-11-25');
    assert.equal(log[3].headers['user-agent'], 'probe/1');
    assert.equal('authorization' in log[3].headers, false);
    assert.ok(!JSON.stringify(log).includes(KEY), 'full key must not appear');

    const stats = await (await fetch(`${srv.base}/debug/stats`)).json();
    assert.equal(stats.requests, 4);
    assert.ok(stats.connections >= 1);

    await fetch(`${srv.base}/debug/reset`, { method: 'POST' }).then((r) => r.text());
    assert.deepEqual(await (await fetch(`${srv.base}/debug/requests`)).json(), []);
    assert.equal((await (await fetch(`${srv.base}/debug/stats`)).json()).requests, 0);
});
