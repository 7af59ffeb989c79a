// Every failure rejects with an Error whose message is the library's text,
// the same line the native program prints for the same file, and leaves the
// module usable.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  atrac3Extra, atrac3pWave, chunk, concat, extensibleExtra, fmtBody, loadPackage, referenceStreams, riffWave, runProgram,
} from './support.mjs';

const at3dec = await loadPackage();
const decodesAtrac3Plus = await at3dec.supportsAtrac3Plus();
const block = new Uint8Array(192);

function atrac3(channels, blockAlign, extraBytes, data) {
  return riffWave([
    chunk('fmt ', fmtBody(0x270, channels, 44100, blockAlign, 0, atrac3Extra().subarray(0, extraBytes))),
    chunk('data', data),
  ]);
}

const registeredPcm = Uint8Array.from([1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71]);
const text = new TextEncoder().encode('hello world\n');

// name, input, the message; `atrac3p` marks files a build without ATRAC3+
// refuses at the decoder instead.
const cases = [
  ['empty input', new Uint8Array(0), 'not a RIFF WAVE file'],
  ['text', text, 'not a RIFF WAVE file'],
  ['a RIFF file of another form', concat([new TextEncoder().encode('RIFF'), [4, 0, 0, 0], new TextEncoder().encode('AVI ')]), 'not a RIFF WAVE file'],
  ['no data chunk', riffWave([chunk('fmt ', fmtBody(0x270, 1, 44100, 192, 0, atrac3Extra()))]), 'missing fmt or data'],
  ['a fmt chunk of 14 bytes', riffWave([chunk('fmt ', fmtBody(0x270, 1, 44100, 192).subarray(0, 14)), chunk('data', block)]), 'missing fmt or data'],
  ['three channels', atrac3(3, 192, 16, block), 'unsupported layout'],
  ['blocks of 0 bytes', atrac3(1, 0, 16, block), 'unsupported layout'],
  ['short ATRAC3 settings', atrac3(1, 192, 15, block), 'missing ATRAC3 settings'],
  ['PCM input', riffWave([chunk('fmt ', fmtBody(1, 2, 44100, 4, 16)), chunk('data', block)]), 'not ATRAC3 or ATRAC3+'],
  ['extensible PCM', riffWave([chunk('fmt ', fmtBody(0xfffe, 2, 44100, 4, 16, extensibleExtra(2, registeredPcm))), chunk('data', block)]), 'not ATRAC3 or ATRAC3+'],
  ["a block size the settings don't allow", atrac3(1, 200, 16, block), "couldn't start the decoder"],
  ['data shorter than a block', atrac3(1, 192, 16, new Uint8Array(191)), 'nothing decoded'],
  ['ATRAC3+ blocks that all fail', atrac3pWave(2, 1, new Uint8Array(64).fill(0xe0)), 'nothing decoded', 'atrac3p'],
];
// One-byte stereo ATRAC3+ blocks each yield 8192 bytes: 4 GiB in all. Only a
// WAVE file has that limit; the reader reads such a stream.
const tooLarge = ['output over the 4 GiB of a WAVE file', atrac3pWave(2, 1, new Uint8Array(524288).fill(0x60)), 'output too large for a WAVE file', 'atrac3p'];

// Each entry point, called on a file.
const entryPoints = {
  decodeToWav: (bytes) => at3dec.decodeToWav(bytes),
  decode: (bytes) => at3dec.decode(bytes),
  open: async (bytes) => (await at3dec.open(bytes)).close(),
};

function expectedMessage(message, kind) {
  return kind === 'atrac3p' && !decodesAtrac3Plus ? "couldn't start the decoder" : message;
}

const [sample] = referenceStreams({ corpus: false }).filter((s) => s.name === 'sample');
const sampleOutput = runProgram(sample.bytes).output;

async function assertStillDecodes(after) {
  const output = await at3dec.decodeToWav(sample.bytes);
  assert.equal(Buffer.compare(Buffer.from(output), sampleOutput), 0, `the module decodes again after ${after}`);
}

async function assertRejects(promise, message, name, ErrorType = Error) {
  await assert.rejects(promise, (error) => {
    assert.ok(error instanceof ErrorType, `${name}: ${error}`);
    assert.equal(error.message, message, name);
    assert.ok(Number.isInteger(error.code) && error.code < 0, `${name}: code ${error.code}`);
    return true;
  });
}

test('the program prints each message of the table for its file', () => {
  for (const [name, input, message] of [...cases, tooLarge]) {
    const r = runProgram(input);
    assert.equal(r.status, 1, name);
    assert.equal(r.message, message, name);
    assert.equal(r.output.length, 0, name);
  }
});

test('decodeToWav, decode and open reject each file of the table with the library text, and stay usable', async () => {
  for (const [entry, call] of Object.entries(entryPoints)) {
    for (const [name, input, message, kind] of entry === 'open' ? cases : [...cases, tooLarge]) {
      await assertRejects(call(input), expectedMessage(message, kind), `${entry}: ${name}`);
      await assertStillDecodes(`${entry}: ${name}`);
    }
  }
});

test('decode refuses output too large for a WAVE file with the program\'s code, before decoding; a reader reads it', { skip: !decodesAtrac3Plus && 'this build refuses ATRAC3+' }, async () => {
  await assert.rejects(at3dec.decode(tooLarge[1]), (error) => {
    assert.equal(error.message, tooLarge[2]);
    assert.equal(error.code, at3dec.ErrorCode.OUTPUT_TOO_LARGE);
    return true;
  });
  const reader = await at3dec.open(tooLarge[1]);
  try {
    assert.equal(reader.frames, 524288 * 2048);
    assert.ok(reader.readInt16(5000).every((value) => value === 0));
  } finally {
    reader.close();
  }
  // One block less fits a WAVE file (the program writes it, 4,294,959,148 bytes; too many to decode here).
  const fits = await at3dec.open(atrac3pWave(2, 1, new Uint8Array(524287).fill(0x60)));
  assert.equal(44 + fits.frames * fits.channels * 2, 4294959148);
  fits.close();
});

test('an input larger than WebAssembly memory is "out of memory"', async () => {
  const huge = new Uint8Array(2 ** 31 + 4096);
  huge.set(riffWave([]).subarray(0, 12));
  for (const [entry, call] of Object.entries(entryPoints)) {
    await assertRejects(call(huge), 'out of memory', `${entry}: a 2 GiB input`);
    await assertStillDecodes(`${entry}: running out of memory`);
  }
});

test('what is not bytes is a TypeError with the library text', async () => {
  for (const [entry, call] of Object.entries(entryPoints)) {
    for (const input of ['a string', 42, null, undefined, [1, 2, 3], { length: 4 }]) {
      await assertRejects(call(input), 'invalid argument', `${entry}: ${String(input)}`, TypeError);
    }
  }
  await assertStillDecodes('the argument errors');
});

test('bytes whose ArrayBuffer was detached are a TypeError with the library text and code', async () => {
  for (const [entry, call] of Object.entries(entryPoints)) {
    const made = [
      ['its Uint8Array', (buffer) => new Uint8Array(buffer)],
      ['a view inside it', (buffer) => new Uint8Array(buffer, 12, 100)],
      ['a DataView', (buffer) => new DataView(buffer)],
      ['an Int16Array', (buffer) => new Int16Array(buffer)],
      ['the ArrayBuffer itself', (buffer) => buffer],
    ];
    for (const [name, make] of made) {
      const buffer = Uint8Array.from(sample.bytes).buffer;
      const input = make(buffer);
      structuredClone(buffer, { transfer: [buffer] }); // detaches it
      assert.equal(buffer.byteLength, 0);
      await assertRejects(call(input), 'invalid argument', `${entry}: ${name}`, TypeError);
      assert.equal((await call(input).catch((error) => error)).code, at3dec.ErrorCode.INVALID_ARGUMENT);
    }
  }
  await assertStillDecodes('detached inputs');
});
