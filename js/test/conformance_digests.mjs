// Prints, as JSON, which build the package loaded and, for every stream in the
// folder given as argument, the table's entry for what decodeToWav gives: the
// SHA-256 of its bytes, or "refused  " and the failure's message.
// conformance.test.mjs runs it once per build.
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

import { loadPackage } from './support.mjs';

const folder = process.argv[2];
const at3dec = await loadPackage();
const entries = {};
for (const name of fs.readdirSync(folder).sort()) {
  const bytes = new Uint8Array(fs.readFileSync(path.join(folder, name)));
  try {
    entries[name] = createHash('sha256').update(await at3dec.decodeToWav(bytes)).digest('hex');
  } catch (error) {
    entries[name] = `refused  ${error.message}`;
  }
}
process.stdout.write(JSON.stringify({ simd: await at3dec.usesSimd(), atrac3Plus: await at3dec.supportsAtrac3Plus(), entries }));
