// decodeToWav against the native program: the same bytes for every reference
// stream, the same message for every file the program refuses.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { loadPackage, referenceStreams, runProgram } from './support.mjs';

const at3dec = await loadPackage();
const decodesAtrac3Plus = await at3dec.supportsAtrac3Plus();

// What the package must give: the program's bytes or message. The reference
// program carries the ATRAC3+ stand-in tables; a package without them refuses
// ATRAC3+ at the decoder, after the same container checks.
function expectedFor(stream) {
  if (!decodesAtrac3Plus && stream.name.startsWith('atrac3p')) {
    return { status: 1, message: "couldn't start the decoder" };
  }
  return runProgram(stream.bytes);
}

async function outcome(bytes) {
  try {
    return { status: 0, output: await at3dec.decodeToWav(bytes) };
  } catch (error) {
    return { status: 1, message: error.message, error };
  }
}

function samplesOf(wave) {
  const copy = Uint8Array.from(wave.subarray(44));
  return new Int16Array(copy.buffer, 0, copy.length >> 1);
}

// Compares the package's outcome with the program's: the same bytes, or the same message.
function difference(stream, expected, actual) {
  if (expected.status !== actual.status) {
    return `${stream.name}: the program ${expected.status === 0 ? 'decodes it' : `says "${expected.message}"`}, ` +
      `the package ${actual.status === 0 ? 'decodes it' : `says "${actual.message}"`}`;
  }
  if (expected.status !== 0) {
    if (actual.message !== expected.message) return `${stream.name}: "${actual.message}", not "${expected.message}"`;
    if (!(actual.error instanceof Error)) return `${stream.name}: rejected with something that is not an Error`;
    return null;
  }
  const a = actual.output;
  const e = expected.output;
  if (a.length !== e.length) return `${stream.name}: ${a.length} bytes, the program ${e.length}`;
  if (Buffer.compare(Buffer.from(a), e) === 0) return null;
  if (Buffer.compare(Buffer.from(a.subarray(0, 44)), e.subarray(0, 44)) !== 0) return `${stream.name}: another header`;
  const as = samplesOf(a);
  const es = samplesOf(e);
  for (let k = 0; k < as.length; k++) {
    if (as[k] !== es[k]) return `${stream.name}: sample ${k} is ${as[k]}, the program's ${es[k]}`;
  }
  return `${stream.name}: different bytes`;
}

async function compareAll(streams) {
  const problems = [];
  let decoded = 0;
  const messages = new Set();
  for (const stream of streams) {
    const expected = expectedFor(stream);
    const actual = await outcome(stream.bytes);
    const problem = difference(stream, expected, actual);
    if (problem) problems.push(problem);
    if (expected.status === 0) decoded++;
    else messages.add(expected.message);
  }
  return { problems, decoded, messages };
}

const generated = referenceStreams({ corpus: false });
const corpus = decodesAtrac3Plus ? referenceStreams().filter((s) => s.name.startsWith('corpus-')) : [];
const results = {};

test('generated streams decode to the program bytes (ATRAC3, ATRAC3+, damaged, cut, seeds, the sample)', async () => {
  results.generated = await compareAll(generated);
  const { problems, decoded } = results.generated;
  assert.deepEqual(problems, []);
  assert.ok(decoded >= generated.length / 2, `only ${decoded} of ${generated.length} streams decoded`);
});

test('every file of the fuzz corpus gives the program bytes or the program message', { skip: !decodesAtrac3Plus && 'the corpus holds ATRAC3+ files, compared with a build that decodes them' }, async () => {
  results.corpus = await compareAll(corpus);
  const { problems, decoded, messages } = results.corpus;
  assert.deepEqual(problems.slice(0, 20), [], `${problems.length} of ${corpus.length} files differ`);
  assert.ok(decoded > 100 && messages.size >= 3, `the corpus decoded ${decoded} files and failed with ${[...messages]}`);
});

test('the input may be any view of the bytes, and is left as it was', async () => {
  const [stream] = generated.filter((s) => s.name === 'sample');
  const expected = runProgram(stream.bytes).output;
  const padded = new Uint8Array(stream.bytes.length + 16);
  padded.set(stream.bytes, 8);
  const copy = Uint8Array.from(padded);
  const views = {
    'Uint8Array at an offset': padded.subarray(8, 8 + stream.bytes.length),
    ArrayBuffer: stream.bytes.slice().buffer,
    DataView: new DataView(padded.buffer, 8, stream.bytes.length),
    'Node Buffer': Buffer.from(stream.bytes),
    SharedArrayBuffer: (() => {
      const shared = new Uint8Array(new SharedArrayBuffer(stream.bytes.length));
      shared.set(stream.bytes);
      return shared.buffer;
    })(),
  };
  for (const [name, view] of Object.entries(views)) {
    const output = await at3dec.decodeToWav(view);
    assert.equal(Buffer.compare(Buffer.from(output), expected), 0, name);
  }
  assert.deepEqual(padded, copy);
});
