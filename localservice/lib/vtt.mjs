// VTT mould growth model: Hukka & Viitanen (1999) growth and decline, with
// the material sensitivity classes of Ojanen et al. (2010).
//
// Growth (per day, T in degC, RH in %, W = 0 pine, SQ = 0 sawn surface):
//   dM/dt = k1 * k2 / (7 * exp(-0.68 ln T - 13.9 ln RH + 0.14 W - 0.33 SQ + 66.02))
// only while T > 0 and RH >= RH_crit(T). Otherwise the index declines at the
// Hukka-Viitanen rates scaled by the class's relative decline coefficient.

export const MATERIAL_CLASSES = {
    very_sensitive: { k1Low: 1.0, k1High: 2.0, A: 1.0, B: 7, C: 2, rhMin: 80, decline: 1.0 },
    sensitive: { k1Low: 0.578, k1High: 0.386, A: 0.3, B: 6, C: 1, rhMin: 80, decline: 0.5 },
    medium_resistant: { k1Low: 0.072, k1High: 0.097, A: 0.0, B: 5, C: 1.5, rhMin: 85, decline: 0.25 },
    resistant: { k1Low: 0.033, k1High: 0.014, A: 0.0, B: 3, C: 1, rhMin: 85, decline: 0.1 },
};

export const SCALE = [
    { index: 0, label: 'no growth', description: 'No growth.' },
    { index: 1, label: 'microscopic, initial', description: 'Small amounts of mould on the surface (microscope), initial stages of local growth.' },
    { index: 2, label: 'microscopic colonies', description: 'Several local mould growth colonies on the surface (microscope).' },
    { index: 3, label: 'visible, sparse', description: 'Visual findings of mould on the surface, less than 10% coverage, or less than 50% coverage of mould (microscope).' },
    { index: 4, label: 'visible, moderate', description: 'Visual findings of mould on the surface, 10-50% coverage, or more than 50% coverage of mould (microscope).' },
    { index: 5, label: 'visible, plenty', description: 'Plenty of growth on the surface, more than 50% coverage (visual).' },
    { index: 6, label: 'heavy', description: 'Heavy and tight growth, coverage about 100%.' },
];

export function criticalHumidity(t, cls) {
    if (t > 20) return cls.rhMin;
    const curve = -0.00267 * t ** 3 + 0.16 * t ** 2 - 3.13 * t + 100;
    return Math.max(cls.rhMin, Math.min(100, curve));
}

function maxIndex(rh, rhCrit, cls) {
    const x = (rhCrit - rh) / (rhCrit - 100);
    return cls.A + cls.B * x - cls.C * x * x;
}

// Hukka-Viitanen decline per hour, by hours since conditions turned bad.
function declinePerHour(hoursDry) {
    if (hoursDry <= 6) return -0.00133;
    if (hoursDry <= 24) return 0;
    return -0.000667;
}

// Steps the index through hourly temperature and humidity. Returns the index
// after every hour.
export function runModel(temperature, humidity, className, start = 0) {
    const cls = MATERIAL_CLASSES[className];
    if (!cls) throw new Error(`unknown material class ${className}`);
    const out = new Array(temperature.length);
    let m = start;
    let hoursDry = 0;
    for (let i = 0; i < temperature.length; i++) {
        const t = temperature[i];
        const rh = humidity[i];
        const rhCrit = criticalHumidity(t, cls);
        if (t > 0 && t < 50 && rh >= rhCrit) {
            hoursDry = 0;
            const k1 = m < 1 ? cls.k1Low : cls.k1High;
            const k2 = Math.max(1 - Math.exp(2.3 * (m - maxIndex(rh, rhCrit, cls))), 0);
            const perDay = (k1 * k2) / (7 * Math.exp(-0.68 * Math.log(t) - 13.9 * Math.log(rh) + 66.02));
            m += perDay / 24;
        } else {
            hoursDry += 1;
            m += cls.decline * declinePerHour(hoursDry);
        }
        m = Math.min(6, Math.max(0, m));
        out[i] = m;
    }
    return out;
}
