// Render options (loops, fade, fade delay, trim, kept loops, float) against
// the at3conv program: decodeToWav gives its file byte for byte for every
// case of the table, decode() its samples, and a reader's loop where at3conv
// writes it. Streams with loops and a 'fact' chunk come from our encoders.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { test } from 'node:test';

import {
  chunksOf, factChunk, loadPackage, nativeBuild, pcmWave, runTool, smplChunk, testSignal, toInt16,
  withChunksBeforeData,
} from './support.mjs';

const at3dec = await loadPackage();
const decodesAtrac3Plus = await at3dec.supportsAtrac3Plus();
const converter = path.join(nativeBuild, 'bin/at3conv');

const INPUT_FRAMES = 3 * 44100;
const ENCODER_DELAY = 1024; // at3enc's start offset
const stereo = pcmWave(2, 44100, testSignal(2, INPUT_FRAMES, 7));
const mono = pcmWave(1, 44100, testSignal(1, 2 * 44100, 8));
const factOnly = runTool('at3enc', ['--fact'], stereo);

// name, coded bytes, and the loop (output frames of a straight, untrimmed
// reader) the file plays, or null.
const streams = [
  { name: 'loop inside', bytes: runTool('at3enc', ['--loop', '20000:60000'], stereo), loop: [21024, 61024] },
  { name: 'loop at the very end', bytes: runTool('at3enc', ['-j', '--loop', `100000:${INPUT_FRAMES - 1}`], stereo),
    loop: [101024, INPUT_FRAMES - 1 + ENCODER_DELAY] },
  { name: 'mono, two loops', bytes: runTool('at3enc', ['-m', '--loop', '3000:9000', '--loop', '40000:50000'], mono),
    loop: [4024, 10024] },
  { name: 'no loop', bytes: factOnly, loop: null },
  { name: 'loop ending before it starts', bytes: withChunksBeforeData(factOnly, [smplChunk([{ start: 90000, end: 5000 }])]),
    loop: null },
  { name: 'loop past the stream', bytes: withChunksBeforeData(factOnly, [smplChunk([{ start: 1000, end: 9000000 }])]),
    loop: null },
  { name: 'loop, no fact chunk', bytes: withChunksBeforeData(runTool('at3enc', ['-m'], mono), [smplChunk([{ start: 500, end: 30000 }])]),
    loop: [500, 30000] },
];
if (decodesAtrac3Plus) {
  streams.push({ name: 'ATRAC3+ loop', bytes: runTool('at3penc', ['--loop', '10000:70000'], stereo), loop: [10000, 70000] });
}

const cases = [
  {},
  { loops: 1 },
  { loops: 2 },
  { loops: 3 },
  { loops: 2, fade: 0 },
  { loops: 1, fade: 0.25, fadeDelay: 0.5 },
  { loops: 2, fadeDelay: 1 },
  { loops: 3, fade: 1.5, trim: true },
  { trim: true },
  { trim: true, keepLoops: true },
  { keepLoops: true },
  { float: true },
  { loops: 2, fade: 0.3, trim: true, keepLoops: true, float: true },
];

function converterArguments(options) {
  const args = [];
  if (options.loops !== undefined) args.push('--loops', String(options.loops));
  if (options.fade !== undefined) args.push('--fade', String(options.fade));
  if (options.fadeDelay !== undefined) args.push('--fade-delay', String(options.fadeDelay));
  if (options.trim) args.push('--trim');
  if (options.keepLoops) args.push('--keep-loops');
  if (options.float) args.push('--float');
  return args;
}

function convert(bytes, options) {
  const args = [...converterArguments(options), '-'];
  const r = spawnSync(converter, args, { input: bytes, maxBuffer: 1 << 30 });
  if (r.error) throw r.error;
  assert.equal(r.status, 0, `at3conv ${args.join(' ')}: ${r.stderr}`);
  return new Uint8Array(r.stdout.buffer, r.stdout.byteOffset, r.stdout.length);
}

function smplLoops(wave) {
  const smpl = chunksOf(wave).find(([id]) => id === 'smpl');
  if (smpl === undefined) return [];
  const view = new DataView(smpl[1].buffer, smpl[1].byteOffset, smpl[1].length);
  return Array.from({ length: view.getUint32(28, true) }, (_, k) => [view.getUint32(36 + 24 * k + 8, true), view.getUint32(36 + 24 * k + 12, true)]);
}

test('decodeToWav gives at3conv\'s file byte for byte for every stream and render case', async () => {
  const problems = [];
  for (const stream of streams) {
    for (const options of cases) {
      const label = `${stream.name}, at3conv ${converterArguments(options).join(' ') || '(no options)'}`;
      const expected = convert(stream.bytes, options);
      const actual = await at3dec.decodeToWav(stream.bytes, options);
      if (actual.length !== expected.length) problems.push(`${label}: ${actual.length} bytes, at3conv ${expected.length}`);
      else if (Buffer.compare(Buffer.from(actual), Buffer.from(expected)) !== 0) problems.push(`${label}: different bytes`);
    }
  }
  assert.deepEqual(problems, []);
});

test('the render cases are not all the same file: loops, fades, trim and float each change the output', async () => {
  const stream = streams[0];
  const sizes = new Set();
  for (const options of cases) sizes.add((await at3dec.decodeToWav(stream.bytes, options)).length);
  assert.ok(sizes.size >= 8, `only ${sizes.size} distinct lengths`);
  const plain = await at3dec.decodeToWav(stream.bytes);
  assert.deepEqual(smplLoops(plain), []);
  assert.deepEqual(smplLoops(await at3dec.decodeToWav(stream.bytes, { keepLoops: true })), [stream.loop]);
});

test('decode() and a rendering reader give at3conv\'s samples, and its loop', async () => {
  for (const stream of streams) {
    for (const options of cases.filter((o) => !o.float)) {
      const label = `${stream.name} ${JSON.stringify(options)}`;
      const expected = convert(stream.bytes, { ...options, keepLoops: true });
      const channels = new DataView(expected.buffer, expected.byteOffset).getUint16(22, true);
      const samples = new Int16Array(Uint8Array.from(chunksOf(expected).find(([id]) => id === 'data')[1]).buffer);
      const { keepLoops, ...render } = options;
      const kept = smplLoops(expected);
      const decoded = await at3dec.decode(stream.bytes, render);
      assert.equal(decoded.frames * channels, samples.length, label);
      for (let k = 0; k < samples.length; k++) {
        const value = toInt16(decoded.channels[k % channels][Math.floor(k / channels)]);
        if (value !== samples[k]) assert.fail(`${label}: sample ${k} is ${value}, at3conv's ${samples[k]}`);
      }
      // Every stream's usable loop lies in its output, trimmed or not; at3conv
      // keeps it (where the render puts it) among the loops it writes.
      assert.equal(decoded.loop === null, stream.loop === null, `${label}: loop ${JSON.stringify(decoded.loop)}`);
      if (decoded.loop !== null) {
        assert.ok(kept.some(([s, e]) => s === decoded.loop.start && e === decoded.loop.end),
          `${label}: loop ${JSON.stringify(decoded.loop)} not in ${JSON.stringify(kept)}`);
      }
      if (Object.keys(render).length === 0) {
        assert.deepEqual(decoded.loop === null ? null : [decoded.loop.start, decoded.loop.end], stream.loop, label);
      }
    }
  }
});

test('a render option out of range, of the wrong type or unknown is refused with the valid values', async () => {
  const bytes = streams[0].bytes;
  const refused = [
    [{ loops: 0 }, RangeError, 'loops must be a whole number from 1 to 1000000, not 0'],
    [{ loops: 1.5 }, RangeError, 'loops must be a whole number from 1 to 1000000, not 1.5'],
    [{ loops: 1000001 }, RangeError, /not 1000001/],
    [{ loops: 2, fade: -1 }, RangeError, 'fade must be seconds from 0 to 86400, not -1'],
    [{ loops: 2, fade: Number.NaN }, RangeError, /fade must be seconds/],
    [{ loops: 2, fadeDelay: Infinity }, RangeError, 'fadeDelay must be seconds from 0 to 86400, not Infinity'],
    [{ fade: 3 }, RangeError, 'fade and fadeDelay need loops'],
    [{ trim: 1 }, TypeError, 'trim must be true or false, not 1'],
    [{ fade_delay: 1 }, TypeError, /^unknown option "fade_delay" \(loops, fade, fadeDelay, trim, keepLoops, float\)$/],
    ['loops', TypeError, 'options must be an object, not string'],
  ];
  for (const [options, ErrorType, message] of refused) {
    for (const call of [() => at3dec.decodeToWav(bytes, options), () => at3dec.decode(bytes, options), () => at3dec.open(bytes, options)]) {
      await assert.rejects(call(), (error) => {
        assert.ok(error instanceof ErrorType, `${JSON.stringify(options)}: ${error}`);
        assert.equal(error.code, at3dec.ErrorCode.INVALID_ARGUMENT);
        if (message instanceof RegExp) assert.match(error.message, message);
        else assert.equal(error.message, message);
        return true;
      });
    }
  }
});

test('a seek outside the stream names the valid range and leaves the position', async () => {
  const reader = await at3dec.open(streams[0].bytes, { loops: 1, fade: 0 });
  try {
    const frames = reader.frames;
    reader.seek(7);
    for (const frame of [-1, frames + 1]) {
      assert.throws(() => reader.seek(frame), { name: 'RangeError', message: `frame ${frame} is outside the stream (0 .. ${frames})`, code: at3dec.ErrorCode.INVALID_ARGUMENT });
    }
    assert.throws(() => reader.seek(2.5), { name: 'TypeError', message: 'frame must be a whole number, not 2.5' });
    assert.throws(() => reader.seek('3'), { name: 'TypeError', message: 'frame must be a whole number, not string' });
    assert.equal(reader.position, 7);
    reader.seek(frames);
    assert.equal(reader.read(10)[0].length, 0);
  } finally {
    reader.close();
  }
});

// An AudioBuffer stand-in with the methods toAudioBuffer uses.
class FakeAudioBuffer {
  constructor(channels, length, sampleRate) {
    this.numberOfChannels = channels;
    this.length = length;
    this.sampleRate = sampleRate;
    this.planes = Array.from({ length: channels }, () => new Float32Array(length));
  }
  copyToChannel(source, channel) {
    this.planes[channel].set(source);
  }
}
const fakeContext = { createBuffer: (channels, length, rate) => new FakeAudioBuffer(channels, length, rate) };

test('toAudioBuffer holds the output and the loop in seconds, from bytes or a reader', async () => {
  for (const stream of streams) {
    const reader = await at3dec.open(stream.bytes);
    try {
      reader.seek(1234);
      const made = await at3dec.toAudioBuffer(fakeContext, reader);
      assert.equal(reader.position, 1234, `${stream.name}: the reader's position is kept`);
      reader.seek(0);
      const planes = reader.read(reader.frames);
      assert.equal(made.buffer.length, reader.frames);
      assert.equal(made.buffer.sampleRate, reader.sampleRate);
      planes.forEach((plane, c) => assert.deepEqual(made.buffer.planes[c], plane, stream.name));
      if (stream.loop === null) {
        assert.equal(made.loop, null);
        assert.equal(made.loopStart, null);
        assert.equal(made.loopEnd, null);
      } else {
        assert.deepEqual(made.loop, { start: stream.loop[0], end: stream.loop[1] });
        assert.equal(made.loopStart, stream.loop[0] / reader.sampleRate);
        assert.equal(made.loopEnd, (stream.loop[1] + 1) / reader.sampleRate);
      }
      const fromBytes = await at3dec.toAudioBuffer(fakeContext, stream.bytes);
      assert.deepEqual(fromBytes.buffer.planes, made.buffer.planes);
      assert.equal(fromBytes.loopEnd, made.loopEnd);
    } finally {
      reader.close();
    }
  }
  const trimmed = await at3dec.toAudioBuffer(fakeContext, streams[1].bytes, { trim: true });
  assert.equal(trimmed.buffer.length, INPUT_FRAMES);
  assert.deepEqual(trimmed.loop, { start: 100000, end: INPUT_FRAMES - 1 });
  assert.equal(trimmed.loopEnd, INPUT_FRAMES / 44100);
  await assert.rejects(at3dec.toAudioBuffer({}, streams[0].bytes), TypeError);
});

test('an error names the format the file states when its container was read', async () => {
  const plus = runTool('at3penc', [], stereo);
  const cut = streams[3].bytes.subarray(0, 40);
  for (const call of [(b) => at3dec.decodeToWav(b), (b) => at3dec.decode(b), (b) => at3dec.open(b), (b) => at3dec.decodeToWav(b, { trim: true })]) {
    if (!decodesAtrac3Plus) {
      await assert.rejects(call(plus), { message: "couldn't start the decoder", format: 'ATRAC3+' });
    }
    await assert.rejects(call(cut), (error) => error.format === undefined); // no container to read
  }
});
