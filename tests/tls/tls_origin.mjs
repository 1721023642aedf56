// A TLS origin on loopback that answers every request "ok" itself, speaking
// HTTP/2 when the client offers it, or only HTTP/1.1 with --http1. Logs
// "connection" for each connection and "request PATH" for each request.
// Usage: node tls_origin.mjs --port 0 --cert CERT.pem --key KEY.pem --log FILE [--http1]
// Prints "listening on https://127.0.0.1:PORT" once it accepts connections.
import fs from 'node:fs';
import http2 from 'node:http2';
import https from 'node:https';
import { parseArgs } from 'node:util';

const { values } = parseArgs({
  options: {
    port: { type: 'string', default: '0' },
    cert: { type: 'string' },
    key: { type: 'string' },
    log: { type: 'string' },
    http1: { type: 'boolean', default: false },
  },
});
const tls = { cert: fs.readFileSync(values.cert), key: fs.readFileSync(values.key) };
const log = (line) => fs.appendFileSync(values.log, `${line}\n`);
const answer = (req, res) => {
  log(`request ${req.url}`);
  res.end('ok');
};
const server = values.http1
  ? https.createServer(tls, answer)
  : http2.createSecureServer({ ...tls, allowHTTP1: true }, answer);
server.on('secureConnection', () => log('connection'));
server.listen(Number(values.port), '127.0.0.1', () => {
  process.stdout.write(`listening on https://127.0.0.1:${server.address().port}\n`);
});
