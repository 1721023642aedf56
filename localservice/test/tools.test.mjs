import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, Session, USAGE } from '../test-support/helpers.mjs';

const TODAY = '2026-03-10';
const SYDNEY = { latitude: -33.87, longitude: 151.21 };
const LONDON = { latitude: 51.5, longitude: -0.12 };

function envelope(result, name) {
    assert.notEqual(result.isError, true, `${name}: ${result.content?.[0]?.text}`);
    const env = result.structuredContent;
    assert.deepEqual(Object.keys(env).sort(), ['attribution', 'caveat', 'data', 'notices'], name);
    assert.deepEqual(JSON.parse(result.content[0].text), env, `${name}: text item holds the envelope`);
    assert.ok(env.attribution.some((a) => /synthetic/i.test(a)), name);
    assert.ok(Array.isArray(env.notices), name);
    assert.match(env.caveat, /inspection/, name);
    return env.data;
}

function usage(result) {
    return result._meta[USAGE];
}

test('each tool answers its envelope and charges its cost', async (t) => {
    const srv = await startServer(['--today', TODAY, '--plan', 'trial', '--allowance', '100']);
    t.after(() => srv.stop());
    const s = new Session(srv.url);
    await s.initialize();
    const tinyPng = Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex').toString('base64');
    const calls = [
        ['get_mould_risk_index', { ...SYDNEY, material_class: 'very_sensitive' }, 1, (d) => {
            assert.equal(d.material_class, 'very_sensitive');
            assert.deepEqual(Object.keys(d.summary).sort(), ['days_to_visible', 'index_day7', 'index_today', 'peak_index_30d', 'trend']);
            assert.ok(['rising', 'falling', 'steady'].includes(d.summary.trend));
            assert.deepEqual(d.scale.map((x) => x.index), [0, 1, 2, 3, 4, 5, 6]);
            assert.ok(d.scale.every((x) => x.label && x.description));
            assert.equal(d.history_available, true);
            assert.equal(d.daily.time.length, 38);
            assert.equal(d.daily.time[30], TODAY);
            assert.ok(d.daily.mould_index.every((m) => m >= 0 && m <= 6));
        }],
        ['get_weather_forecast', { ...LONDON, forecast_days: 3 }, 1, (d) => {
            assert.deepEqual(d.daily.time, ['2026-03-10', '2026-03-11', '2026-03-12']);
            for (let i = 0; i < 3; i++) assert.ok(d.daily.temperature_2m_min[i] <= d.daily.temperature_2m_max[i]);
            assert.ok(d.daily.relative_humidity_2m_mean.every(Number.isInteger));
            assert.equal(d.daily.precipitation_sum.length, 3);
        }],
        ['get_weather_history', { ...SYDNEY, start_date: '2026-03-01', end_date: '2026-03-09' }, 1, (d) => {
            assert.equal(d.daily.time.length, 9);
            assert.equal(d.daily.time.at(-1), '2026-03-09');
            assert.ok(d.daily.relative_humidity_hours_above_80.every((h) => Number.isInteger(h) && h >= 0 && h <= 24));
            assert.equal(d.daily.temperature_2m_mean.length, 9);
        }],
        ['get_flood_risk', { ...SYDNEY, days: 5 }, 1, (d) => {
            assert.deepEqual(Object.keys(d.snapped).sort(), ['distance_km', 'latitude', 'longitude', 'upstream_area_km2']);
            assert.ok(Number.isInteger(d.snapped.upstream_area_km2));
            assert.ok([2, 5, 10, 20, null].includes(d.max_return_period_exceeded));
            assert.equal(d.daily.discharge.length, 5);
            assert.ok(d.daily.exceeds.every((e) => [2, 5, 10, 20, null].includes(e)));
        }],
        ['get_air_quality', { ...SYDNEY, days: 2 }, 1, (d) => {
            assert.deepEqual(Object.keys(d.now).sort(), ['co', 'hcho', 'no2', 'o3', 'pm10', 'pm2_5', 'so2']);
            for (const v of Object.values(d.now)) {
                assert.equal(typeof v.value, 'number');
                assert.ok(['good', 'fair', 'poor', 'very poor'].includes(v.band));
            }
            assert.equal(d.daily.time.length, 2);
        }],
        ['analyze_mould_image', { image_base64: tinyPng }, 20, (d) => {
            assert.ok(['has_mould', 'no_mould', 'uncertain'].includes(d.label));
            assert.ok(d.mould_probability >= 0 && d.mould_probability <= 1);
            assert.equal(d.bytes_received, 16);
            assert.equal(d.media_type, 'image/png');
        }],
        ['data_platform_status', undefined, 0, (d) => {
            assert.deepEqual(d, {
                latest_run: '2026-03-10T00:00Z',
                history_latest_complete_date: '2026-03-09',
                air_latest_run: '2026-03-10T06:00Z',
            });
        }],
    ];
    let used = 0;
    for (const [name, args, cost, check] of calls) {
        const result = await s.call(name, args);
        check(envelope(result, name));
        used += cost;
        assert.deepEqual(usage(result), { used, limit: 100, plan: 'trial', resets_at: '2026-03-11T00:00:00Z' }, name);
    }

    const url = await s.call('analyze_mould_image', { image_url: 'https://photos.example/bathroom/mould-corner.jpg' });
    const d = envelope(url, 'image_url');
    assert.equal(d.label, 'has_mould');
    assert.ok(url.structuredContent.notices.some((n) => /does not download/.test(n)));
});

test('same arguments and same --today give the same data', async (t) => {
    const a = await startServer(['--today', TODAY]);
    t.after(() => a.stop());
    const b = await startServer([], { KELVRA_LOCAL_TODAY: TODAY });
    t.after(() => b.stop());
    const sa = new Session(a.url);
    const sb = new Session(b.url);
    await sa.initialize();
    await sb.initialize();
    for (const [name, args] of [
        ['get_mould_risk_index', LONDON],
        ['get_weather_forecast', { ...SYDNEY, forecast_days: 16 }],
        ['get_flood_risk', { ...SYDNEY, days: 30 }],
        ['get_air_quality', { ...SYDNEY, days: 5 }],
    ]) {
        const first = await sa.call(name, args);
        const again = await sa.call(name, args);
        const elsewhere = await sb.call(name, args);
        assert.deepEqual(again.structuredContent, first.structuredContent, name);
        assert.deepEqual(elsewhere.structuredContent, first.structuredContent, name);
    }
    // Plausibility: London in March is colder than Sydney.
    const mean = (xs) => xs.reduce((x, y) => x + y, 0) / xs.length;
    const london = (await sa.call('get_weather_forecast', { ...LONDON, forecast_days: 16 })).structuredContent.data.daily;
    const sydney = (await sa.call('get_weather_forecast', { ...SYDNEY, forecast_days: 16 })).structuredContent.data.daily;
    assert.ok(mean(london.temperature_2m_max) + 5 < mean(sydney.temperature_2m_max));
});

test('a history range past yesterday is answered with the days there are', async (t) => {
    const srv = await startServer(['--today', TODAY]);
    t.after(() => srv.stop());
    const s = new Session(srv.url);
    await s.initialize();
    const notice = 'History runs to 2026-03-09; later days are not in it yet.';
    const cases = [
        [{ start_date: '2026-02-08', end_date: TODAY }, 30, [notice]],
        [{ start_date: '2026-03-08', end_date: '2026-04-30' }, 2, [notice]],
        [{ start_date: TODAY, end_date: TODAY }, 0, [notice]],
        [{ start_date: '2026-03-08', end_date: '2026-03-09' }, 2, []],
    ];
    for (const [dates, length, notices] of cases) {
        const result = await s.call('get_weather_history', { ...SYDNEY, ...dates });
        const data = envelope(result, dates.end_date);
        assert.equal(data.daily.time.length, length, dates.end_date);
        assert.equal(data.daily.precipitation_sum.length, length);
        if (length > 0) assert.equal(data.daily.time.at(-1), '2026-03-09');
        assert.deepEqual(result.structuredContent.notices, notices);
    }
});

test('bad input answers a tool error with usage and is not charged', async (t) => {
    const srv = await startServer(['--today', TODAY]);
    t.after(() => srv.stop());
    const s = new Session(srv.url);
    await s.initialize();
    const big = Buffer.alloc(4 * 1024 * 1024 + 1).toString('base64');
    const cases = [
        ['get_mould_risk_index', { latitude: 91, longitude: 0 }, /latitude/],
        ['get_weather_forecast', { latitude: 0, longitude: -180.5 }, /longitude/],
        ['get_weather_forecast', { ...SYDNEY, forecast_days: 17 }, /forecast_days/],
        ['get_weather_forecast', { ...SYDNEY, forecast_days: 0 }, /forecast_days/],
        ['get_weather_history', { ...SYDNEY, start_date: '2026-02-30', end_date: '2026-03-01' }, /start_date/],
        ['get_weather_history', { ...SYDNEY, start_date: '2026-03-05', end_date: '2026-03-01' }, /after/],
        ['get_weather_history', { ...SYDNEY, start_date: '2025-01-01', end_date: '2026-03-01' }, /366/],
        ['get_weather_history', { ...LONDON, start_date: '2026-03-01', end_date: '2026-03-02' }, /Australia only/],
        ['get_flood_risk', { ...LONDON }, /Australia only/],
        ['get_flood_risk', { ...SYDNEY, days: 31 }, /days/],
        ['get_air_quality', { latitude: -8, longitude: 130 }, /Australia only/],
        ['get_air_quality', { ...SYDNEY, days: 6 }, /days/],
        ['analyze_mould_image', {}, /exactly one/],
        ['analyze_mould_image', { image_url: 'https://a.example/x.jpg', image_base64: 'AAAA' }, /exactly one/],
        ['analyze_mould_image', { image_url: 'http://a.example/x.jpg' }, /https/],
        ['analyze_mould_image', { image_base64: 'not base64!' }, /base64/],
        ['analyze_mould_image', { image_base64: big }, /^image larger than 4 MiB$/],
        ['get_mould_risk_index', { ...SYDNEY, material_class: 'granite' }, /material_class/],
        ['get_weather_forecast', { latitude: 'north', longitude: 0 }, /latitude/],
    ];
    for (const [name, args, pattern] of cases) {
        const result = await s.call(name, args);
        const label = `${name} ${JSON.stringify(args).slice(0, 80)}`;
        assert.equal(result.isError, true, label);
        assert.equal(result.content.length, 1, label);
        assert.match(result.content[0].text, pattern, label);
        assert.equal(usage(result).used, 0, label);
    }
});

test('a call that would pass the allowance is refused and not charged', async (t) => {
    const srv = await startServer(['--today', TODAY, '--allowance', '20']);
    t.after(() => srv.stop());
    const s = new Session(srv.url);
    await s.initialize();

    const first = await s.call('get_weather_forecast', SYDNEY);
    assert.equal(usage(first).used, 1);
    const scan = await s.call('analyze_mould_image', { image_url: 'https://a.example/wall.jpg' });
    assert.equal(scan.isError, true);
    assert.equal(scan.content[0].text, 'daily allowance of 20 units used up; it resets at 2026-03-11T00:00:00Z');
    assert.deepEqual(usage(scan), { used: 1, limit: 20, plan: 'free', resets_at: '2026-03-11T00:00:00Z' });

    // The free status call still works; 19 more unit calls use the rest up.
    assert.notEqual((await s.call('data_platform_status')).isError, true);
    for (let i = 0; i < 19; i++) await s.call('get_weather_forecast', SYDNEY);
    const over = await s.call('get_weather_forecast', SYDNEY);
    assert.equal(over.isError, true);
    assert.equal(usage(over).used, 20);

    // Another key has its own allowance.
    const other = new Session(srv.url, 'kvr_live_AnotherKey000000000000');
    await other.initialize();
    assert.equal(usage(await other.call('get_weather_forecast', SYDNEY)).used, 1);
});
