// The seven tools. Each handler validates its input, charges the caller's
// allowance, and answers a result envelope:
//   { data, attribution, notices, caveat }
// as structuredContent plus the same JSON as a text item. Every result,
// errors included, carries the caller's usage in _meta.
import { Buffer } from 'node:buffer';
import { createHash } from 'node:crypto';
import * as z from 'zod';
import { weatherDay, dailySummary, placeKey, australianAridity } from './climate.mjs';
import { runModel, MATERIAL_CLASSES, SCALE } from './vtt.mjs';
import { parseDate, formatDay, dayOfYear, monthOf, range } from './dates.mjs';
import { rng, round, clamp } from './random.mjs';

export const TOOL_COSTS = {
    get_mould_risk_index: 1,
    get_weather_forecast: 1,
    get_weather_history: 1,
    get_flood_risk: 1,
    get_air_quality: 1,
    analyze_mould_image: 20,
    data_platform_status: 0,
};

export const INSTRUCTIONS = [
    'Mould-risk data service (local stand-in: every figure is synthetic, not a real observation).',
    'Use get_mould_risk_index for the VTT mould index (0-6) at a place over the past 30 days and the next 7, optionally for a material_class;',
    'get_weather_forecast for daily weather up to 16 days ahead; get_weather_history for past daily weather;',
    'get_flood_risk for river discharge and flood return periods; get_air_quality for current pollutant levels and bands;',
    'analyze_mould_image to judge whether a photo shows mould; data_platform_status to see how fresh the data is.',
    'Give coordinates as decimal degrees (latitude -90 to 90, south negative; longitude -180 to 180, west negative).',
    'get_weather_history, get_flood_risk and get_air_quality cover Australia only.',
    'Each call costs 1 unit of the daily allowance except analyze_mould_image, which costs 20, and data_platform_status, which is free;',
    'the usage so far is in each result\'s _meta.',
    'When you use a result, cite its attribution lines and pass on its caveat.',
].join(' ');

const SYNTHETIC = 'Synthetic data from the Kelvra local service (not real observations)';
const CAVEAT = 'Decision support only: not a substitute for an on-site inspection.';
const MAX_IMAGE_BYTES = 4 * 1024 * 1024;
const EARLIEST_HISTORY = parseDate('1940-01-01');
const AUSTRALIA = { latMin: -44, latMax: -10, lonMin: 112, lonMax: 154 };

const READ_ONLY = { readOnlyHint: true, openWorldHint: false };

export class ToolInputError extends Error {}

// Ranges live in the schemas (so clients and models see them) and are
// checked again in the handlers.
const bounded = (lo, hi, message) => z.number().min(lo, { error: message }).max(hi, { error: message });
const latitude = bounded(-90, 90, 'latitude must be between -90 and 90').describe(
    'Latitude in decimal degrees, -90 to 90 (south is negative), e.g. -33.87',
);
const longitude = bounded(-180, 180, 'longitude must be between -180 and 180').describe(
    'Longitude in decimal degrees, -180 to 180 (west is negative), e.g. 151.21',
);
const count = (name, hi, dflt) =>
    z
        .int({ error: `${name} must be a whole number from 1 to ${hi}` })
        .min(1, { error: `${name} must be a whole number from 1 to ${hi}` })
        .max(hi, { error: `${name} must be a whole number from 1 to ${hi}` })
        .optional()
        .describe(`Number of days from today, 1 to ${hi}; default ${dflt}`);

function checkCoordinates({ latitude: lat, longitude: lon }) {
    if (!(lat >= -90 && lat <= 90)) throw new ToolInputError(`latitude must be between -90 and 90 (got ${lat})`);
    if (!(lon >= -180 && lon <= 180)) throw new ToolInputError(`longitude must be between -180 and 180 (got ${lon})`);
}

function checkAustralia(tool, { latitude: lat, longitude: lon }) {
    checkCoordinates({ latitude: lat, longitude: lon });
    const a = AUSTRALIA;
    if (lat < a.latMin || lat > a.latMax || lon < a.lonMin || lon > a.lonMax) {
        throw new ToolInputError(
            `${tool} covers Australia only (latitude ${a.latMin} to ${a.latMax}, longitude ${a.lonMin} to ${a.lonMax}); ` +
                `${lat}, ${lon} is outside it`,
        );
    }
}

function checkCount(name, value, lo, hi) {
    if (!Number.isInteger(value) || value < lo || value > hi) {
        throw new ToolInputError(`${name} must be a whole number from ${lo} to ${hi} (got ${value})`);
    }
}

export function inAustralia(lat, lon) {
    const a = AUSTRALIA;
    return lat >= a.latMin && lat <= a.latMax && lon >= a.lonMin && lon <= a.lonMax;
}

function haversineKm(lat1, lon1, lat2, lon2) {
    const rad = Math.PI / 180;
    const dLat = (lat2 - lat1) * rad;
    const dLon = (lon2 - lon1) * rad;
    const h = Math.sin(dLat / 2) ** 2 + Math.cos(lat1 * rad) * Math.cos(lat2 * rad) * Math.sin(dLon / 2) ** 2;
    return 2 * 6371 * Math.asin(Math.min(1, Math.sqrt(h)));
}

// --- the computations, pure functions of (arguments, today) ---------------

function mouldRisk({ latitude: lat, longitude: lon, material_class: cls = 'sensitive' }, today) {
    const days = range(today - 30, 38); // 30 past days, today, 7 ahead
    const temperature = [];
    const humidity = [];
    for (const d of days) {
        const w = weatherDay(lat, lon, d);
        temperature.push(...w.temperature);
        humidity.push(...w.humidity);
    }
    const hourly = runModel(temperature, humidity, cls);
    const daily = days.map((_, i) => hourly[i * 24 + 23]);
    const todayIdx = 30;
    const indexToday = daily[todayIdx];
    const indexDay7 = daily[todayIdx + 7];
    const change = indexDay7 - indexToday;
    let daysToVisible = null;
    for (let k = 0; k <= 7; k++) {
        if (daily[todayIdx + k] >= 3) {
            daysToVisible = k;
            break;
        }
    }
    const historyAvailable = inAustralia(lat, lon);
    const notices = [];
    if (!historyAvailable) {
        notices.push('Outside Australia the past 30 days come from modelled weather, not from the observation history.');
    }
    if (daysToVisible !== null && daysToVisible > 0) {
        notices.push(`The index is forecast to reach 3 (visible mould) in ${daysToVisible} day${daysToVisible === 1 ? '' : 's'}.`);
    }
    return {
        data: {
            material_class: cls,
            summary: {
                index_today: round(indexToday, 1),
                index_day7: round(indexDay7, 1),
                trend: change > 0.1 ? 'rising' : change < -0.1 ? 'falling' : 'steady',
                peak_index_30d: round(Math.max(...daily.slice(0, todayIdx)), 1),
                days_to_visible: daysToVisible,
            },
            scale: SCALE,
            history_available: historyAvailable,
            daily: { time: days.map(formatDay), mould_index: daily.map((v) => round(v, 2)) },
        },
        notices,
        attribution: [
            'Mould index: VTT mould growth model (Hukka & Viitanen 1999; Ojanen et al. 2010)',
            'Weather: synthetic hourly temperature and relative humidity',
        ],
    };
}

function weatherForecast({ latitude: lat, longitude: lon, forecast_days: n = 7 }, today) {
    const days = range(today, n);
    const s = days.map((d) => dailySummary(lat, lon, d));
    return {
        data: {
            daily: {
                time: days.map(formatDay),
                temperature_2m_min: s.map((x) => round(x.tMin, 1)),
                temperature_2m_max: s.map((x) => round(x.tMax, 1)),
                relative_humidity_2m_mean: s.map((x) => Math.round(x.rhMean)),
                precipitation_sum: s.map((x) => round(x.precipitation, 1)),
            },
        },
        notices: [],
        attribution: ['Weather forecast: synthetic daily series'],
    };
}

function checkHistoryRange({ start_date, end_date }) {
    const start = parseDate(start_date);
    const end = parseDate(end_date);
    if (start === null) throw new ToolInputError(`start_date must be a calendar date as YYYY-MM-DD (got ${JSON.stringify(start_date)})`);
    if (end === null) throw new ToolInputError(`end_date must be a calendar date as YYYY-MM-DD (got ${JSON.stringify(end_date)})`);
    if (start > end) throw new ToolInputError(`start_date ${start_date} is after end_date ${end_date}`);
    if (start < EARLIEST_HISTORY) throw new ToolInputError(`start_date must not be before ${formatDay(EARLIEST_HISTORY)}`);
    if (end - start + 1 > 366) throw new ToolInputError(`at most 366 days per call (asked for ${end - start + 1})`);
    return { start, end };
}

// The history ends yesterday: a range reaching past it (such as one ending
// today, the usual "latest available" ask) is answered with the days there
// are, and a notice says where they stop.
function weatherHistory(args, today) {
    const { start, end: asked } = checkHistoryRange(args);
    const latest = today - 1;
    const end = Math.min(asked, latest);
    const days = end >= start ? range(start, end - start + 1) : [];
    const s = days.map((d) => dailySummary(args.latitude, args.longitude, d));
    const notices = asked > latest ? [`History runs to ${formatDay(latest)}; later days are not in it yet.`] : [];
    return {
        data: {
            daily: {
                time: days.map(formatDay),
                temperature_2m_mean: s.map((x) => round(x.tMean, 1)),
                relative_humidity_2m_mean: s.map((x) => Math.round(x.rhMean)),
                relative_humidity_hours_above_80: s.map((x) => x.rhHoursAbove80),
                precipitation_sum: s.map((x) => round(x.precipitation, 1)),
            },
        },
        notices,
        attribution: ['Weather history: synthetic daily series'],
    };
}

const RETURN_PERIODS = [2, 5, 10, 20];

function floodRisk({ latitude: lat, longitude: lon, days: n = 7 }, today) {
    const r = rng('river', placeKey(lat, lon));
    const snapLat = round(clamp(lat + (r() - 0.5) * 0.08, -90, 90), 3);
    const snapLon = round(clamp(lon + (r() - 0.5) * 0.08, -180, 180), 3);
    const area = Math.round(10 ** (1.3 + 3.2 * r()));

    // A linear reservoir fed by the place's rainfall. Thresholds come from a
    // fixed reference year so they do not move with "today".
    const recession = 0.85;
    const refStart = parseDate('2020-01-01');
    const refRain = range(refStart, 366).map((d) => weatherDay(lat, lon, d).precipitation);
    const meanRain = Math.max(0.3, refRain.reduce((a, b) => a + b, 0) / refRain.length);
    const storeMean = meanRain / (1 - recession);
    const baseFlow = area * 0.004 * Math.min(3, meanRain / 2.5);
    const flow = (store) => baseFlow * (0.2 + store / storeMean);
    let store = storeMean;
    const refFlow = refRain.map((p) => flow((store = store * recession + p)));
    const sorted = [...refFlow].sort((a, b) => a - b);
    const top = sorted[sorted.length - 1];
    const thresholds = { 2: top * 0.9, 5: top * 1.1, 10: top * 1.3, 20: top * 1.5 };

    store = storeMean;
    for (const d of range(today - 60, 60)) store = store * recession + weatherDay(lat, lon, d).precipitation;
    const days = range(today, n);
    const discharge = days.map((d) => flow((store = store * recession + weatherDay(lat, lon, d).precipitation)));
    const exceeds = discharge.map((q) => RETURN_PERIODS.filter((rp) => q > thresholds[rp]).pop() ?? null);
    const worst = exceeds.reduce((m, e) => (e !== null && (m === null || e > m) ? e : m), null);

    const distance = round(haversineKm(lat, lon, snapLat, snapLon), 1);
    const notices = [];
    if (distance > 3) {
        notices.push(`The nearest modelled river cell is ${distance} km from the requested point; the figures describe that river.`);
    }
    if (worst !== null) notices.push(`Discharge is forecast to exceed the ${worst}-year return period.`);
    return {
        data: {
            snapped: { latitude: snapLat, longitude: snapLon, distance_km: distance, upstream_area_km2: area },
            max_return_period_exceeded: worst,
            return_period_discharge: Object.fromEntries(RETURN_PERIODS.map((rp) => [String(rp), round(thresholds[rp], 1)])),
            daily: { time: days.map(formatDay), discharge: discharge.map((q) => round(q, 1)), exceeds },
        },
        notices,
        attribution: ['River discharge: synthetic linear-reservoir model driven by synthetic rainfall'],
    };
}

const CITIES = [
    [-33.87, 151.21, 1.0], [-37.81, 144.96, 1.0], [-27.47, 153.03, 0.8], [-31.95, 115.86, 0.8],
    [-34.93, 138.6, 0.6], [-35.28, 149.13, 0.4], [-32.93, 151.78, 0.5], [-28.02, 153.4, 0.4],
    [-42.88, 147.33, 0.3], [-12.46, 130.84, 0.3],
];

// Upper bounds (ug/m3) of good, fair and poor; above the last is very poor.
const BANDS = {
    pm2_5: [25, 50, 100], pm10: [50, 100, 200], o3: [100, 140, 240], no2: [40, 90, 230],
    so2: [100, 200, 350], co: [4000, 8000, 12000], hcho: [10, 30, 100],
};

function band(pollutant, value) {
    const [good, fair, poor] = BANDS[pollutant];
    return value <= good ? 'good' : value <= fair ? 'fair' : value <= poor ? 'poor' : 'very poor';
}

function airDay(lat, lon, day) {
    const urban = Math.max(...CITIES.map(([cl, co, size]) => size * Math.exp(-haversineKm(lat, lon, cl, co) / 40)));
    const arid = australianAridity(lat, lon);
    const r = rng('air', placeKey(lat, lon), day);
    const noise = () => Math.exp(0.35 * r.normal());
    const month = monthOf(day);
    const fireSeason = month >= 11 || month <= 3;
    const smoke = fireSeason && r() < 0.06 ? 5 + 5 * r() : 1;
    const washout = weatherDay(lat, lon, day).precipitation > 5 ? 0.6 : 1;
    const summer = Math.cos((2 * Math.PI * (dayOfYear(day) - 18)) / 365.25);
    const pm25 = (4 + 10 * urban) * noise() * smoke * washout;
    return {
        smoke: smoke > 1,
        values: {
            pm2_5: pm25,
            pm10: pm25 * (1.6 + 0.8 * r()) + 35 * arid * r() * washout,
            o3: (45 + 20 * summer + 15 * urban) * noise(),
            no2: (3 + 35 * urban) * noise() * washout,
            so2: (1 + 6 * urban) * noise(),
            co: (180 + 450 * urban) * noise() * (smoke > 1 ? 3 : 1),
            hcho: (1.2 + 4 * urban) * noise() * (smoke > 1 ? 2 : 1),
        },
    };
}

function airQuality({ latitude: lat, longitude: lon, days: n = 1 }, today) {
    const days = range(today, n);
    const series = days.map((d) => airDay(lat, lon, d));
    const now = Object.fromEntries(
        Object.entries(series[0].values).map(([k, v]) => [k, { value: round(v, 1), band: band(k, v) }]),
    );
    const daily = { time: days.map(formatDay) };
    for (const k of Object.keys(BANDS)) daily[k] = series.map((s) => round(s.values[k], 1));
    const notices = [];
    const smokeDays = days.filter((_, i) => series[i].smoke).map(formatDay);
    if (smokeDays.length > 0) notices.push(`Bushfire smoke raises particle levels on ${smokeDays.join(', ')}.`);
    return {
        data: { now, daily },
        notices,
        attribution: ['Air quality: synthetic pollutant concentrations; bands follow common Australian and European index breakpoints'],
    };
}

function verdict(p) {
    return p >= 0.65 ? 'has_mould' : p <= 0.35 ? 'no_mould' : 'uncertain';
}

function mediaType(bytes) {
    const starts = (sig) => sig.every((b, i) => bytes[i] === b);
    if (starts([0x89, 0x50, 0x4e, 0x47])) return 'image/png';
    if (starts([0xff, 0xd8, 0xff])) return 'image/jpeg';
    if (starts([0x47, 0x49, 0x46, 0x38])) return 'image/gif';
    if (starts([0x52, 0x49, 0x46, 0x46]) && bytes.subarray(8, 12).toString('latin1') === 'WEBP') return 'image/webp';
    return null;
}

const BASE64_RE = /^[A-Za-z0-9+/]*={0,2}$/;

function analyzeImage({ image_url: url, image_base64: b64 }) {
    const hasUrl = url !== undefined && url !== null && url !== '';
    const hasB64 = b64 !== undefined && b64 !== null && b64 !== '';
    if (hasUrl === hasB64) throw new ToolInputError('give exactly one of image_url or image_base64');
    const attribution = ['Image verdict: deterministic stand-in heuristic of the local service, not a trained classifier'];

    if (hasUrl) {
        let parsed;
        try {
            parsed = new URL(url);
        } catch {
            throw new ToolInputError('image_url must be an absolute https URL');
        }
        if (parsed.protocol !== 'https:') throw new ToolInputError('image_url must be an absolute https URL');
        const h = createHash('sha256').update(parsed.href).digest().readUInt32BE(0) / 2 ** 32;
        let path = (parsed.pathname + parsed.search).toLowerCase();
        try {
            path = decodeURIComponent(path);
        } catch {
            // keep the raw text
        }
        let p = 0.1 + 0.8 * h;
        if (/no[_-]?mou?ld|clean/.test(path)) p = 0.02 + 0.2 * h;
        else if (/mou?ld/.test(path)) p = 0.7 + 0.28 * h;
        p = round(p, 3);
        return {
            data: { label: verdict(p), mould_probability: p },
            notices: ['The local service does not download images; the verdict is derived from the URL alone.'],
            attribution,
        };
    }

    if (typeof b64 !== 'string' || b64.length % 4 !== 0 || !BASE64_RE.test(b64)) {
        throw new ToolInputError('image_base64 is not valid standard base64');
    }
    const padding = b64.endsWith('==') ? 2 : b64.endsWith('=') ? 1 : 0;
    if ((b64.length / 4) * 3 - padding > MAX_IMAGE_BYTES) throw new ToolInputError('image larger than 4 MiB');
    const bytes = Buffer.from(b64, 'base64');

    // Dark bytes push towards mould, a flat byte histogram towards "uncertain".
    const counts = new Array(256).fill(0);
    let dark = 0;
    for (const b of bytes) {
        counts[b]++;
        if (b < 48) dark++;
    }
    let entropy = 0;
    for (const c of counts) if (c > 0) entropy -= (c / bytes.length) * Math.log2(c / bytes.length);
    const p = round(clamp(0.05 + 1.5 * (dark / bytes.length) + 0.2 * (entropy / 8), 0.01, 0.99), 3);
    const type = mediaType(bytes);
    const notices = type ? [] : ['The bytes do not start like a PNG, JPEG, GIF or WebP image.'];
    return {
        data: { label: verdict(p), mould_probability: p, bytes_received: bytes.length, media_type: type },
        notices,
        attribution,
    };
}

function platformStatus(_args, today) {
    return {
        data: {
            latest_run: `${formatDay(today)}T00:00Z`,
            history_latest_complete_date: formatDay(today - 1),
            air_latest_run: `${formatDay(today)}T06:00Z`,
        },
        notices: [],
        attribution: [],
    };
}

// --- registration ----------------------------------------------------------

const TOOLS = [
    {
        name: 'get_mould_risk_index',
        title: 'Mould risk index',
        description:
            'Mould growth risk at a place: runs the VTT mould growth model hour by hour over the past 30 days and the next 7 days ' +
            'and returns the mould index (0 = no growth, 3 = visible mould, 6 = heavy growth) for today and in 7 days, its trend, ' +
            'the 30-day peak, days until visible mould if that happens within the forecast, the index scale, and the daily series. ' +
            'Use material_class to match the surface: very_sensitive (untreated pine sapwood), sensitive (planed wood, paper-faced boards; default), ' +
            'medium_resistant (cement, plastics, mineral wool), resistant (glass, metal).',
        inputSchema: {
            latitude,
            longitude,
            material_class: z
                .enum(Object.keys(MATERIAL_CLASSES))
                .optional()
                .describe('Material sensitivity class of the surface; default sensitive'),
        },
        check: (a) => checkCoordinates(a),
        run: mouldRisk,
    },
    {
        name: 'get_weather_forecast',
        title: 'Weather forecast',
        description:
            'Daily weather forecast from today: minimum and maximum temperature (degC), mean relative humidity (%) and precipitation (mm) for 1 to 16 days.',
        inputSchema: {
            latitude,
            longitude,
            forecast_days: count('forecast_days', 16, 7),
        },
        check: (a) => {
            checkCoordinates(a);
            if (a.forecast_days !== undefined) checkCount('forecast_days', a.forecast_days, 1, 16);
        },
        run: weatherForecast,
    },
    {
        name: 'get_weather_history',
        title: 'Weather history (Australia)',
        description:
            'Past daily weather for a place in Australia: mean temperature (degC), mean relative humidity (%), hours with humidity above 80%, ' +
            'and precipitation (mm), from start_date to end_date inclusive; the history ends yesterday, so later days are left out. At most 366 days per call.',
        inputSchema: {
            latitude,
            longitude,
            start_date: z.string().describe('First day, YYYY-MM-DD'),
            end_date: z.string().describe('Last day, YYYY-MM-DD; days after yesterday (UTC) are left out'),
        },
        check: (a) => {
            checkAustralia('get_weather_history', a);
            checkHistoryRange(a);
        },
        run: weatherHistory,
    },
    {
        name: 'get_flood_risk',
        title: 'River flood risk (Australia)',
        description:
            'River flood outlook for a place in Australia: snaps the point to the nearest modelled river, then gives daily discharge (m3/s) ' +
            'from today and which flood return period (2, 5, 10 or 20 years) each day exceeds, if any.',
        inputSchema: {
            latitude,
            longitude,
            days: count('days', 30, 7),
        },
        check: (a) => {
            checkAustralia('get_flood_risk', a);
            if (a.days !== undefined) checkCount('days', a.days, 1, 30);
        },
        run: floodRisk,
    },
    {
        name: 'get_air_quality',
        title: 'Air quality (Australia)',
        description:
            'Air quality at a place in Australia: current PM2.5, PM10, ozone, NO2, SO2, CO and formaldehyde in ug/m3, each with a band ' +
            '(good, fair, poor, very poor), plus daily means for 1 to 5 days from today.',
        inputSchema: {
            latitude,
            longitude,
            days: count('days', 5, 1),
        },
        check: (a) => {
            checkAustralia('get_air_quality', a);
            if (a.days !== undefined) checkCount('days', a.days, 1, 5);
        },
        run: airQuality,
    },
    {
        name: 'analyze_mould_image',
        title: 'Mould photo check',
        description:
            'Judges whether a photo shows mould: answers has_mould, no_mould or uncertain with a probability. ' +
            'Give exactly one of image_url (https) or image_base64 (the image file, standard base64, at most 4 MiB decoded). ' +
            'Costs 20 units of the daily allowance.',
        inputSchema: {
            image_url: z.string().optional().describe('https URL of the photo'),
            image_base64: z.string().optional().describe('The photo file encoded as standard base64 (at most 4 MiB decoded)'),
        },
        check: () => {},
        run: analyzeImage,
    },
    {
        name: 'data_platform_status',
        title: 'Data platform status',
        description:
            'How fresh the data is: the latest forecast model run, the latest complete day of weather history, and the latest air-quality run. Free of charge.',
        inputSchema: undefined,
        check: () => {},
        run: platformStatus,
    },
];

export const TOOL_NAMES = TOOLS.map((t) => t.name);

function sleep(ms, signal) {
    return new Promise((resolve, reject) => {
        if (signal?.aborted) return reject(signal.reason ?? new Error('cancelled'));
        const timer = setTimeout(() => {
            signal?.removeEventListener('abort', onAbort);
            resolve();
        }, ms);
        const onAbort = () => {
            clearTimeout(timer);
            reject(signal.reason ?? new Error('cancelled'));
        };
        signal?.addEventListener('abort', onAbort, { once: true });
    });
}

// ctx: { allowance, usageMember, today: () => day, latency: (tool) => ms }
export function registerTools(server, ctx) {
    const errorResult = (key, message) => ({
        content: [{ type: 'text', text: message }],
        isError: true,
        _meta: { [ctx.usageMember]: ctx.allowance.status(key) },
    });

    for (const tool of TOOLS) {
        const handler = async (args, extra) => {
            const key = extra.authInfo?.token;
            const pause = ctx.latency(tool.name);
            if (pause > 0) await sleep(pause, extra.signal);
            const today = ctx.today();
            let out;
            try {
                // Computing is pure and cheap, so the input is fully checked
                // (including by run) before anything is charged.
                tool.check(args, today);
                out = tool.run(args, today);
            } catch (err) {
                if (err instanceof ToolInputError) return errorResult(key, err.message);
                throw err;
            }
            if (!ctx.allowance.tryCharge(key, TOOL_COSTS[tool.name])) {
                const status = ctx.allowance.status(key);
                return errorResult(key, `daily allowance of ${status.limit} units used up; it resets at ${status.resets_at}`);
            }
            const envelope = {
                data: out.data,
                attribution: [SYNTHETIC, ...out.attribution],
                notices: out.notices,
                caveat: CAVEAT,
            };
            return {
                content: [{ type: 'text', text: JSON.stringify(envelope) }],
                structuredContent: envelope,
                _meta: { [ctx.usageMember]: ctx.allowance.status(key) },
            };
        };
        const hints = (ctx.readOnly?.(tool.name) ?? true) ? READ_ONLY : {};
        const config = { title: tool.title, description: tool.description, annotations: { title: tool.title, ...hints } };
        if (tool.inputSchema) {
            server.registerTool(tool.name, { ...config, inputSchema: tool.inputSchema }, handler);
        } else {
            server.registerTool(tool.name, config, (extra) => handler({}, extra));
        }
    }
}
