// Daily unit allowance per key. Keys are held only as SHA-256 digests.
import { createHash } from 'node:crypto';
import { formatDay } from './dates.mjs';

export class Allowance {
    constructor({ limit, plan, today }) {
        this.limit = limit;
        this.plan = plan;
        this.today = today; // () => day number
        this.used = new Map(); // "<day>|<digest>" -> units
    }

    #slot(key) {
        const digest = createHash('sha256').update(String(key ?? '')).digest('hex');
        return `${this.today()}|${digest}`;
    }

    status(key) {
        const day = this.today();
        return {
            used: this.used.get(this.#slot(key)) ?? 0,
            limit: this.limit,
            plan: this.plan,
            resets_at: `${formatDay(day + 1)}T00:00:00Z`,
        };
    }

    // Charges `cost` units unless that would pass the limit.
    tryCharge(key, cost) {
        const slot = this.#slot(key);
        const used = this.used.get(slot) ?? 0;
        if (used + cost > this.limit) return false;
        this.used.set(slot, used + cost);
        return true;
    }
}
