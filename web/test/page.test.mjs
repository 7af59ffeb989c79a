// The page in a real browser: Debian's Chromium, headless, driven over the
// DevTools protocol. Serves build/web/ on 127.0.0.1, uploads several files
// through the file input, and compares what the page offers with the native
// program: each WAV link's bytes, each error row's message, and the ZIP of all.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import puppeteer from 'puppeteer-core';

import {
  atrac3pWave, chunk, fmtBody, nativeBuild, pcmWave, referenceStreams, root, runProgram, smplChunk, testSignal, withChunksBeforeData,
  riffWave, withBrokenBlocks,
} from '../../js/test/support.mjs';

const webDir = path.resolve(process.env.AT3DEC_WEB_DIR ?? path.join(root, 'build/web'));
// The package built with the ATRAC3+ stand-in tables: the page is also served
// under /standin/ with its module, for the files only ATRAC3+ makes.
const standinDist = path.resolve(process.env.AT3DEC_WEB_STANDIN_DIST ?? path.join(root, 'build/wasm-standin/dist'));
const hasStandin = fs.existsSync(path.join(standinDist, 'at3dec.js'));
const outputDir = path.resolve(process.env.AT3DEC_WEB_TEST_OUTPUT ?? path.join(root, 'build/web-test'));
const chromium = process.env.CHROMIUM ?? '/usr/bin/chromium';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.svg': 'image/svg+xml',
};

function serve(dir) {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    let base = dir;
    let name = decodeURIComponent(url.pathname);
    if (name.startsWith('/standin/')) {
      name = name.slice('/standin'.length);
      if (/^\/at3dec(\.simd)?\.(js|wasm)$/.test(name)) base = standinDist;
    }
    const file = path.join(base, path.normalize(name).replace(/^(\.\.[/\\])+/, ''));
    const target = file.endsWith(path.sep) ? path.join(file, 'index.html') : file;
    fs.readFile(target, (error, body) => {
      if (error) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, { 'content-type': types[path.extname(target)] ?? 'application/octet-stream' }).end(body);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The files the user picks: valid ATRAC3 (one with loop points), damaged
// ATRAC3 (bits flipped here and there, and three blocks broken whole),
// ATRAC3+ (which the published build refuses), PCM and plain text.
function uploads() {
  const streams = Object.fromEntries(referenceStreams({ corpus: false }).map((s) => [s.name, s.bytes]));
  const loops = [{ start: 4096, end: 65535 }, { start: 70000, end: 90111 }];
  return [
    { name: 'two_tone_stereo.at3', bytes: streams.sample },
    { name: 'joint stereo.at3.wav', bytes: streams['atrac3-joint-stereo-384'] },
    { name: 'looped mono.at3', bytes: withChunksBeforeData(streams['atrac3-mono-192'], [smplChunk(loops)]), loops },
    { name: 'damaged.at3', bytes: streams['atrac3-stereo-384-damaged'] },
    { name: 'three broken blocks.at3', bytes: withBrokenBlocks(streams['atrac3-stereo-384'], 384, [4, 5, 30]), damage: '3 damaged blocks, played as silence' },
    { name: 'plus.at3', bytes: streams['atrac3p-stereo'], refusedHere: 'ATRAC3+ is not supported by this build' },
    { name: 'tones.wav', bytes: pcmWave(2, 44100, testSignal(2, 4410, 3)) },
    { name: 'notes.txt', bytes: new TextEncoder().encode('not audio at all\n') },
  ];
}

let server;
let browser;
let page;
let workDir;
const requests = [];
const pageErrors = [];

before(async () => {
  fs.mkdirSync(outputDir, { recursive: true });
  workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'at3dec-page-'));
  server = await serve(webDir);
  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    userDataDir: path.join(workDir, 'profile'),
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
  page = await browser.newPage();
  await page.setViewport({ width: 900, height: 1400 });
  page.on('request', (request) => requests.push(request.url()));
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  page.on('console', (message) => {
    if (message.type() === 'error') pageErrors.push(message.text());
  });
});

after(async () => {
  await browser?.close();
  server?.close();
  if (workDir) fs.rmSync(workDir, { recursive: true, force: true });
});

// Clicks "Save all" and unpacks the archive it downloads into `unpackTo`
// (Python's zipfile reads it and checks each member's CRC).
async function saveAllAndUnpack(page, downloads, unpackTo) {
  fs.mkdirSync(downloads);
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.click('#save-all');
  const zip = path.join(downloads, 'at3dec-wav.zip');
  for (let waited = 0; !fs.existsSync(zip) && waited < 30000; waited += 100) await new Promise((r) => setTimeout(r, 100));
  assert.ok(fs.existsSync(zip), 'the archive was saved');
  const r = spawnSync('python3', ['-m', 'zipfile', '-e', zip, unpackTo]);
  assert.equal(r.status, 0, String(r.stderr));
}

// at3conv's note about a file's damaged blocks ("3 damaged blocks, played as silence"), or null.
function damageNote(bytes) {
  const r = spawnSync(path.join(nativeBuild, 'bin/at3conv'), ['-'], { input: bytes, maxBuffer: 1 << 30 });
  assert.equal(r.status, 0, String(r.stderr));
  const line = String(r.stderr).trim();
  return line === '' ? null : line.replace(/^standard input: /, '');
}

test('uploaded files get rows with the program bytes, the facts, or the library message', async () => {
  const origin = `http://127.0.0.1:${server.address().port}`;
  await page.goto(`${origin}/`, { waitUntil: 'load' });

  const files = uploads();
  const paths = files.map((file) => {
    const at = path.join(workDir, file.name);
    fs.writeFileSync(at, file.bytes);
    return at;
  });
  const picker = await page.$('input[type=file][multiple]');
  assert.ok(picker, 'a file input that takes several files');
  await picker.uploadFile(...paths);
  await page.waitForFunction((count) => document.querySelectorAll('li.file[data-state]').length === count,
    { timeout: 120000 }, files.length);

  const zipEntries = [];
  for (const file of files) {
    const expected = runProgram(file.bytes);
    const row = await page.evaluate(async (name) => {
      const li = [...document.querySelectorAll('li.file')].find((node) => node.dataset.file === name);
      if (!li) return null;
      const link = li.querySelector('a[download]');
      const alert = li.querySelector('[role="alert"]');
      const facts = Object.fromEntries([...li.querySelectorAll('[data-fact]')].map((dd) => [dd.dataset.fact, dd.textContent]));
      let bytes = null;
      if (link) {
        const buffer = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
        let binary = '';
        for (let k = 0; k < buffer.length; k += 0x8000) binary += String.fromCharCode(...buffer.subarray(k, k + 0x8000));
        bytes = btoa(binary);
      }
      return {
        state: li.dataset.state,
        download: link?.getAttribute('download') ?? null,
        alert: alert?.textContent ?? null,
        damage: li.querySelector('.damage-note')?.textContent ?? null,
        facts,
        bytes,
        player: Boolean(li.querySelector('audio[controls][src^="blob:"]')),
        waveform: Boolean(li.querySelector('canvas[role="img"][aria-label]')),
      };
    }, file.name);
    assert.ok(row, `a row for ${file.name}`);

    if (file.refusedHere || expected.status !== 0) {
      assert.equal(row.state, 'failed', file.name);
      assert.equal(row.alert, file.refusedHere ?? expected.message, file.name);
      assert.equal(row.download, null, `${file.name}: no link`);
      continue;
    }
    assert.equal(row.state, 'decoded', file.name);
    assert.equal(row.alert, null, file.name);
    // A note with the damaged blocks, in words: the count we broke, and at3conv's note for the same file.
    const note = damageNote(file.bytes);
    if (file.damage) assert.equal(note, file.damage, file.name);
    assert.equal(row.damage, note === null ? null : `Warning: ${note}`, file.name);
    const bytes = Buffer.from(row.bytes, 'base64');
    assert.equal(Buffer.compare(bytes, expected.output), 0, `${file.name}: the link's WAV is the program's bytes`);
    assert.match(row.download, /\.wav$/);
    assert.ok(row.player && row.waveform, `${file.name}: a player and a waveform`);
    const channels = expected.output.readUInt16LE(22);
    const frames = (expected.output.length - 44) / (2 * channels);
    assert.equal(row.facts.format, 'ATRAC3', file.name);
    assert.equal(row.facts.channels, channels === 1 ? 'mono' : 'stereo', file.name);
    assert.equal(row.facts['sample-rate'], '44100 Hz', file.name);
    assert.match(row.facts.bitrate, /^\d+ kbit\/s$/, file.name);
    assert.ok(row.facts.duration.endsWith(`(${frames} frames)`), `${file.name}: ${row.facts.duration}`);
    if (file.loops) {
      for (const loop of file.loops) assert.ok(row.facts.loops.includes(`frames ${loop.start} to ${loop.end}`), row.facts.loops);
    } else {
      assert.equal(row.facts.loops, 'none', file.name);
    }
    zipEntries.push({ name: row.download, bytes: expected.output });
  }
  assert.ok(zipEntries.length >= 3, 'several files decoded');

  // Save all: the archive holds every decoded file, the program's bytes each.
  const unpacked = path.join(workDir, 'unpacked');
  await saveAllAndUnpack(page, path.join(workDir, 'downloads'), unpacked);
  assert.deepEqual(fs.readdirSync(unpacked).sort(), zipEntries.map((e) => e.name).sort());
  for (const entry of zipEntries) {
    assert.equal(Buffer.compare(fs.readFileSync(path.join(unpacked, entry.name)), entry.bytes), 0, entry.name);
  }

  const batch = await page.evaluate(() => {
    const bar = document.querySelector('progress');
    return { value: bar.value, max: bar.max, label: bar.labels.length, status: document.querySelector('[role=status]').textContent };
  });
  assert.equal(batch.value, batch.max, 'the batch progress bar is full');
  assert.equal(batch.label, 1, 'the progress bar has a label');
  assert.match(batch.status, new RegExp(`${zipEntries.length} decoded, ${files.length - zipEntries.length} failed`));

  await page.screenshot({ path: path.join(outputDir, 'page.png'), fullPage: true });
  const foreign = requests.filter((url) => !url.startsWith(origin) && !url.startsWith('blob:') && !url.startsWith('data:'));
  assert.deepEqual(foreign, [], 'the page asks for nothing but its own files');
  assert.ok(requests.some((url) => url.endsWith('/at3dec.simd.wasm')), 'Chromium runs the SIMD build');
  assert.deepEqual(pageErrors, []);
});

test('the page is usable from the keyboard: Tab reaches the picker, the save button, every player and link', async () => {
  // Tab from the top of the page.
  await page.evaluate(() => {
    const heading = document.querySelector('h1');
    heading.tabIndex = -1;
    heading.focus();
  });
  // A player holds several stops of its own (play, timeline, volume, menu).
  const reached = [];
  for (let k = 0; k < 160; k++) {
    await page.keyboard.press('Tab');
    const name = await page.evaluate(() => {
      const node = document.activeElement;
      if (!node || node === document.body) return null;
      node.dataset.reached = 'yes';
      return node.id || node.tagName;
    });
    if (name === null) break;
    if (reached.at(-1) !== name || name === 'A') reached.push(name);
  }
  assert.deepEqual(reached.slice(0, 3), ['files', 'save-all', 'clear']);
  const missed = await page.evaluate(() =>
    [...document.querySelectorAll('li.file audio, li.file a[download], li.file button')].filter((node) => node.dataset.reached !== 'yes').length);
  assert.equal(missed, 0, reached.join(' '));
  const unlabelled = await page.evaluate(() =>
    [...document.querySelectorAll('input, button, progress, audio, canvas')]
      .filter((node) => !(node.labels?.length || node.getAttribute('aria-label') || node.textContent.trim()))
      .map((node) => node.outerHTML.slice(0, 80)));
  assert.deepEqual(unlabelled, []);
});

test('a looped file: its row has a loop player, the loop is marked, and Alt+Down moves between rows', async () => {
  const row = await page.$('li.file[data-file="looped mono.at3"]');
  const controls = await row.evaluate((li) => ({
    play: li.querySelector('.loop-player button')?.textContent ?? null,
    looped: li.querySelector('.loop-player input[type=checkbox]')?.checked ?? null,
  }));
  assert.deepEqual(controls, { play: 'Play loop', looped: true });
  // This build has no ATRAC3+ tables, and the heading says so.
  const note = await page.evaluate(() => document.getElementById('build-note'));
  assert.ok(note !== null);
  assert.equal(await page.$eval('#build-note', (p) => (p.hidden ? null : p.textContent)),
    'This build decodes ATRAC3 only: ATRAC3+ is not supported by this build.');
  // The marker: the canvas holds the loop colour inside the loop and not before it.
  const marked = await row.evaluate((li) => {
    const canvas = li.querySelector('canvas');
    const context = canvas.getContext('2d');
    const frames = Number(li.querySelector('[data-fact="duration"]').textContent.match(/\((\d+) frames\)/)[1]);
    const column = (frame) => Math.floor((frame * canvas.width) / frames);
    const pixel = (x) => [...context.getImageData(x, 0, 1, 1).data];
    return { inside: pixel(column(30000)), before: pixel(column(2000)) };
  });
  assert.notDeepEqual(marked.inside, marked.before, 'the loop region is drawn');
  assert.ok(marked.inside[3] > 0, 'the loop region is opaque');
  await page.setViewport({ width: 900, height: 1400 });
  await row.screenshot({ path: path.join(outputDir, 'looped-desktop.png') });
  await page.setViewport({ width: 375, height: 1400 });
  await row.screenshot({ path: path.join(outputDir, 'looped-phone.png') });
  await page.setViewport({ width: 900, height: 1400 });
  // Alt+Down from a row's control lands on the next row's heading.
  await row.evaluate((li) => li.querySelector('.loop-player button').focus());
  await page.keyboard.down('Alt');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.up('Alt');
  const focused = await page.evaluate(() => document.activeElement.closest('li.file')?.dataset.file);
  assert.equal(focused, 'damaged.at3');
});

test('looped playback wraps with the stream\'s own samples: an OfflineAudioContext render against the library\'s looping render', async () => {
  const loops = [{ start: 4096, end: 65535 }];
  const streams = Object.fromEntries(referenceStreams({ corpus: false }).map((s) => [s.name, s.bytes]));
  const cases = [
    withChunksBeforeData(streams['atrac3-mono-192'], [smplChunk(loops)]),
    withChunksBeforeData(streams['atrac3-stereo-384'], [smplChunk([{ start: 12345, end: 54321 }])]),
  ];
  for (const bytes of cases) {
    const result = await page.evaluate(async (base64) => {
      const raw = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const { toAudioBuffer, decode } = await import('./at3dec.js');
      const straight = await decode(raw);
      const { start, end } = straight.loop;
      // Two passes of the loop and a bit: the looping render holds them
      // exactly (a fade of 0 after the second pass).
      const length = end + 1 + 2 * (end + 1 - start);
      const context = new OfflineAudioContext(straight.channels.length, length, straight.sampleRate);
      const made = await toAudioBuffer(context, raw);
      const source = new AudioBufferSourceNode(context, { buffer: made.buffer, loop: true, loopStart: made.loopStart, loopEnd: made.loopEnd });
      source.connect(context.destination);
      source.start(0);
      const played = await context.startRendering();
      const looping = await decode(raw, { loops: 3, fade: 0 });
      let differences = 0;
      let first = -1;
      for (let c = 0; c < played.numberOfChannels; c++) {
        const got = played.getChannelData(c);
        const want = looping.channels[c];
        for (let k = 0; k < length; k++) {
          if (got[k] !== want[k]) {
            differences++;
            if (first < 0) first = k;
          }
        }
      }
      return { differences, first, length, wrap: end + 1, rendered: looping.frames };
    }, Buffer.from(bytes).toString('base64'));
    assert.ok(result.rendered >= result.length, JSON.stringify(result));
    assert.equal(result.differences, 0, `first difference at frame ${result.first} (the loop wraps at ${result.wrap})`);
  }
});

// at3conv's file for the same options (the native build the tests use).
function converted(bytes, args) {
  const r = spawnSync(path.join(nativeBuild, 'bin/at3conv'), [...args, '-'], { input: bytes, maxBuffer: 1 << 30 });
  assert.equal(r.status, 0, String(r.stderr));
  return r.stdout;
}

async function exportWith(settings) {
  await page.evaluate((values) => {
    for (const [id, value] of Object.entries(values)) {
      const field = document.getElementById(id);
      if (field.type === 'checkbox') field.checked = value;
      else field.value = value;
    }
    document.getElementById('export').dispatchEvent(new Event('change', { bubbles: true }));
  }, settings);
  await page.waitForFunction(() => !document.querySelector('li.file[data-export="pending"]') &&
    !document.getElementById('save-all').disabled, { timeout: 120000 });
  return page.evaluate(async () => Promise.all([...document.querySelectorAll('li.file[data-state="decoded"]')].map(async (li) => {
    const link = li.querySelector('a[download]');
    const buffer = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
    let binary = '';
    for (let k = 0; k < buffer.length; k += 0x8000) binary += String.fromCharCode(...buffer.subarray(k, k + 0x8000));
    return { file: li.dataset.file, download: link.getAttribute('download'), bytes: btoa(binary),
      note: li.querySelector('.export-note')?.textContent ?? null };
  })));
}

test('export options: every link and the archive hold at3conv\'s file for the same options, named for them', async () => {
  const byName = Object.fromEntries(uploads().map((file) => [file.name, file.bytes]));
  const settings = [
    [{ 'export-loops': '2', 'export-fade': '1', 'export-fade-delay': '0.5', 'export-trim': true, 'export-keep-loops': true, 'export-float': true },
      ['--loops', '2', '--fade', '1', '--fade-delay', '0.5', '--trim', '--keep-loops', '--float'], '.loops2-fade1-delay0.5.trim.smpl.float.wav'],
    [{ 'export-loops': '', 'export-fade': '10', 'export-fade-delay': '0', 'export-trim': false, 'export-keep-loops': true, 'export-float': false },
      ['--keep-loops'], '.smpl.wav'],
    [{ 'export-loops': '3', 'export-fade': '0', 'export-keep-loops': false }, ['--loops', '3', '--fade', '0', '--fade-delay', '0'], '.loops3-fade0-delay0.wav'],
  ];
  let last = null;
  for (const [values, args, suffix] of settings) {
    const rows = await exportWith(values);
    assert.ok(rows.length >= 3);
    for (const row of rows) {
      assert.equal(row.note, null, `${row.file}: ${row.note}`);
      assert.ok(row.download.endsWith(suffix), `${row.file}: ${row.download}`);
      const expected = converted(byName[row.file] ?? null, args);
      assert.equal(Buffer.compare(Buffer.from(row.bytes, 'base64'), expected), 0, `${row.file} ${args.join(' ')}`);
    }
    last = rows;
  }
  // Save all takes the exported files.
  const unpacked = path.join(workDir, 'exported-unpacked');
  await saveAllAndUnpack(page, path.join(workDir, 'exported'), unpacked);
  assert.deepEqual(fs.readdirSync(unpacked).sort(), last.map((row) => row.download).sort());
  for (const row of last) {
    assert.equal(Buffer.compare(fs.readFileSync(path.join(unpacked, row.download)), Buffer.from(row.bytes, 'base64')), 0, row.download);
  }
  // Loops out of range: the library's message on each row, and the plain file stays.
  const refused = await exportWith({ 'export-loops': '0' });
  for (const row of refused) {
    assert.equal(row.note, 'Export: loops must be a whole number from 1 to 1000000, not 0');
    assert.equal(Buffer.compare(Buffer.from(row.bytes, 'base64'), runProgram(byName[row.file]).output), 0, row.file);
  }
  // Back to the defaults: the program's files under their plain names.
  for (const row of await exportWith({ 'export-loops': '' })) {
    assert.ok(!/\.(loops|smpl|trim|float)/.test(row.download), row.download);
    assert.equal(Buffer.compare(Buffer.from(row.bytes, 'base64'), runProgram(byName[row.file]).output), 0, row.file);
  }
});

test('a row can be removed and the list cleared, and the counts follow', async () => {
  const before = await page.evaluate(() => document.querySelectorAll('li.file').length);
  await page.click('li.file[data-file="notes.txt"] button.remove');
  await page.click('li.file[data-file="joint stereo.at3.wav"] button.remove');
  const after = await page.evaluate(() => ({
    rows: [...document.querySelectorAll('li.file')].map((li) => li.dataset.file),
    status: document.querySelector('[role=status]').textContent,
    focus: document.activeElement.tagName,
  }));
  assert.equal(after.rows.length, before - 2);
  assert.ok(!after.rows.includes('notes.txt') && !after.rows.includes('joint stereo.at3.wav'));
  assert.equal(after.focus, 'H2', 'focus stays in the list');
  assert.match(after.status, /failed/);
  await page.click('#clear');
  const cleared = await page.evaluate(() => ({
    rows: document.querySelectorAll('li.file').length,
    save: document.getElementById('save-all').disabled,
    clear: document.getElementById('clear').disabled,
  }));
  assert.deepEqual(cleared, { rows: 0, save: true, clear: true });
});

test('a file dropped on the page is decoded like a picked one', async () => {
  const [sample] = referenceStreams({ corpus: false }).filter((s) => s.name === 'sample');
  const expected = runProgram(sample.bytes).output;
  const bytes = await page.evaluate(async (base64) => {
    const raw = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([raw], 'dropped.at3'));
    const zone = document.getElementById('drop');
    zone.dispatchEvent(new DragEvent('dragover', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    zone.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    const row = () => document.querySelector('li.file[data-file="dropped.at3"][data-state]');
    while (!row()) await new Promise((resolve) => setTimeout(resolve, 50));
    const link = row().querySelector('a[download]');
    const got = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
    let binary = '';
    for (let k = 0; k < got.length; k += 0x8000) binary += String.fromCharCode(...got.subarray(k, k + 0x8000));
    return btoa(binary);
  }, Buffer.from(sample.bytes).toString('base64'));
  assert.equal(Buffer.compare(Buffer.from(bytes, 'base64'), expected), 0);
});

test('on a phone-sized screen nothing is wider than the screen', async () => {
  // (Only the width changes: switching to a mobile device would reload the page.)
  await page.setViewport({ width: 375, height: 1600 });
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  const widths = await page.evaluate(() => ({ page: document.documentElement.scrollWidth, screen: window.innerWidth }));
  assert.ok(widths.page <= widths.screen, `the page is ${widths.page} px wide on a ${widths.screen} px screen`);
  await page.screenshot({ path: path.join(outputDir, 'page-phone.png'), fullPage: false });
});

test('a file whose WAV the page cannot hold is refused at once, and the rows behind it decode (an ATRAC3+ one noting its damaged block)', { skip: !hasStandin && `no stand-in build at ${standinDist}` }, async () => {
  // One-byte ATRAC3+ blocks of silence: 8192 bytes of stereo WAV each, so a
  // file of a few hundred KB states gigabytes of output.
  const [sample] = referenceStreams({ corpus: false }).filter((s) => s.name === 'sample');
  const tiny = (blocks) => atrac3pWave(2, 1, new Uint8Array(blocks).fill(0x60));
  const plus = referenceStreams({ corpus: false }).find((s) => s.name === 'atrac3p-stereo').bytes;
  const plusBlockAlign = new DataView(plus.buffer, plus.byteOffset).getUint16(32, true);
  const files = [
    { name: 'over 4 GiB.at3', bytes: tiny(524288), message: 'output too large for a WAVE file' },
    { name: 'just under 4 GiB.at3', bytes: tiny(524287), message: /^output too large for this page: 4\.00 GiB of WAV/ },
    { name: 'just over 1 GiB.at3', bytes: tiny(131072), message: /^output too large for this page: 1\.00 GiB of WAV/ },
    { name: 'small.at3', bytes: tiny(1000) },
    { name: 'after them.at3', bytes: sample.bytes },
    { name: 'plus with a broken block.at3', bytes: withBrokenBlocks(plus, plusBlockAlign, [3]), damage: '1 damaged block, left out' },
  ];
  assert.equal(runProgram(files[0].bytes).message, files[0].message);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const tab = await browser.newPage();
  const errors = [];
  tab.on('pageerror', (error) => errors.push(String(error)));
  try {
    await tab.goto(`${origin}/standin/`, { waitUntil: 'load' });
    const paths = files.map((file) => {
      const at = path.join(workDir, file.name);
      fs.writeFileSync(at, file.bytes);
      return at;
    });
    await (await tab.$('input[type=file][multiple]')).uploadFile(...paths);
    // The refusals take no decoding, so the rows finish in the time the small files take.
    await tab.waitForFunction((count) => document.querySelectorAll('li.file[data-state]').length === count,
      { timeout: 90000 }, files.length);
    const rows = await tab.evaluate(() => [...document.querySelectorAll('li.file')].map((li) => ({
      name: li.dataset.file,
      state: li.dataset.state,
      alert: li.querySelector('[role="alert"]')?.textContent ?? null,
      frames: li.querySelector('[data-fact="duration"]')?.textContent ?? null,
      damage: li.querySelector('.damage-note')?.textContent ?? null,
    })));
    assert.deepEqual(rows.map((row) => row.name), files.map((file) => file.name));
    for (const [k, file] of files.entries()) {
      const row = rows[k];
      if (file.message === undefined) {
        assert.equal(row.state, 'decoded', `${file.name}: ${row.alert}`);
        assert.equal(row.damage, file.damage ? `Warning: ${file.damage}` : null, file.name);
      } else {
        assert.equal(row.state, 'failed', file.name);
        if (typeof file.message === 'string') assert.equal(row.alert, file.message, file.name);
        else assert.match(row.alert, file.message, file.name);
      }
    }
    assert.ok(rows[3].frames.endsWith(`(${1000 * 2048} frames)`), rows[3].frames);
    assert.deepEqual(errors, []);
  } finally {
    await tab.close();
  }
});
