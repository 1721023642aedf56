// The field names of the generativelanguage v1beta messages a generateContent
// request is built from, as the published API reference lists them, and a
// walk over a request body that names every member outside them.

const MESSAGES = {
    GenerateContentRequest: {
        model: null,
        contents: ['Content'],
        tools: ['Tool'],
        toolConfig: null,
        safetySettings: null,
        systemInstruction: 'Content',
        generationConfig: null,
        cachedContent: null,
    },
    Content: { parts: ['Part'], role: null },
    Part: {
        text: null,
        inlineData: null,
        functionCall: 'FunctionCall',
        functionResponse: 'FunctionResponse',
        fileData: null,
        executableCode: null,
        codeExecutionResult: null,
        videoMetadata: null,
        thought: null,
        thoughtSignature: null,
        partMetadata: null,
        mediaResolution: null,
    },
    FunctionCall: { id: null, name: null, args: null },
    FunctionResponse: { id: null, name: null, response: null, parts: null, willContinue: null, scheduling: null },
    Tool: {
        functionDeclarations: ['FunctionDeclaration'],
        googleSearchRetrieval: null,
        codeExecution: null,
        googleSearch: null,
        computerUse: null,
        urlContext: null,
        fileSearch: null,
        googleMaps: null,
    },
    FunctionDeclaration: {
        name: null,
        description: null,
        behavior: null,
        parameters: 'Schema',
        parametersJsonSchema: null,
        response: 'Schema',
        responseJsonSchema: null,
    },
    Schema: {
        type: null,
        format: null,
        title: null,
        description: null,
        nullable: null,
        enum: null,
        maxItems: null,
        minItems: null,
        properties: { map: 'Schema' },
        required: null,
        minProperties: null,
        maxProperties: null,
        minLength: null,
        maxLength: null,
        pattern: null,
        example: null,
        anyOf: ['Schema'],
        propertyOrdering: null,
        default: null,
        items: 'Schema',
        minimum: null,
        maximum: null,
    },
};

// Problems with `value` as the message `name`, each naming its path. Null
// stands for an unset field, as in the API's JSON mapping. A field listed with
// a message (or a list or map of one) is walked into; others are opaque.
export function googleProblems(value, name = 'GenerateContentRequest', path = '') {
    if (value === null) return [];
    if (typeof value !== 'object' || Array.isArray(value)) return [`${path || name}: ${name} must be an object`];
    const problems = [];
    for (const [key, member] of Object.entries(value)) {
        const at = path ? `${path}.${key}` : key;
        const field = MESSAGES[name];
        if (!Object.hasOwn(field, key)) {
            problems.push(`${at}: not a field of ${name}`);
            continue;
        }
        problems.push(...walk(member, field[key], at));
    }
    return problems;
}

function walk(member, kind, at) {
    if (kind === null || member === null) return [];
    if (typeof kind === 'string') return googleProblems(member, kind, at);
    if (Array.isArray(kind)) {
        if (!Array.isArray(member)) return [`${at}: must be a list`];
        return member.flatMap((item, i) => googleProblems(item, kind[0], `${at}[${i}]`));
    }
    if (typeof member !== 'object' || Array.isArray(member)) return [`${at}: must be a map`];
    return Object.entries(member).flatMap(([k, item]) => googleProblems(item, kind.map, `${at}.${k}`));
}
