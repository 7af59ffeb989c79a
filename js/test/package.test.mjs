// The npm package as published: its version is the library's, its files are
// built, and the typings declare exactly what the module exports.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { test } from 'node:test';

import { distDir, loadPackage, root } from './support.mjs';

const manifest = JSON.parse(fs.readFileSync(path.join(root, 'js/package.json'), 'utf8'));

test('the package version is the library version, from the header and from the module', async () => {
  const header = fs.readFileSync(path.join(root, 'include/at3dec/at3dec.h'), 'utf8');
  const part = (name) => header.match(new RegExp(`#define AT3DEC_VERSION_${name} +(\\d+)`))[1];
  const stated = `${part('MAJOR')}.${part('MINOR')}.${part('PATCH')}`;
  assert.equal(manifest.name, 'at3dec');
  assert.equal(manifest.version, stated);
  assert.equal(await (await loadPackage()).version(), stated);
});

test('every file the manifest ships is built, and the typings declare each export', async () => {
  for (const file of manifest.files) {
    const at = file.startsWith('dist/') ? path.join(distDir, path.basename(file)) : path.join(root, 'js', file);
    assert.ok(fs.existsSync(at), file);
  }
  const typings = fs.readFileSync(path.join(distDir, 'at3dec.d.ts'), 'utf8');
  const declared = [...typings.matchAll(/^export (?:declare )?(?:function|class|const) (\w+)/gm)].map((m) => m[1]).sort();
  const exported = Object.keys(await loadPackage()).sort();
  assert.deepEqual(exported, declared);
});

test('npm would publish the module, both builds, the typings and the README, and nothing else', { skip: distDir !== path.join(root, 'js/dist') && 'another build than js/dist is under test' }, () => {
  const r = spawnSync('npm', ['pack', '--dry-run', '--json', '--ignore-scripts'], { cwd: path.join(root, 'js'), encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  const [packed] = JSON.parse(r.stdout);
  assert.equal(packed.name, 'at3dec');
  assert.deepEqual(packed.files.map((f) => f.path).sort(),
    ['README.md', 'dist/at3dec.d.ts', 'dist/at3dec.js', 'dist/at3dec.simd.wasm', 'dist/at3dec.wasm', 'package.json']);
});

test('the error codes and format tags are the header\'s', async () => {
  const header = fs.readFileSync(path.join(root, 'include/at3dec/at3dec.h'), 'utf8');
  const defined = (pattern) => Object.fromEntries([...header.matchAll(pattern)].map((m) => [m[1], Number(m[2])]));
  const errors = defined(/^#define AT3DEC_ERR_(\w+) \((-\d+)\)/gm);
  const formats = defined(/^#define AT3DEC_FORMAT_(\w+) (0x[0-9A-Fa-f]+)\b/gm);
  assert.ok(Object.keys(errors).length >= 13 && Object.keys(formats).length >= 2);
  const { ErrorCode, Format } = await loadPackage();
  assert.deepEqual({ ...ErrorCode }, errors);
  assert.deepEqual({ ...Format }, formats);
  assert.ok(Object.isFrozen(ErrorCode) && Object.isFrozen(Format));
});
