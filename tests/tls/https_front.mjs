// A TLS front on loopback: terminates TLS with the given certificate and
// passes the bytes of each connection to a plain HTTP server, unchanged.
// Usage: node https_front.mjs --port 0 --cert CERT.pem --key KEY.pem --target http://127.0.0.1:PORT
//        [--log FILE]   ("connection" for each one accepted, "plain" for each that spoke plain HTTP)
// Prints "listening on https://127.0.0.1:PORT" once it accepts connections.
import fs from 'node:fs';
import net from 'node:net';
import tls from 'node:tls';
import { parseArgs } from 'node:util';

const { values } = parseArgs({
  options: {
    port: { type: 'string', default: '0' },
    cert: { type: 'string' },
    key: { type: 'string' },
    target: { type: 'string' },
    log: { type: 'string' },
  },
});
const target = new URL(values.target);

const server = tls.createServer(
  { cert: fs.readFileSync(values.cert), key: fs.readFileSync(values.key), ALPNProtocols: ['http/1.1'] },
  (client) => {
    const upstream = net.connect(Number(target.port), target.hostname);
    client.pipe(upstream).pipe(client);
    const drop = () => {
      client.destroy();
      upstream.destroy();
    };
    client.on('error', drop);
    upstream.on('error', drop);
    client.on('close', drop);
    upstream.on('close', drop);
  },
);
// A failed handshake (the client refused the certificate) is the expected end
// of some tests; a client speaking plain HTTP to this port is logged.
server.on('tlsClientError', (error) => {
  if (values.log && /http request|wrong version number/i.test(error.message)) fs.appendFileSync(values.log, 'plain\n');
});
if (values.log) server.on('connection', () => fs.appendFileSync(values.log, 'connection\n'));
server.listen(Number(values.port), '127.0.0.1', () => {
  process.stdout.write(`listening on https://127.0.0.1:${server.address().port}\n`);
});
process.on('SIGTERM', () => process.exit(0));
