// The SIMD128 build beside the plain one: the same bytes and the same floats
// for every reference stream, and each engine gets the build it can run.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';

import { distDir } from './support.mjs';

const script = path.join(path.dirname(fileURLToPath(import.meta.url)), 'digests.mjs');

function run(environment) {
  const r = spawnSync(process.execPath, [script], { env: { ...process.env, ...environment }, maxBuffer: 1 << 26 });
  assert.equal(r.status, 0, String(r.stderr));
  return JSON.parse(r.stdout);
}

test('the SIMD build gives the plain build bytes and floats for every reference stream', () => {
  assert.ok(fs.existsSync(path.join(distDir, 'at3dec.simd.wasm')), 'the package carries the SIMD build');
  const simd = run({ AT3DEC_SIMD: '' });
  const plain = run({ AT3DEC_SIMD: 'plain' });
  assert.equal(simd.simd, true, 'this Node has WebAssembly SIMD, so the SIMD build runs');
  assert.equal(plain.simd, false, 'AT3DEC_SIMD=plain runs the plain build');
  const names = Object.keys(plain.digests);
  assert.ok(names.length > 700);
  const differing = names.filter((name) => simd.digests[name] !== plain.digests[name]);
  assert.deepEqual(differing, []);
});
