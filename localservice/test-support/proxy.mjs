#!/usr/bin/env node
// A forward proxy for tests, in front of an HTTPS server of its own.
//
//   node localservice/test-support/proxy.mjs --port 0 [--cert CERT.pem --key KEY.pem] [--forward URL]
//
// CONNECT to any host and port is answered "200 Connection established" and
// tunnelled to the HTTPS server (certificate and key from the flags), which
// answers JSON with status 200, or with NNN for the path /status/NNN; without
// the flags CONNECT is refused with 502. A plain proxied request (an absolute
// URL) for any host is relayed to the server at --forward, path and all, or
// answered 502 by the proxy itself when there is none.
// GET /debug/requests on the proxy lists what it was asked, oldest first.
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import { parseArgs } from 'node:util';

const { values } = parseArgs({
    options: {
        port: { type: 'string', default: '0' },
        cert: { type: 'string' },
        key: { type: 'string' },
        forward: { type: 'string' },
    },
});
const seen = [];

const origin = values.cert && https.createServer({ cert: fs.readFileSync(values.cert), key: fs.readFileSync(values.key) }, (req, res) => {
    const m = /^\/status\/(\d{3})$/.exec(req.url);
    const status = m ? Number(m[1]) : 200;
    req.resume();
    req.on('end', () => {
        res.writeHead(status, { 'content-type': 'application/json' });
        res.end(JSON.stringify(status === 200 ? { ok: true } : { error: { message: `refused with ${status}` } }));
    });
});

// The request to the --forward server, answered with what it answers.
function relay(req, res) {
    const target = new URL(values.forward);
    const asked = new URL(req.url);
    const headers = { ...req.headers, host: target.host };
    delete headers['proxy-connection'];
    const upstream = http.request(
        { host: target.hostname, port: target.port, method: req.method, path: asked.pathname + asked.search, headers },
        (answer) => {
            res.writeHead(answer.statusCode, answer.headers);
            answer.pipe(res);
        },
    );
    upstream.on('error', () => {
        res.writeHead(502, { 'content-type': 'text/plain' });
        res.end('proxy: upstream failed');
    });
    req.pipe(upstream);
}

const proxy = http.createServer((req, res) => {
    if (req.url === '/debug/requests') {
        res.writeHead(200, { 'content-type': 'application/json' });
        res.end(JSON.stringify(seen));
        return;
    }
    seen.push({ method: req.method, target: req.url });
    if (values.forward) {
        relay(req, res);
        return;
    }
    req.resume();
    res.writeHead(502, { 'content-type': 'text/plain' });
    res.end('proxy: no upstream');
});

proxy.on('connect', (req, client, head) => {
    seen.push({ method: 'CONNECT', target: req.url });
    if (!origin) {
        client.end('HTTP/1.1 502 Bad Gateway\r\n\r\n');
        return;
    }
    const upstream = net.connect(origin.address().port, '127.0.0.1', () => {
        client.write('HTTP/1.1 200 Connection established\r\n\r\n');
        upstream.write(head);
        upstream.pipe(client);
        client.pipe(upstream);
    });
    upstream.on('error', () => client.destroy());
    client.on('error', () => upstream.destroy());
});

function listen() {
    proxy.listen(Number(values.port), '127.0.0.1', () => {
        console.log(`listening on http://127.0.0.1:${proxy.address().port}`);
    });
}
if (origin) origin.listen(0, '127.0.0.1', listen);
else listen();
