// Reads the shared build settings (repository root) that the client and this
// service both derive their names from.
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const SETTINGS_PATH = resolve(here, '..', '..', 'build-settings.json');

// "vandrel.example" -> "example.vandrel/usage"
export function usageMemberName(makerDomain) {
    const labels = String(makerDomain).split('.').filter(Boolean);
    if (labels.length === 0) throw new Error('maker_domain is empty');
    return `${labels.reverse().join('.')}/usage`;
}

export function loadSettings(path = SETTINGS_PATH) {
    let raw;
    try {
        raw = JSON.parse(readFileSync(path, 'utf8'));
    } catch (err) {
        throw new Error(`cannot read build settings from ${path}: ${err.message}`);
    }
    for (const name of ['version', 'maker_domain', 'key_prefix']) {
        if (typeof raw[name] !== 'string' || raw[name] === '') {
            throw new Error(`build settings ${path}: "${name}" must be a non-empty string`);
        }
    }
    return { ...raw, usage_member: usageMemberName(raw.maker_domain) };
}
