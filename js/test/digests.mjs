// Prints, as JSON, which build the package loaded and a digest of what it
// gives for every reference stream: decodeToWav's bytes and decode's floats,
// or the failure's message. simd.test.mjs runs it once per build.
import { createHash } from 'node:crypto';

import { loadPackage, referenceStreams } from './support.mjs';

const at3dec = await loadPackage();
const digests = {};
for (const stream of referenceStreams()) {
  const hash = createHash('sha256');
  try {
    hash.update(await at3dec.decodeToWav(stream.bytes));
    const decoded = await at3dec.decode(stream.bytes);
    for (const channel of decoded.channels) hash.update(new Uint8Array(channel.buffer, channel.byteOffset, channel.byteLength));
  } catch (error) {
    hash.update(`failed: ${error.message}`);
  }
  digests[stream.name] = hash.digest('hex');
}
process.stdout.write(JSON.stringify({ simd: await at3dec.usesSimd(), digests }));
