// The scripted model's wire rules: requests the vendors' APIs refuse, with
// their own error bodies, and replies in each vendor's format, shaped like
// the vendors' published examples (members a client must ignore included).

// Requests the real APIs refuse: Anthropic and Google want content in every
// turn (Anthropic excepts a final assistant turn), and Gemini 3 wants the
// thought signature back on the first call of every step of the current turn.
export const REFUSALS = {
    anthropic(body) {
        const messages = body.messages ?? [];
        const k = messages.findIndex((m, i) => {
            const empty = m.content == null || m.content === '' || (Array.isArray(m.content) && m.content.length === 0);
            return empty && !(i === messages.length - 1 && m.role === 'assistant');
        });
        if (k < 0) return null;
        const message = `messages.${k}: all messages must have non-empty content except for the optional final assistant message`;
        return { type: 'error', error: { type: 'invalid_request_error', message } };
    },
    google(body, model) {
        const contents = body.contents ?? [];
        const k = contents.findIndex((c) => !Array.isArray(c.parts) || c.parts.length === 0);
        if (k >= 0) return googleError(`* GenerateContentRequest.contents[${k}].parts: contents.parts must not be empty.\n`);
        return model.startsWith('gemini-3') ? unsignedCall(contents) : null;
    },
};

function googleError(message) {
    return { error: { code: 400, message, status: 'INVALID_ARGUMENT' } };
}

// The current turn starts after the last user content holding text.
function unsignedCall(contents) {
    let start = 0;
    contents.forEach((c, i) => {
        if (c.role === 'user' && c.parts.some((p) => typeof p.text === 'string')) start = i + 1;
    });
    for (let i = start; i < contents.length; i++) {
        const k = contents[i].parts.findIndex((p) => p.functionCall);
        if (contents[i].role !== 'model' || k < 0 || contents[i].parts[k].thoughtSignature) continue;
        const name = contents[i].parts[k].functionCall.name;
        return googleError(
            `Function call is missing a thought_signature in functionCall parts. This is required for tools to work correctly, and missing thought_signature may lead to degraded model performance. Additional data, function call \`default_api:${name}\` , position ${k + 1}.`,
        );
    }
    return null;
}

export const RAW_STOP = {
    ollama: { end: 'stop', tool: 'stop', length: 'length', other: 'mystery_reason' },
    openai: { end: 'stop', tool: 'tool_calls', length: 'length', other: 'mystery_reason' },
    anthropic: { end: 'end_turn', tool: 'tool_use', length: 'max_tokens', other: 'mystery_reason' },
    google: { end: 'STOP', tool: 'STOP', length: 'MAX_TOKENS', other: 'MYSTERY_REASON' },
};

// A reply is {text, calls: [{name, args, signature?}], stop, and optionally
// raw (the vendor's stop reason verbatim), refusal (the text is one),
// thinking, textSignature, blocked (Google's prompt block reason)}.
const rawStop = (format, r) => r.raw ?? RAW_STOP[format][r.stop];
const outputTokens = (r) => Math.ceil(r.text.length / 4);

// Gemini 3 signs the first call of every step; the scripts may choose the value.
function googleParts(r, model) {
    const parts = [];
    if (r.text || r.textSignature) parts.push({ text: r.text, ...(r.textSignature ? { thoughtSignature: r.textSignature } : {}) });
    r.calls.forEach((c, k) => {
        let signature = c.signature;
        if (!signature && k === 0 && model.startsWith('gemini-3')) signature = Buffer.from(`scripted thought before ${c.name}`).toString('base64');
        parts.push({ functionCall: { name: c.name, args: c.args }, ...(signature ? { thoughtSignature: signature } : {}) });
    });
    return parts;
}

export const WRITERS = {
    ollama: (r, model, prompt) => ({
        model,
        created_at: new Date(0).toISOString(),
        message: {
            role: 'assistant',
            content: r.text,
            ...(r.thinking ? { thinking: r.thinking } : {}),
            ...(r.calls.length ? { tool_calls: r.calls.map((c, k) => ({ function: { index: k, name: c.name, arguments: c.args } })) } : {}),
        },
        done: true,
        done_reason: rawStop('ollama', r),
        total_duration: 0,
        load_duration: 0,
        prompt_eval_count: prompt,
        prompt_eval_duration: 0,
        eval_count: outputTokens(r),
        eval_duration: 0,
    }),
    openai: (r, model, prompt) => ({
        id: 'chatcmpl-scripted',
        object: 'chat.completion',
        created: 0,
        model,
        choices: [
            {
                index: 0,
                message: {
                    role: 'assistant',
                    content: r.refusal || (r.calls.length && !r.text) ? null : r.text,
                    refusal: r.refusal ? r.text : null,
                    annotations: [],
                    ...(r.calls.length ? { tool_calls: r.calls.map((c, k) => ({ id: `call_${k + 1}`, type: 'function', function: { name: c.name, arguments: JSON.stringify(c.args) } })) } : {}),
                },
                logprobs: null,
                finish_reason: rawStop('openai', r),
            },
        ],
        usage: {
            prompt_tokens: prompt,
            completion_tokens: outputTokens(r),
            total_tokens: prompt + outputTokens(r),
            prompt_tokens_details: { cached_tokens: 0, audio_tokens: 0 },
            completion_tokens_details: { reasoning_tokens: 0, audio_tokens: 0 },
        },
        service_tier: 'default',
        system_fingerprint: null,
    }),
    anthropic: (r, model, prompt) => ({
        id: 'msg_scripted',
        type: 'message',
        role: 'assistant',
        model,
        content: [...(r.text ? [{ type: 'text', text: r.text }] : []), ...r.calls.map((c, k) => ({ type: 'tool_use', id: `toolu_${k + 1}`, name: c.name, input: c.args }))],
        stop_reason: r.refusal ? 'refusal' : rawStop('anthropic', r),
        stop_sequence: null,
        usage: { input_tokens: prompt, output_tokens: outputTokens(r), cache_creation_input_tokens: 0, cache_read_input_tokens: 0 },
    }),
    google: (r, model, prompt) => {
        const usageMetadata = { promptTokenCount: prompt, candidatesTokenCount: outputTokens(r), totalTokenCount: prompt + outputTokens(r) };
        if (r.blocked) return { promptFeedback: { blockReason: r.blocked }, usageMetadata, modelVersion: model };
        return {
            candidates: [{ content: { role: 'model', parts: googleParts(r, model) }, finishReason: rawStop('google', r), index: 0 }],
            usageMetadata,
            modelVersion: model,
            responseId: 'scripted',
        };
    },
};
