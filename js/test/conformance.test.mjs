// Both WebAssembly builds (plain and SIMD128) against the frozen table of the
// program's output, tests/conformance/digests.txt: decodeToWav gives the bytes
// whose digests the table holds, and refuses what the table says is refused,
// with the same message. A package without the ATRAC3+ stand-in tables is held
// to the ATRAC3 rows and must refuse every ATRAC3+ stream.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, test } from 'node:test';

import { isAtrac3Plus, root } from './support.mjs';

const script = path.join(path.dirname(fileURLToPath(import.meta.url)), 'conformance_digests.mjs');
const updateCommand = 'scripts/update-digests.sh';

// The streams, made by the one script that defines them for every check.
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'at3dec-js-conformance-'));
after(() => fs.rmSync(folder, { recursive: true, force: true }));
const made = spawnSync(process.env.PYTHON ?? 'python3', [path.join(root, 'tests/conformance/make_streams.py'), folder]);
assert.equal(made.status, 0, `make_streams.py: ${made.stderr}`);

// name -> "<sha256>" or "refused  <message>"
function readTable() {
  const table = {};
  for (const line of fs.readFileSync(path.join(root, 'tests/conformance/digests.txt'), 'utf8').split('\n')) {
    if (line.trim() === '' || line.startsWith('#')) continue;
    const [first, ...rest] = line.split('  ');
    if (first === 'refused') table[rest[0]] = `refused  ${rest.slice(1).join('  ')}`;
    else table[rest.join('  ')] = first;
  }
  return table;
}

function run(environment) {
  const r = spawnSync(process.execPath, [script, folder], { env: { ...process.env, ...environment }, maxBuffer: 1 << 26 });
  assert.equal(r.status, 0, String(r.stderr));
  return JSON.parse(r.stdout);
}

const table = readTable();

for (const [build, environment, simd] of [['plain', { AT3DEC_SIMD: 'plain' }, false], ['SIMD', { AT3DEC_SIMD: '' }, true]]) {
  test(`the ${build} build gives the bytes of the frozen digest table`, () => {
    const got = run(environment);
    assert.equal(got.simd, simd, `the ${build} build ran`);
    const names = fs.readdirSync(folder).sort();
    assert.deepEqual(Object.keys(table).sort(), names, 'the table has a row for every stream and no other');
    const differing = [];
    for (const name of names) {
      const plus = isAtrac3Plus(new Uint8Array(fs.readFileSync(path.join(folder, name))));
      if (plus && !got.atrac3Plus) {
        if (!got.entries[name].startsWith('refused  ')) differing.push(`${name}: decoded without the ATRAC3+ tables`);
      } else if (got.entries[name] !== table[name]) {
        differing.push(`${name}: ${got.entries[name]}, the table ${table[name]}`);
      }
    }
    assert.deepEqual(differing, [], `the output differs from tests/conformance/digests.txt; if (and only if) ` +
      `the change is intended, regenerate the table with ${updateCommand} and say why in the commit`);
  });
}
