// The JavaScript package's speed against the native program, on the same
// files, in one run: decodeToWav in Node (WebAssembly) and the at3dec program
// (whole process, as a user runs it; its start-up is measured apart), each
// the fastest of several interleaved runs. Also the WebAssembly file's size,
// plain and gzipped.
//
//   node bench/wasm_vs_native.mjs [seconds of audio per stream, default 60]
//
// Uses the builds scripts/test-web.sh makes: the package with the ATRAC3+
// stand-in tables (AT3DEC_JS_DIST, default build/wasm-standin/dist), the
// published package (js/dist) for the size, and the native reference
// (AT3DEC_NATIVE_BUILD, default build/web-native).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import zlib from 'node:zlib';

process.env.AT3DEC_JS_DIST ??= path.join(path.dirname(new URL(import.meta.url).pathname), '../build/wasm-standin/dist');
process.env.AT3DEC_NATIVE_BUILD ??= path.join(path.dirname(new URL(import.meta.url).pathname), '../build/web-native');
const { distDir, loadPackage, pcmWave, program, root, runTool, testSignal } = await import('../js/test/support.mjs');

const seconds = Number(process.argv[2] ?? 60);
const runs = 9;

// The fastest run: on a machine shared with other work, the least disturbed.
function best(values) {
  return Math.min(...values);
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'at3dec-bench-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));
let fileCount = 0;

// The program as a shell runs it: the file on standard input, the output to /dev/null.
function timeProgram(input, environment = {}) {
  input.file ??= path.join(scratch, `${fileCount++}.wav`);
  if (!fs.existsSync(input.file)) fs.writeFileSync(input.file, input);
  const started = performance.now();
  const r = spawnSync('/bin/sh', ['-c', '"$0" < "$1" > /dev/null', program, input.file],
    { env: { ...process.env, ...environment } });
  const elapsed = performance.now() - started;
  if (r.status !== 0) throw new Error(`the program failed: ${r.stderr}`);
  return elapsed;
}

const at3dec = await loadPackage();
if (!(await at3dec.supportsAtrac3Plus())) throw new Error(`${distDir} does not decode ATRAC3+: use a stand-in build`);

const frames = Math.round(seconds * 44100);
const stereo = pcmWave(2, 44100, testSignal(2, frames, 11));
const mono = pcmWave(1, 44100, testSignal(1, frames, 12));
const streams = [
  ['ATRAC3 stereo 384', runTool('at3enc', [], stereo)],
  ['ATRAC3 joint stereo 384', runTool('at3enc', ['-j'], stereo)],
  ['ATRAC3 mono 192', runTool('at3enc', ['-m'], mono)],
  ['ATRAC3+ stereo', runTool('at3penc', [], stereo)],
  ['ATRAC3+ mono', runTool('at3penc', [], mono)],
];
// The program's start-up and exit, on a file of one block.
const tiny = runTool('at3enc', [], pcmWave(2, 44100, testSignal(2, 1024, 13)));

console.log(`${seconds} s of audio per stream, fastest of ${runs} runs; the program's times are whole processes (input from a file, output to /dev/null) less the start-up`);
const startup = best(Array.from({ length: runs }, () => timeProgram(tiny)));
console.log(`program start-up and exit: ${startup.toFixed(1)} ms`);
console.log('stream                      native ms  native plain ms  wasm ms  wasm/native  wasm/native plain');
for (const [name, bytes] of streams) {
  const expected = spawnSync(program, { input: bytes, maxBuffer: 1 << 30 }).stdout;
  const check = await at3dec.decodeToWav(bytes);
  if (check.length !== expected.length) throw new Error(`${name}: the package and the program disagree`);
  const native = [];
  const plain = [];
  const wasm = [];
  for (let run = 0; run < runs; run++) {
    native.push(timeProgram(bytes) - startup);
    plain.push(timeProgram(bytes, { AT3DEC_SIMD: 'plain' }) - startup);
    const started = performance.now();
    await at3dec.decodeToWav(bytes);
    wasm.push(performance.now() - started);
  }
  const [n, p, w] = [best(native), best(plain), best(wasm)];
  console.log(`${name.padEnd(26)} ${n.toFixed(1).padStart(10)} ${p.toFixed(1).padStart(16)} ${w.toFixed(1).padStart(8)}` +
    ` ${(w / n).toFixed(2).padStart(11)}x ${(w / p).toFixed(2).padStart(17)}x`);
}

const published = path.join(root, 'js/dist/at3dec.wasm');
for (const file of [published, path.join(distDir, 'at3dec.wasm')]) {
  if (!fs.existsSync(file)) continue;
  const bytes = fs.readFileSync(file);
  console.log(`${path.relative(root, file)}: ${bytes.length} bytes, ${zlib.gzipSync(bytes, { level: 9 }).length} gzipped`);
}
