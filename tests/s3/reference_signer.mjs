// Reference Signature Version 4 signer for the host tests: signs each request
// of a JSON array read from standard input with @smithy/signature-v4 and
// writes the resulting x-amz-date and Authorization values as a JSON array.
//
// Input element: { method, host, path, contentType|null, payloadHash, region,
//                  accessKey, secretKey, epochSeconds }
import { createRequire } from 'node:module';

const require = createRequire(new URL('../../ui/package.json', import.meta.url));
const { SignatureV4 } = require('@smithy/signature-v4');
const { Sha256 } = require('@aws-crypto/sha256-js');

const chunks = [];
for await (const chunk of process.stdin) chunks.push(chunk);
const requests = JSON.parse(Buffer.concat(chunks).toString('utf8'));

const out = [];
for (const r of requests) {
  const signer = new SignatureV4({
    service: 's3',
    region: r.region,
    credentials: { accessKeyId: r.accessKey, secretAccessKey: r.secretKey },
    sha256: Sha256,
    // S3 signs the path exactly as sent (no second encoding, no normalisation).
    uriEscapePath: false,
    applyChecksum: true,
  });
  const headers = { host: r.host, 'x-amz-content-sha256': r.payloadHash };
  if (r.contentType !== null) headers['content-type'] = r.contentType;
  const signed = await signer.sign(
    { method: r.method, protocol: 'https:', hostname: r.host, path: r.path, query: {}, headers },
    { signingDate: new Date(r.epochSeconds * 1000) },
  );
  out.push({ amzDate: signed.headers['x-amz-date'], authorization: signed.headers['authorization'] });
}
process.stdout.write(JSON.stringify(out));
