// The JavaScript package's speed against the native program, on the same
// files, in one run: decodeToWav in Node, with the plain and the SIMD128
// WebAssembly builds, beside the at3dec program with its SIMD paths and with
// AT3DEC_SIMD=plain. Also the WebAssembly files' sizes, plain and gzipped.
// With AT3DEC_JS_BEFORE_DIST (a stand-in package built from an earlier
// commit) its SIMD module runs beside, and each SIMD module's ratio to the
// native program is shown side by side: before and after a change, in one run.
//
//   node bench/wasm_vs_native.mjs [seconds of audio per stream, default 60]
//       wall time: the fastest of several interleaved runs; the program's
//       times are whole processes (input from a file, output to /dev/null)
//       less its start-up, measured on a file of one block
//   node bench/wasm_vs_native.mjs --instructions [seconds, default 30]
//       instructions counted by callgrind (stable on a busy machine): each
//       decode less the same run on a file of one block of the same codec
//       (which takes off start-up, the codec's tables and, in Node, the
//       compiling of the functions the codec uses: Node compiles the
//       WebAssembly with its optimising compiler only, --no-liftoff)
//
// Uses the builds scripts/test-web.sh makes: the package with the ATRAC3+
// stand-in tables (AT3DEC_JS_DIST, default build/wasm-standin/dist), the
// published package (js/dist) for the sizes, and the native reference
// (AT3DEC_NATIVE_BUILD, default build/web-native).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath, pathToFileURL } from 'node:url';
import zlib from 'node:zlib';

const here = path.dirname(fileURLToPath(import.meta.url));
process.env.AT3DEC_JS_DIST ??= path.join(here, '../build/wasm-standin/dist');
process.env.AT3DEC_NATIVE_BUILD ??= path.join(here, '../build/web-native');
const { distDir, pcmWave, program, root, runTool, testSignal } = await import('../js/test/support.mjs');

const countInstructions = process.argv[2] === '--instructions';
const seconds = Number(process.argv[countInstructions ? 3 : 2] ?? (countInstructions ? 30 : 60));
const runs = 9;

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'at3dec-bench-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));

function fileOf(name, bytes) {
  const file = path.join(scratch, name);
  fs.writeFileSync(file, bytes);
  return file;
}

const frames = Math.round(seconds * 44100);
const stereo = pcmWave(2, 44100, testSignal(2, frames, 11));
const mono = pcmWave(1, 44100, testSignal(1, frames, 12));
const streams = [
  ['ATRAC3 stereo 384', fileOf('a3-stereo.wav', runTool('at3enc', [], stereo))],
  ['ATRAC3 joint stereo 384', fileOf('a3-joint.wav', runTool('at3enc', ['-j'], stereo))],
  ['ATRAC3 mono 192', fileOf('a3-mono.wav', runTool('at3enc', ['-m'], mono))],
  ['ATRAC3+ stereo', fileOf('a3p-stereo.wav', runTool('at3penc', [], stereo))],
  ['ATRAC3+ mono', fileOf('a3p-mono.wav', runTool('at3penc', [], mono))],
];
const tiny = fileOf('tiny.wav', runTool('at3enc', [], pcmWave(2, 44100, testSignal(2, 1024, 13))));
// One block of ATRAC3+ (2048 frames), for the instruction counts of its streams.
const tinyPlus = fileOf('tiny-plus.wav', runTool('at3penc', [], pcmWave(2, 44100, testSignal(2, 2048, 13))));

function row(cells) {
  return cells.map((cell, k) => (k === 0 ? cell.padEnd(24) : cell.padStart(14))).join('');
}
const beforeDir = process.env.AT3DEC_JS_BEFORE_DIST ? path.resolve(process.env.AT3DEC_JS_BEFORE_DIST) : null;
const header = ['stream', 'native', 'native plain', 'wasm plain', 'wasm SIMD', 'SIMD/native', 'SIMD/plain', 'plain/plain'];
if (beforeDir) header.push('SIMD before', 'before/native');
// One table row: the measures in header order, then the earlier SIMD module's.
function results(name, [n, p, wp, ws, wb], digits) {
  const cells = [name, n.toFixed(digits), p.toFixed(digits), wp.toFixed(digits), ws.toFixed(digits),
    `${(ws / n).toFixed(2)}x`, `${(ws / p).toFixed(2)}x`, `${(wp / p).toFixed(2)}x`];
  if (beforeDir) cells.push(wb.toFixed(digits), `${(wb / n).toFixed(2)}x`);
  return row(cells);
}
if (beforeDir) console.log(`before: the SIMD module of ${beforeDir}`);

if (countInstructions) {
  const callgrind = (command, args, environment = {}, input = null) => {
    const stdin = input === null ? 'ignore' : fs.openSync(input, 'r');
    const r = spawnSync('valgrind', ['--tool=callgrind', '--smc-check=all-non-file', '--callgrind-out-file=/dev/null', command, ...args],
      { env: { ...process.env, ...environment }, stdio: [stdin, 'ignore', 'pipe'] });
    if (stdin !== 'ignore') fs.closeSync(stdin);
    const match = String(r.stderr).match(/Collected : (\d+)/);
    if (r.status !== 0 || !match) throw new Error(`callgrind ${command}: ${r.stderr}`);
    return Number(match[1]);
  };
  const decodeScript = (dir, name) => fileOf(name, `
    const at3dec = await import(${JSON.stringify(pathToFileURL(path.join(dir, 'at3dec.js')).href)});
    const fs = await import('node:fs');
    await at3dec.decodeToWav(fs.readFileSync(process.argv[2]));`);
  const after = decodeScript(distDir, 'decode.mjs');
  const before = beforeDir ? decodeScript(beforeDir, 'decode-before.mjs') : null;
  const nativeRun = (file, environment) => callgrind(program, [], environment, file);
  const wasmRun = (script, file, environment) => callgrind(process.execPath, ['--no-liftoff', script, file], environment);
  const measures = [
    (file) => nativeRun(file, {}),
    (file) => nativeRun(file, { AT3DEC_SIMD: 'plain' }),
    (file) => wasmRun(after, file, { AT3DEC_SIMD: 'plain' }),
    (file) => wasmRun(after, file, { AT3DEC_SIMD: '' }),
  ];
  if (before) measures.push((file) => wasmRun(before, file, { AT3DEC_SIMD: '' }));
  const bases = new Map([tiny, tinyPlus].map((file) => [file, measures.map((measure) => measure(file))]));
  console.log(`${seconds} s of audio per stream; millions of instructions (callgrind), each less a run on one block of its codec`);
  console.log(row(header));
  for (const [name, file] of streams) {
    const base = bases.get(name.startsWith('ATRAC3+') ? tinyPlus : tiny);
    console.log(results(name, measures.map((measure, k) => (measure(file) - base[k]) / 1e6), 1));
  }
} else {
  // The two builds in one process: the package's loader reads AT3DEC_SIMD when it loads.
  const url = pathToFileURL(path.join(distDir, 'at3dec.js')).href;
  const simdPackage = await import(`${url}?simd`);
  if (!(await simdPackage.usesSimd())) throw new Error('this Node has no WebAssembly SIMD');
  const beforePackage = beforeDir ? await import(`${pathToFileURL(path.join(beforeDir, 'at3dec.js')).href}?before`) : null;
  if (beforePackage && !(await beforePackage.usesSimd())) throw new Error(`${beforeDir}: its SIMD build did not load`);
  process.env.AT3DEC_SIMD = 'plain';
  const plainPackage = await import(`${url}?plain`);
  if (await plainPackage.usesSimd()) throw new Error('the plain build did not load');
  delete process.env.AT3DEC_SIMD;
  if (!(await simdPackage.supportsAtrac3Plus())) throw new Error(`${distDir} does not decode ATRAC3+: use a stand-in build`);

  const timeProgram = (file, environment = {}) => {
    const started = performance.now();
    const r = spawnSync('/bin/sh', ['-c', '"$0" < "$1" > /dev/null', program, file], { env: { ...process.env, ...environment } });
    if (r.status !== 0) throw new Error(`the program failed: ${r.stderr}`);
    return performance.now() - started;
  };
  const timePackage = async (at3dec, bytes) => {
    const started = performance.now();
    await at3dec.decodeToWav(bytes);
    return performance.now() - started;
  };
  // The fastest run: on a machine shared with other work, the least disturbed.
  const best = (values) => Math.min(...values);

  console.log(`${seconds} s of audio per stream; milliseconds, the fastest of ${runs} interleaved runs`);
  const startup = best(Array.from({ length: runs }, () => timeProgram(tiny)));
  console.log(`program start-up and exit (taken off its times): ${startup.toFixed(1)} ms`);
  console.log(row(header));
  for (const [name, file] of streams) {
    const bytes = fs.readFileSync(file);
    const times = [[], [], [], [], []];
    await timePackage(simdPackage, bytes); // compiles the hot paths
    await timePackage(plainPackage, bytes);
    if (beforePackage) await timePackage(beforePackage, bytes);
    for (let run = 0; run < runs; run++) {
      times[0].push(timeProgram(file) - startup);
      times[1].push(timeProgram(file, { AT3DEC_SIMD: 'plain' }) - startup);
      times[2].push(await timePackage(plainPackage, bytes));
      times[3].push(await timePackage(simdPackage, bytes));
      if (beforePackage) times[4].push(await timePackage(beforePackage, bytes));
    }
    console.log(results(name, times.map((t) => (t.length ? best(t) : NaN)), 1));
  }
}

for (const dir of [path.join(root, 'js/dist'), distDir, ...(beforeDir ? [beforeDir] : [])]) {
  for (const name of ['at3dec.wasm', 'at3dec.simd.wasm']) {
    const file = path.join(dir, name);
    if (!fs.existsSync(file)) continue;
    const bytes = fs.readFileSync(file);
    console.log(`${path.relative(root, file)}: ${bytes.length} bytes, ${zlib.gzipSync(bytes, { level: 9 }).length} gzipped`);
  }
}
