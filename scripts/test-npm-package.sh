#!/usr/bin/env bash
# The npm package as a consumer gets it: `npm pack` of js/ (built by
# scripts/build-wasm.sh), installed from the tarball into an empty folder, and
# used from Node there by its name: the program's bytes for the sample, the
# reader, the library's errors, both WebAssembly builds (SIMD and plain).
#
# Usage: test-npm-package.sh <the program, for the expected bytes>
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
program=$(realpath "$1")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

tarball=$(cd "$root/js" && npm pack --silent --ignore-scripts --pack-destination "$tmp" | tail -n 1)
consumer="$tmp/consumer"
mkdir "$consumer"
cd "$consumer"
echo '{ "name": "consumer", "private": true, "type": "module" }' > package.json
npm install --offline --no-audit --no-fund --loglevel=error "$tmp/$tarball"

sample="$root/samples/two_tone_stereo.at3.wav"
"$program" < "$sample" > "$tmp/expected.wav"
version=$(sed -n 's/^#define AT3DEC_VERSION_\(MAJOR\|MINOR\|PATCH\) \+\([0-9]\+\).*/\2/p' \
  "$root/include/at3dec/at3dec.h" | paste -sd.)

cat > use.mjs <<'EOF_NODE'
import assert from 'node:assert/strict';
import { readFileSync, realpathSync } from 'node:fs';
import { createRequire } from 'node:module';
import * as at3dec from 'at3dec';

const [input, expectedFile, version] = process.argv.slice(2);
const require = createRequire(import.meta.url);
// The installed copy, found by name from this folder, with its builds beside it.
const installed = realpathSync('node_modules/at3dec');
for (const file of ['at3dec', 'at3dec/at3dec.wasm', 'at3dec/at3dec.simd.wasm']) {
  assert.ok(require.resolve(file).startsWith(installed + '/'), file);
}
assert.equal(await at3dec.version(), version);
assert.equal(await at3dec.usesSimd(), process.env.AT3DEC_SIMD !== 'plain');

const bytes = readFileSync(input);
const expected = readFileSync(expectedFile);
const wav = await at3dec.decodeToWav(bytes);
assert.equal(Buffer.compare(Buffer.from(wav), expected), 0, 'decodeToWav differs from the program');

const channels = expected.readUInt16LE(22);
const frames = (expected.length - 44) / (2 * channels);
const audio = await at3dec.decode(bytes);
assert.equal(audio.frames, frames);
assert.equal(audio.channels.length, channels);
const reader = await at3dec.open(bytes);
try {
  assert.equal(reader.frames, frames);
  const at = Math.floor(frames / 3);
  reader.seek(at);
  const got = reader.readInt16(1000);
  const want = new Int16Array(expected.buffer.slice(expected.byteOffset + 44 + at * 2 * channels,
                                                    expected.byteOffset + 44 + (at + 1000) * 2 * channels));
  assert.deepEqual(got, want);
} finally {
  reader.close();
}
await assert.rejects(at3dec.decodeToWav(new Uint8Array(12)), { message: 'not a RIFF WAVE file' });
console.log(`package: npm tarball installed in an empty folder, used by name: the program's bytes for the sample (${await at3dec.usesSimd() ? 'SIMD' : 'plain'} build)`);
EOF_NODE
node use.mjs "$sample" "$tmp/expected.wav" "$version"
AT3DEC_SIMD=plain node use.mjs "$sample" "$tmp/expected.wav" "$version"
