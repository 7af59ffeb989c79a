// The reader and decode() against the native program: the facts of each
// stream, every sample, exact seeking, loops and the stated length, and
// WebAssembly memory given back on close.
import assert from 'node:assert/strict';
import { afterEach, test } from 'node:test';

import {
  chunk, chunksOf, concat, factChunk, firstDifference, isAtrac3Plus, loadPackage, programSamples,
  referenceStreams, riffWave, runProgram, smplChunk, toInt16, withBrokenBlocks, withChunksBeforeData,
} from './support.mjs';

const at3dec = await loadPackage();
const decodesAtrac3Plus = await at3dec.supportsAtrac3Plus();

// The streams this build decodes, with what the program writes for each.
const streams = referenceStreams({ corpus: false })
  .filter((s) => decodesAtrac3Plus || !isAtrac3Plus(s.bytes))
  .map((s) => ({ ...s, expected: runProgram(s.bytes) }))
  .filter((s) => s.expected.status === 0)
  .map((s) => {
    const header = s.expected.output;
    const channels = header.readUInt16LE(22);
    return { ...s, channels, sampleRate: header.readUInt32LE(24), samples: programSamples(header), plus: isAtrac3Plus(s.bytes) };
  });

// Facts stated by the file's 'fmt ' chunk, read here by our own walk.
function fmtFields(bytes) {
  const [, body] = chunksOf(bytes).find(([id]) => id === 'fmt ');
  const view = new DataView(body.buffer, body.byteOffset, body.length);
  return { sampleRate: view.getUint32(4, true), blockAlign: view.getUint16(12, true) };
}

// Readers a test opened, closed after it (Node 20 has no `using` yet).
const opened = [];
function track(reader) {
  opened.push(reader);
  return reader;
}
afterEach(() => {
  for (const reader of opened.splice(0)) reader.close();
});

function interleave(planes) {
  const out = new Int16Array(planes.length * planes[0].length);
  for (let c = 0; c < planes.length; c++) for (let k = 0; k < planes[c].length; k++) out[k * planes.length + c] = toInt16(planes[c][k]);
  return out;
}

test('the reader states each stream as the program decodes it', async () => {
  assert.ok(streams.length >= 10);
  for (const s of streams) {
    const reader = track(await at3dec.open(s.bytes));
    const { sampleRate, blockAlign } = fmtFields(s.bytes);
    const samplesPerBlock = s.plus ? 2048 : 1024;
    assert.equal(reader.format, s.plus ? 'ATRAC3+' : 'ATRAC3', s.name);
    assert.equal(reader.channels, s.channels, s.name);
    assert.equal(reader.sampleRate, s.sampleRate, s.name);
    assert.equal(reader.sampleRate, sampleRate, s.name);
    assert.equal(reader.frames, s.samples.length / s.channels, s.name);
    assert.equal(reader.blockSize, blockAlign, s.name);
    assert.equal(reader.bitrate, Math.round((blockAlign * 8 * sampleRate) / samplesPerBlock), s.name);
    assert.equal(reader.position, 0, s.name);
  }
});

test('the reader counts the blocks and the damaged ones at open: silence in ATRAC3, left out of ATRAC3+', async () => {
  const clean = streams.filter((s) => ['atrac3-stereo-384', 'atrac3-mono-192', 'atrac3p-stereo', 'sample'].includes(s.name));
  assert.equal(clean.length, decodesAtrac3Plus ? 4 : 3);
  const broken = [2, 3, 17];
  for (const s of clean) {
    const { blockAlign } = fmtFields(s.bytes);
    const [, data] = chunksOf(s.bytes).find(([id]) => id === 'data');
    const blocks = Math.floor(data.length / blockAlign);
    const samplesPerBlock = s.plus ? 2048 : 1024;
    const whole = track(await at3dec.open(s.bytes));
    assert.deepEqual([whole.blockCount, whole.damagedBlocks], [blocks, 0], s.name);
    const bytes = withBrokenBlocks(s.bytes, blockAlign, broken);
    const reader = track(await at3dec.open(bytes));
    assert.deepEqual([reader.blockCount, reader.damagedBlocks], [blocks, broken.length], s.name);
    // Known before any decoding, and what decoding then gives: ATRAC3 keeps
    // every block's length, ATRAC3+ drops the damaged ones.
    assert.equal(reader.frames, (s.plus ? blocks - broken.length : blocks) * samplesPerBlock, s.name);
    assert.equal(reader.readInt16(reader.frames + 1).length, runProgram(bytes).output.length / 2 - 22, s.name);
  }
});

test('reading the whole stream gives the program samples, as 16-bit and as floats', async () => {
  for (const s of streams) {
    const reader = track(await at3dec.open(s.bytes));
    // In uneven pieces, past the end.
    const pieces = [];
    for (const size of [1, 1000, 4096, 77777]) pieces.push(reader.readInt16(size));
    pieces.push(reader.readInt16(reader.frames + 10));
    assert.equal(reader.readInt16(100).length, 0, `${s.name}: nothing past the end`);
    const whole = concat(pieces.map((p) => new Uint8Array(p.buffer, p.byteOffset, p.byteLength)));
    const samples = new Int16Array(whole.buffer);
    assert.equal(firstDifference(samples, s.samples), -1, `${s.name}: 16-bit`);

    reader.seek(0);
    const planes = reader.read(reader.frames);
    assert.equal(planes.length, s.channels);
    assert.ok(planes.every((p) => p instanceof Float32Array && p.length === reader.frames));
    assert.equal(firstDifference(interleave(planes), samples), -1, `${s.name}: floats give the 16-bit samples`);
  }
});

test('decode gives every channel as floats whose 16-bit form is the program output', async () => {
  for (const s of streams) {
    const decoded = await at3dec.decode(s.bytes);
    assert.equal(decoded.sampleRate, s.sampleRate, s.name);
    assert.equal(decoded.channels.length, s.channels, s.name);
    assert.equal(decoded.frames, s.samples.length / s.channels, s.name);
    assert.equal(firstDifference(interleave(decoded.channels), s.samples, 0), -1, s.name);
  }
});

test('seeking anywhere reads what a continuous read gives there, and the program wrote', async () => {
  for (const s of streams) {
    const reader = track(await at3dec.open(s.bytes));
    const frames = reader.frames;
    const continuous = reader.readInt16(frames);
    const c = s.channels;
    const targets = [0, 1, 1023, 1024, 1025, 2047, 2048, 4096 + 17, Math.floor(frames / 2), frames - 2049, frames - 1, frames];
    for (const target of [...targets.filter((t) => t >= 0 && t <= frames), ...targets.slice(0, 4).reverse()]) {
      reader.seek(target);
      assert.equal(reader.position, target);
      const got = reader.readInt16(3000);
      const want = continuous.subarray(target * c, Math.min(frames, target + 3000) * c);
      assert.equal(firstDifference(got, want), -1, `${s.name}: at ${target}, as read straight through`);
      const program = s.samples.subarray(target * c, Math.min(frames, target + 3000) * c);
      assert.equal(firstDifference(got, program, 0), -1, `${s.name}: at ${target}, as the program`);
    }
    reader.seek(5);
    assert.throws(() => reader.seek(frames + 1), { name: 'RangeError', message: `frame ${frames + 1} is outside the stream (0 .. ${frames})` });
    assert.equal(reader.position, 5, `${s.name}: a refused seek leaves the position`);
    assert.throws(() => reader.seek(-1), RangeError);
  }
});

test('loops and the stated length come from the file, in any place of the chunk list', async () => {
  const [sample] = streams.filter((s) => s.name === 'sample');
  const loops = [{ start: 0, end: 1023 }, { start: 44100, end: 88199 }, { start: 120000, end: 4000000000 }];
  const before = withChunksBeforeData(sample.bytes, [factChunk(131072, 2112), smplChunk(loops)]);
  const chunks = chunksOf(sample.bytes).map(([id, body]) => chunk(id, body));
  const after = riffWave([...chunks, smplChunk(loops.slice(0, 1)), factChunk(7)]);
  const cases = [
    ['before the data', before, loops, 131072, 2112],
    ['after the data', after, loops.slice(0, 1), 7, null],
    ['none', sample.bytes, [], null, null],
    // A 'smpl' chunk too short for the loops it announces is ignored.
    ['a short smpl chunk', withChunksBeforeData(sample.bytes, [chunk('smpl', smplChunk(loops).subarray(8, 8 + 36 + 24))]), [], null, null],
  ];
  for (const [name, bytes, wantedLoops, stated, offset] of cases) {
    const reader = track(await at3dec.open(bytes));
    assert.deepEqual(reader.loops, wantedLoops, name);
    assert.equal(reader.statedFrames, stated, name);
    assert.equal(reader.startOffset, offset, name);
    assert.equal(reader.frames, sample.samples.length / 2, name);
    assert.equal(firstDifference(reader.readInt16(reader.frames), sample.samples), -1, `${name}: the same samples`);
  }
});

test('close gives the memory back: a large file opened and closed many times never runs out', async () => {
  // 40 MB of stereo ATRAC3, the sample's blocks repeated: 50 unclosed copies would pass 2 GiB.
  const [sample] = streams.filter((s) => s.name === 'sample');
  const [, fmt] = chunksOf(sample.bytes).find(([id]) => id === 'fmt ');
  const [, data] = chunksOf(sample.bytes).find(([id]) => id === 'data');
  const big = riffWave([chunk('fmt ', fmt), chunk('data', concat(Array.from({ length: 800 }, () => data)))]);
  assert.ok(big.length > 40e6);
  for (let k = 0; k < 60; k++) {
    const reader = await at3dec.open(big);
    if (k === 0) assert.equal(reader.frames, (data.length / 384) * 1024 * 800);
    reader.seek(reader.frames - 1024);
    assert.equal(reader.read(2048)[0].length, 1024);
    if (k % 2 === 0) reader.close();
    else reader[Symbol.dispose]();
  }
});

test('a closed reader refuses every call with the library text, and closing twice is harmless', async () => {
  const [sample] = streams.filter((s) => s.name === 'sample');
  const reader = await at3dec.open(sample.bytes);
  reader.close();
  reader.close();
  for (const call of [() => reader.read(10), () => reader.readInt16(10), () => reader.seek(0), () => reader.position]) {
    assert.throws(call, { message: 'invalid argument' });
  }
  assert.equal(typeof reader.frames, 'number', 'the facts stay readable');
});
