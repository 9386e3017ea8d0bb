// A local S3-compatible server for the host tests and the upload benchmark:
// @20minutes/s3rver on 127.0.0.1 (a free port), which checks Signature
// Version 4 (access key S3RVER, secret S3RVER), with the bucket "bucket".
// Beside it runs a second server:
// - a path that begins with /status-NNN/ gets NNN with an empty body, and
//   /redirect/ gets a 307 to the S3 server;
// - any other request is checked the way S3 checks it, with the reference
//   signer (@smithy/signature-v4) over the request exactly as it arrived (the
//   path as sent, the headers as named in SignedHeaders): 403 for an unknown
//   access key, a time more than 15 minutes off or a signature that does not
//   match; then 200 for the bucket "bucket" and 404 for any other bucket.
//   s3rver itself cannot check requests for a bucket (as opposed to an
//   object): it signs "/bucket" where the request was sent to "/bucket/".
//
// Prints one JSON line {"s3": port, "checker": port} once both listen, and stops
// when its standard input closes (so it never outlives the test).
import { createRequire } from 'node:module';
import http from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const require = createRequire(new URL('../../ui/package.json', import.meta.url));
const S3rver = require('@20minutes/s3rver');
const { SignatureV4 } = require('@smithy/signature-v4');
const { Sha256 } = require('@aws-crypto/sha256-js');

const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'vantorel-s3rver-'));
const s3 = new S3rver({
  address: '127.0.0.1',
  port: 0,
  silent: true,
  directory,
  configureBuckets: [{ name: 'bucket' }],
});
const { port: s3Port } = await s3.run();

async function verify(req) {
  const auth = /^AWS4-HMAC-SHA256 Credential=([^/]*)\/(\d{8})\/([^/]*)\/s3\/aws4_request, SignedHeaders=([^,]*), Signature=[0-9a-f]{64}$/.exec(
    req.headers.authorization ?? '',
  );
  if (!auth || auth[1] !== 'S3RVER') return 403;
  const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(req.headers['x-amz-date'] ?? '');
  if (!m) return 403;
  const when = new Date(Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]));
  if (Math.abs(Date.now() - when.getTime()) > 15 * 60 * 1000) return 403;
  const headers = {};
  for (const name of auth[4].split(';')) headers[name] = req.headers[name] ?? '';
  const signer = new SignatureV4({
    service: 's3',
    region: auth[3],
    credentials: { accessKeyId: 'S3RVER', secretAccessKey: 'S3RVER' },
    sha256: Sha256,
    uriEscapePath: false,
  });
  const signed = await signer.sign(
    { method: req.method, protocol: 'http:', hostname: req.headers.host, path: req.url, query: {}, headers },
    { signingDate: when },
  );
  if (signed.headers.authorization !== req.headers.authorization) return 403;
  return req.url.split('/')[1] === 'bucket' ? 200 : 404;
}

const checker = http.createServer(async (req, res) => {
  req.resume();
  const m = /^\/status-(\d{3})\//.exec(req.url);
  if (m) {
    res.writeHead(Number(m[1]));
  } else if (req.url.startsWith('/redirect/')) {
    res.writeHead(307, { Location: `http://127.0.0.1:${s3Port}/bucket/redirected` });
  } else {
    res.writeHead(await verify(req).catch(() => 500));
  }
  res.end();
});
await new Promise((resolve) => checker.listen(0, '127.0.0.1', resolve));

process.stdout.write(JSON.stringify({ s3: s3Port, checker: checker.address().port }) + '\n');

const stop = async () => {
  checker.close();
  await s3.close();
  fs.rmSync(directory, { recursive: true, force: true });
  process.exit(0);
};
process.stdin.on('end', stop);
process.stdin.on('close', stop);
process.stdin.resume();
