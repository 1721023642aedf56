// Checks the request bodies capture.cc wrote to DIR against the vendors' own
// definitions: every OpenAI, Anthropic and Ollama body as an object literal
// of the vendor's request type under `tsc --strict --noEmit` (so an unknown
// member or a null where none is allowed fails), every Google body against
// the v1beta field names. Fails too when a capture lacks one of its rounds.
//
//   node check.mjs DIR
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { googleProblems } from './google_fields.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
const dir = process.argv[2];

// Request path to the type its body must have.
const TYPES = [
    [/\/chat\/completions$/, 'OpenAIChat'],
    [/\/messages$/, 'AnthropicMessages'],
    [/^\/api\/chat$/, 'OllamaChat'],
    [/^\/api\/show$/, 'OllamaShow'],
];

// What each capture must hold: a tool result, the continuation and nudge
// prompts, and for Google the signatures.
const ROUNDS = ['Your last reply was cut off', 'You ended your turn'];
const EXPECTED = {
    ollama: ['"role":"tool"', '"/api/show"', ...ROUNDS],
    openai: ['"role":"tool"', ...ROUNDS],
    anthropic: ['"type":"tool_result"', ...ROUNDS],
    google: ['"functionResponse"', '"thoughtSignature"', ...ROUNDS],
};

// tsc's report with each error line preceded by the request it is in.
function located(report, lines) {
    return report
        .split('\n')
        .map((line) => {
            const at = /bodies\.ts\((\d+),/.exec(line);
            if (!at) return line;
            let k = Number(at[1]) - 1;
            while (k > 0 && !lines[k].startsWith('// ')) k--;
            return `${lines[k].slice(3)}: ${line.slice(line.indexOf('error'))}`;
        })
        .join('\n');
}

const failures = [];
const declarations = [];
for (const [provider, wanted] of Object.entries(EXPECTED)) {
    const requests = JSON.parse(readFileSync(`${dir}/${provider}.json`, 'utf8'));
    const text = JSON.stringify(requests);
    for (const w of wanted) if (!text.includes(w)) failures.push(`${provider}: no request holds ${w}`);
    requests.forEach(({ path, body }, i) => {
        if (provider === 'google') {
            for (const p of googleProblems(body)) failures.push(`${provider} request ${i} (${path}): ${p}`);
            return;
        }
        const type = TYPES.find(([re]) => re.test(path))?.[1];
        if (!type) return failures.push(`${provider} request ${i}: no type for ${path}`);
        declarations.push(`// ${provider} request ${i}: ${path}\nexport const ${provider}${i}: ${type} = ${JSON.stringify(body, null, 2)};\n`);
    });
}

const typesFile = JSON.stringify(`${here}requests`);
const source = `${dir}/bodies.ts`;
writeFileSync(source, `import type { AnthropicMessages, OllamaChat, OllamaShow, OpenAIChat } from ${typesFile};\n\n${declarations.join('\n')}`);
const tsc = `${here}node_modules/typescript/bin/tsc`;
const flags = ['--strict', '--noEmit', '--skipLibCheck', '--target', 'es2022', '--module', 'esnext', '--moduleResolution', 'bundler'];
try {
    execFileSync(process.execPath, [tsc, ...flags, source], { encoding: 'utf8' });
} catch (err) {
    failures.push(`tsc:\n${located(err.stdout, readFileSync(source, 'utf8').split('\n'))}`);
}

console.log(`vendor types: ${declarations.length} bodies type-checked, Google bodies field-checked`);
if (failures.length > 0) {
    for (const f of failures) console.error(f);
    process.exit(1);
}
