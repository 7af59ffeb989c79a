// decodeToWav against the native program: the same bytes for every reference
// stream, the same message for every file the program refuses.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { chunksOf, loadPackage, referenceStreams, runProgram } from './support.mjs';

const at3dec = await loadPackage();
const decodesAtrac3Plus = await at3dec.supportsAtrac3Plus();

function isAtrac3Plus(stream) {
  const fmt = chunksOf(stream.bytes).find(([id]) => id === 'fmt ');
  return fmt !== undefined && fmt[1].length >= 2 && (fmt[1][0] | (fmt[1][1] << 8)) === 0xfffe;
}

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

// Compares the package's outcome with the program's. `tolerance` is how far
// one 16-bit sample may be off (the header and the length never may).
function difference(stream, expected, actual, tolerance = 0) {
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
    if (Math.abs(as[k] - es[k]) > tolerance) return `${stream.name}: sample ${k} is ${as[k]}, the program's ${es[k]}`;
  }
  return tolerance > 0 ? null : `${stream.name}: samples within ${tolerance} but not equal`;
}

// On machines whose C library's single-precision sine is not correctly rounded
// (glibc's is one unit in the last place off for three entries of an ATRAC3+
// window table), the native program's ATRAC3+ output differs from the
// correctly rounded WebAssembly build by one in a few samples. Until the
// window table is made independent of the C library, ATRAC3+ is compared to
// within one, and the exact comparison is reported as a known failure.
const ATRAC3P_TOLERANCE = 1;

async function compareAll(streams) {
  const problems = [];
  const inexact = [];
  let decoded = 0;
  const messages = new Set();
  for (const stream of streams) {
    const expected = expectedFor(stream);
    const actual = await outcome(stream.bytes);
    const tolerance = isAtrac3Plus(stream) ? ATRAC3P_TOLERANCE : 0;
    const problem = difference(stream, expected, actual, tolerance);
    if (problem) problems.push(problem);
    else if (tolerance > 0 && difference(stream, expected, actual) !== null) inexact.push(stream.name);
    if (expected.status === 0) decoded++;
    else messages.add(expected.message);
  }
  return { problems, inexact, decoded, messages };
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

test('ATRAC3+ output is the program bytes exactly', { todo: 'the native build takes an ATRAC3+ window from the C library sine, which glibc rounds one unit off in three entries' }, () => {
  const inexact = [...(results.generated?.inexact ?? []), ...(results.corpus?.inexact ?? [])];
  assert.deepEqual(inexact, []);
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
