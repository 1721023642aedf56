// UTC calendar-date helpers. Dates travel as "YYYY-MM-DD" strings and as
// day numbers (days since 1970-01-01) for arithmetic.
const DAY_MS = 86_400_000;
const DATE_RE = /^(\d{4})-(\d{2})-(\d{2})$/;

// Returns the day number for a valid calendar date, or null.
export function parseDate(text) {
    if (typeof text !== 'string') return null;
    const m = DATE_RE.exec(text);
    if (!m) return null;
    const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
    const ms = Date.UTC(y, mo - 1, d);
    const back = new Date(ms);
    if (back.getUTCFullYear() !== y || back.getUTCMonth() !== mo - 1 || back.getUTCDate() !== d) return null;
    return Math.round(ms / DAY_MS);
}

export function formatDay(day) {
    return new Date(day * DAY_MS).toISOString().slice(0, 10);
}

export function realToday() {
    return Math.floor(Date.now() / DAY_MS);
}

// Day of year, 0-based.
export function dayOfYear(day) {
    const d = new Date(day * DAY_MS);
    return Math.round((day * DAY_MS - Date.UTC(d.getUTCFullYear(), 0, 1)) / DAY_MS);
}

export function monthOf(day) {
    return new Date(day * DAY_MS).getUTCMonth() + 1;
}

export function range(first, count) {
    return Array.from({ length: count }, (_, i) => first + i);
}
