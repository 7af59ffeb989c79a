// What the package's tests share: where the package and the native program
// are, our own RIFF writer, and the reference streams, written by the
// project's own encoders from signals generated here.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

// The package under test (AT3DEC_JS_DIST, else js/dist) and the native build
// whose program and tools are the reference (AT3DEC_NATIVE_BUILD, else
// build/test: a build with the tests and the ATRAC3+ stand-in tables).
export const distDir = path.resolve(process.env.AT3DEC_JS_DIST ?? path.join(root, 'js/dist'));
export const nativeBuild = path.resolve(process.env.AT3DEC_NATIVE_BUILD ?? path.join(root, 'build/test'));
export const program = path.join(nativeBuild, 'bin/at3dec');

export async function loadPackage(dir = distDir) {
  return import(pathToFileURL(path.join(dir, 'at3dec.js')).href);
}

/** The native program on `input`: its status, output bytes and message (without the line feed). */
export function runProgram(input) {
  const r = spawnSync(program, { input, maxBuffer: 1 << 30 });
  if (r.error) throw r.error;
  return { status: r.status, output: r.stdout, message: r.stderr.toString().replace(/\n$/, '') };
}

export function runTool(name, args, input) {
  const r = spawnSync(path.join(nativeBuild, 'bin', name), args, { input, maxBuffer: 1 << 30 });
  if (r.error) throw r.error;
  if (r.status !== 0) throw new Error(`${name} ${args.join(' ')}: ${r.stderr}`);
  return new Uint8Array(r.stdout.buffer, r.stdout.byteOffset, r.stdout.length);
}

// ------------------------------------------------------------------ RIFF writer

function le16(value) {
  return [value & 0xff, (value >>> 8) & 0xff];
}
function le32(value) {
  return [value & 0xff, (value >>> 8) & 0xff, (value >>> 16) & 0xff, (value >>> 24) & 0xff];
}
function ascii(text) {
  return [...text].map((c) => c.charCodeAt(0));
}

export function concat(parts) {
  const arrays = parts.map((p) => (p instanceof Uint8Array ? p : Uint8Array.from(p)));
  const out = new Uint8Array(arrays.reduce((n, a) => n + a.length, 0));
  let at = 0;
  for (const a of arrays) {
    out.set(a, at);
    at += a.length;
  }
  return out;
}

/** A chunk: id, declared size (the body's unless given), body, and a pad byte after an odd body. */
export function chunk(id, body, declaredSize = body.length) {
  return concat([ascii(id), le32(declaredSize), body, body.length % 2 ? [0] : []]);
}

/** A RIFF WAVE file of the given chunks. */
export function riffWave(chunks) {
  const body = concat([ascii('WAVE'), ...chunks]);
  return concat([ascii('RIFF'), le32(body.length), body]);
}

/** A 'fmt ' body: tag, channels, rate, byte rate, block align, bits per sample, then `extra`. */
export function fmtBody(tag, channels, rate, blockAlign, bits = 0, extra = []) {
  return concat([le16(tag), le16(channels), le32(rate), le32(rate * blockAlign), le16(blockAlign), le16(bits), extra]);
}

/** The ATRAC3 extra-size field (14) and codec bytes: joint stereo flag and frame factor. */
export function atrac3Extra(jointStereo = false, frameFactor = 1) {
  const j = jointStereo ? 1 : 0;
  return concat([le16(14), le16(1), le32(0), le16(j), le16(j), le16(frameFactor), le16(0)]);
}

/** An extensible extension: size (22), a 16-bit field, channel mask, and a sub-format GUID. */
export function extensibleExtra(channels, guid) {
  return concat([le16(22), le16(0), le32(channels === 1 ? 4 : 3), guid]);
}

/** An ATRAC3+ file of the given blocks (a sub-format GUID not of the registered form). */
export function atrac3pWave(channels, blockAlign, data) {
  const guid = Uint8Array.from({ length: 16 }, (_, k) => k);
  return riffWave([
    chunk('fmt ', fmtBody(0xfffe, channels, 44100, blockAlign, 0, extensibleExtra(channels, guid))),
    chunk('data', data),
  ]);
}

/** A 16-bit PCM WAVE file of interleaved samples. */
export function pcmWave(channels, rate, samples) {
  const data = new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);
  return riffWave([chunk('fmt ', fmtBody(1, channels, rate, 2 * channels, 16)), chunk('data', data)]);
}

/** The file's chunks in order, as [id, body] (bodies cut to the file). */
export function chunksOf(file) {
  const out = [];
  let at = 12;
  while (at + 8 <= file.length) {
    const id = String.fromCharCode(...file.subarray(at, at + 4));
    const size = new DataView(file.buffer, file.byteOffset + at + 4, 4).getUint32(0, true);
    out.push([id, file.subarray(at + 8, Math.min(at + 8 + size, file.length))]);
    at += 8 + size + (size % 2);
  }
  return out;
}

/** The file with chunks added before its 'data' chunk. */
export function withChunksBeforeData(file, added) {
  const chunks = chunksOf(file);
  const data = chunks.findIndex(([id]) => id === 'data');
  const all = [...chunks.slice(0, data).map(([id, body]) => chunk(id, body)), ...added,
    ...chunks.slice(data).map(([id, body]) => chunk(id, body))];
  return riffWave(all);
}

/** A 'smpl' chunk stating the given loops ({start, end}, inclusive). */
export function smplChunk(loops) {
  const header = concat([le32(0), le32(0), le32(22676), le32(60), le32(0), le32(0), le32(0), le32(loops.length), le32(0)]);
  const entries = loops.map((loop, k) => concat([le32(k), le32(0), le32(loop.start), le32(loop.end), le32(0), le32(0)]));
  return chunk('smpl', concat([header, ...entries]));
}

/** A 'fact' chunk stating a length in frames, and a start offset when one is given. */
export function factChunk(frames, startOffset = null) {
  const body = startOffset === null ? le32(frames) : [...le32(frames), ...le32(startOffset)];
  return chunk('fact', Uint8Array.from(body));
}

// -------------------------------------------------------------- reference streams

// A deterministic signal: tones that glide, noise bursts, a silent stretch and
// sharp attacks (which the encoders answer with gain changes).
export function testSignal(channels, frames, seed) {
  let state = seed >>> 0;
  const random = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const samples = new Int16Array(frames * channels);
  for (let c = 0; c < channels; c++) {
    let phase = 0;
    for (let n = 0; n < frames; n++) {
      const t = n / 44100;
      const frequency = 220 * (c + 1) * (1 + t);
      phase += (2 * Math.PI * frequency) / 44100;
      let value = 0.4 * Math.sin(phase) + 0.1 * Math.sin(7.3 * phase);
      const segment = Math.floor(n / 11025);
      if (segment % 4 === 1) value += 0.3 * (random() * 2 - 1);
      if (segment % 4 === 2 && n % 11025 > 5000) value = 0;
      if (segment % 4 === 3 && n % 11025 < 400) value += 0.9 * (random() < 0.5 ? -1 : 1) * Math.exp(-(n % 11025) / 80);
      samples[n * channels + c] = Math.max(-32768, Math.min(32767, Math.round(value * 30000)));
    }
  }
  return samples;
}

// Flips bits in some blocks of a coded file's 'data' chunk (every `every`-th
// block, from the second), so some blocks fail or decode differently.
export function damaged(file, blockAlign, every = 3) {
  const out = Uint8Array.from(file);
  const chunks = chunksOf(out);
  const dataAt = out.length - chunks.find(([id]) => id === 'data')[1].length;
  for (let block = 1; dataAt + (block + 1) * blockAlign <= out.length; block += every) {
    for (let k = 0; k < blockAlign; k += 7) out[dataAt + block * blockAlign + k] ^= 0x5a;
  }
  return out;
}

// The given blocks of a coded file's 'data' chunk filled with 0xFF: a block
// no decoder accepts (no ATRAC3 sound unit starts so, nor an ATRAC3+ frame),
// so exactly those blocks are damaged.
export function withBrokenBlocks(file, blockAlign, blocks) {
  const out = Uint8Array.from(file);
  const dataAt = out.length - chunksOf(out).find(([id]) => id === 'data')[1].length;
  for (const block of blocks) out.fill(0xff, dataAt + block * blockAlign, dataAt + (block + 1) * blockAlign);
  return out;
}

let cached = null;

/**
 * The reference streams, { name, bytes }: ATRAC3 from our encoder in its
 * modes, the ATRAC3 writer's seed streams, ATRAC3+ from our encoder, damaged
 * and cut copies, the shipped sample, and the fuzz corpus (valid, damaged and
 * refused files).
 */
export function referenceStreams({ corpus = true } = {}) {
  if (cached === null) {
    const streams = [];
    const stereo = pcmWave(2, 44100, testSignal(2, 3 * 44100, 1));
    const mono = pcmWave(1, 44100, testSignal(1, 2 * 44100, 2));
    const atrac3 = [
      ['atrac3-stereo-384', [], stereo, 384],
      ['atrac3-joint-stereo-384', ['-j'], stereo, 384],
      ['atrac3-stereo-304', ['-b', '304'], stereo, 304],
      ['atrac3-joint-stereo-192-fixed', ['-j', '-b', '192', '--fixed-length'], stereo, 192],
      ['atrac3-mono-192', ['-m'], stereo, 192],
      ['atrac3-mono-152-prefix', ['-b', '152', '--prefix-codes'], mono, 152],
    ];
    for (const [name, args, pcm, blockAlign] of atrac3) {
      const coded = runTool('at3enc', args, pcm);
      streams.push({ name, bytes: coded });
      streams.push({ name: `${name}-damaged`, bytes: damaged(coded, blockAlign) });
    }
    const atrac3p = [
      ['atrac3p-stereo', [], stereo],
      ['atrac3p-mono', [], mono],
      ['atrac3p-stereo-1000', ['1000'], stereo],
    ];
    for (const [name, args, pcm] of atrac3p) {
      const coded = runTool('at3penc', args, pcm);
      const blockAlign = new DataView(coded.buffer, coded.byteOffset).getUint16(32, true);
      streams.push({ name, bytes: coded });
      streams.push({ name: `${name}-damaged`, bytes: damaged(coded, blockAlign, 4) });
      streams.push({ name: `${name}-cut`, bytes: coded.subarray(0, coded.length - Math.floor(blockAlign * 2.5)) });
    }
    const seeds = fs.mkdtempSync(path.join(os.tmpdir(), 'at3dec-js-seeds-'));
    try {
      runTool('at3seeds', [seeds]);
      for (const name of fs.readdirSync(seeds).sort()) {
        streams.push({ name: `seed-${name}`, bytes: new Uint8Array(fs.readFileSync(path.join(seeds, name))) });
      }
    } finally {
      fs.rmSync(seeds, { recursive: true, force: true });
    }
    streams.push({ name: 'sample', bytes: new Uint8Array(fs.readFileSync(path.join(root, 'samples/two_tone_stereo.at3.wav'))) });
    cached = streams;
  }
  if (!corpus) return cached;
  const dir = path.join(root, 'fuzz/corpus/decode_fuzz');
  const files = fs.readdirSync(dir).sort();
  return [...cached, ...files.map((name) => ({ name: `corpus-${name}`, bytes: new Uint8Array(fs.readFileSync(path.join(dir, name))) }))];
}

// ------------------------------------------------------------- comparing output

/** Whether the file's first 'fmt ' chunk states ATRAC3+ (tag 0xFFFE). */
export function isAtrac3Plus(bytes) {
  const fmt = chunksOf(bytes).find(([id]) => id === 'fmt ');
  return fmt !== undefined && fmt[1].length >= 2 && (fmt[1][0] | (fmt[1][1] << 8)) === 0xfffe;
}

/** The interleaved 16-bit samples of a PCM WAVE file the program wrote (44-byte header). */
export function programSamples(wave) {
  const copy = Uint8Array.from(wave.subarray(44));
  return new Int16Array(copy.buffer, 0, copy.length >> 1);
}

/** The first sample where `actual` and `expected` differ by more than `tolerance`, or -1 (lengths must match). */
export function firstDifference(actual, expected, tolerance = 0) {
  if (actual.length !== expected.length) return Math.min(actual.length, expected.length);
  for (let k = 0; k < actual.length; k++) if (Math.abs(actual[k] - expected[k]) > tolerance) return k;
  return -1;
}

/** The program's 16-bit form of a float sample: scaled by 32767 in single precision, truncated, limited to +-32767. */
export function toInt16(value) {
  return Math.max(-32767, Math.min(32767, Math.trunc(Math.fround(value * 32767))));
}
