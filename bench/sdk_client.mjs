// The official TypeScript SDK client doing one direct call's exchange.
// Usage: node bench/sdk_client.mjs ENDPOINT   (key from KELVRA_KEY)
import { createRequire } from 'node:module';
const require = createRequire(new URL('../localservice/package.json', import.meta.url));
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = require('@modelcontextprotocol/sdk/client/streamableHttp.js');

const transport = new StreamableHTTPClientTransport(new URL(process.argv[2]), {
  requestInit: { headers: { Authorization: `Bearer ${process.env.KELVRA_KEY}` } },
});
const client = new Client({ name: 'bench', version: '1' });
await client.connect(transport);
await client.callTool({ name: 'data_platform_status', arguments: {} });
await transport.terminateSession();
await client.close();
