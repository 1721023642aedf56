// The vendors' own request types each captured body must satisfy.
import type Anthropic from '@anthropic-ai/sdk';
import type { ChatRequest, ShowRequest, Tool } from 'ollama';
import type OpenAI from 'openai';

export type OpenAIChat = OpenAI.Chat.ChatCompletionCreateParamsNonStreaming;
export type AnthropicMessages = Anthropic.MessageCreateParamsNonStreaming;
export type OllamaShow = ShowRequest;

// Ollama's types name only a few keywords of a tool parameter's schema; the
// server accepts a whole JSON Schema there (it ignores what it does not use),
// and the cleaned schemas of the service's tools also carry these three.
type Parameters = NonNullable<Tool['function']['parameters']>;
type Property = NonNullable<Parameters['properties']>[string];
type ServerProperty = Property & {
    properties?: Record<string, ServerProperty>;
    minimum?: number;
    maximum?: number;
};
type ServerTool = Omit<Tool, 'function'> & {
    function: Omit<Tool['function'], 'parameters'> & {
        parameters?: Omit<Parameters, 'properties'> & { properties?: Record<string, ServerProperty> };
    };
};
export type OllamaChat = Omit<ChatRequest, 'tools'> & { tools?: ServerTool[] };
