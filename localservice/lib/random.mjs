// Small deterministic PRNG: FNV-1a hashes a seed string, mulberry32 expands it.

export function hashString(text) {
    let h = 0x811c9dc5;
    for (let i = 0; i < text.length; i++) {
        h ^= text.charCodeAt(i);
        h = Math.imul(h, 0x01000193);
    }
    return h >>> 0;
}

export function rng(...seedParts) {
    let a = hashString(seedParts.join('|'));
    const next = () => {
        a = (a + 0x6d2b79f5) >>> 0;
        let t = a;
        t = Math.imul(t ^ (t >>> 15), t | 1);
        t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
        return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
    next.normal = () => {
        const u = Math.max(next(), 1e-12);
        const v = next();
        return Math.sqrt(-2 * Math.log(u)) * Math.cos(2 * Math.PI * v);
    };
    return next;
}

export function round(value, digits = 1) {
    const f = 10 ** digits;
    const r = Math.round(value * f) / f;
    return Object.is(r, -0) ? 0 : r;
}

export function clamp(value, lo, hi) {
    return Math.min(hi, Math.max(lo, value));
}
