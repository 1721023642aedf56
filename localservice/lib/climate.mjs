// Synthetic but plausible weather. Every figure is a pure function of the
// place (rounded to 0.01 degrees) and the calendar date, so a given day looks
// the same whether it is asked for as history or as forecast, and whatever
// "today" is.
import { rng, clamp } from './random.mjs';
import { dayOfYear } from './dates.mjs';

export function placeKey(lat, lon) {
    return `${(Math.round(lat * 100) / 100).toFixed(2)},${(Math.round(lon * 100) / 100).toFixed(2)}`;
}

// Rough stand-in for Australia's arid interior: 1 near Alice Springs, fading
// towards the coasts.
export function australianAridity(lat, lon) {
    if (lat < -44 || lat > -10 || lon < 112 || lon > 154) return 0;
    const dLat = (lat + 25) * 111;
    const dLon = (lon - 133) * 111 * Math.cos((25 * Math.PI) / 180);
    return Math.exp(-(((dLat / 1.3) ** 2 + dLon ** 2) / 750 ** 2));
}

// Fixed traits of a place: how continental, how wet, how humid.
function placeTraits(lat, lon) {
    const r = rng('place', placeKey(lat, lon));
    const absLat = Math.abs(lat);
    const continentality = r();
    const arid = australianAridity(lat, lon);
    // Subtropical high-pressure belts are drier; the tropics and mid-latitude
    // westerlies are wetter.
    const subtropical = Math.exp(-(((absLat - 26) / 8) ** 2));
    const tropical = Math.exp(-((absLat / 12) ** 2));
    return {
        annualMean: 27 - 0.0062 * lat * lat - 1.5 * continentality * subtropical,
        amplitude: (0.06 + 0.12 * continentality + 0.08 * arid) * absLat,
        // Day-to-day swings are small in the tropics, large at high latitudes.
        anomalyScale: 0.4 + 0.6 * Math.min(1, absLat / 40),
        diurnalRange: 5 + 4 * continentality + 3 * subtropical + 8 * arid,
        humidityBase: 76 + 8 * tropical - 12 * subtropical * continentality - 4 * continentality - 40 * arid + 6 * (r() - 0.5),
        rainChance: clamp(0.32 + 0.25 * tropical - 0.2 * subtropical * continentality - 0.25 * arid + 0.1 * (r() - 0.5), 0.04, 0.7),
        rainMean: 3 + 9 * tropical + 3 * r(),
        // Hemisphere decides when summer is.
        warmestDoy: lat >= 0 ? 200 : 18,
    };
}

// Smooth noise in [-1, 1]: random values at knots every `spacing` days,
// cosine-interpolated between them.
function smoothNoise(key, stream, day, spacing = 4) {
    const k0 = Math.floor(day / spacing);
    const f = (day - k0 * spacing) / spacing;
    const v0 = rng('knot', key, stream, k0)() * 2 - 1;
    const v1 = rng('knot', key, stream, k0 + 1)() * 2 - 1;
    const w = (1 - Math.cos(Math.PI * f)) / 2;
    return v0 * (1 - w) + v1 * w;
}

// Magnus formula, hPa.
function saturationVapourPressure(t) {
    return 6.112 * Math.exp((17.62 * t) / (243.12 + t));
}

function dewPoint(t, rh) {
    const g = Math.log(rh / 100) + (17.62 * t) / (243.12 + t);
    return (243.12 * g) / (17.62 - g);
}

// One UTC day at a place: 24 hourly temperatures and humidities plus the
// day's precipitation. Hourly humidity follows from a dew point held through
// the day, so nights are damp and afternoons dry, as they are outdoors.
export function weatherDay(lat, lon, day) {
    const key = placeKey(lat, lon);
    const p = placeTraits(lat, lon);
    const r = rng('day', key, day);

    const season = Math.cos((2 * Math.PI * (dayOfYear(day) - p.warmestDoy)) / 365.25);
    const anomaly = p.anomalyScale * (3.2 * smoothNoise(key, 't', day) + 0.8 * r.normal());
    const tMean = p.annualMean + p.amplitude * season + anomaly;

    const wet = smoothNoise(key, 'wet', day, 5);
    const rains = r() < clamp(p.rainChance + 0.3 * wet, 0.02, 0.95);
    const precipitation = rains ? -Math.log(Math.max(r(), 1e-9)) * p.rainMean * (1 + 0.5 * wet) : 0;

    const range = p.diurnalRange * (0.8 + 0.4 * r()) * (rains ? 0.6 : 1);
    const rhTarget = clamp(p.humidityBase + 9 * wet - 1.2 * anomaly + (rains ? 8 : 0) + 3 * r.normal(), 12, 97);
    const td = dewPoint(tMean, rhTarget);

    const temperature = new Array(24);
    const humidity = new Array(24);
    for (let h = 0; h < 24; h++) {
        const solarHour = h + 0.5 + lon / 15;
        const t = tMean + (range / 2) * Math.cos((2 * Math.PI * (solarHour - 15)) / 24);
        temperature[h] = t;
        humidity[h] = clamp((100 * saturationVapourPressure(Math.min(td, t))) / saturationVapourPressure(t), 5, 100);
    }
    return { temperature, humidity, precipitation };
}

export function dailySummary(lat, lon, day) {
    const w = weatherDay(lat, lon, day);
    const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
    return {
        tMin: Math.min(...w.temperature),
        tMax: Math.max(...w.temperature),
        tMean: mean(w.temperature),
        rhMean: mean(w.humidity),
        rhHoursAbove80: w.humidity.filter((v) => v > 80).length,
        precipitation: w.precipitation,
    };
}
