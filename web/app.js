// The page: takes files from the picker or a drop, has the worker decode
// them, and shows one row per file with its facts, a waveform, a player and
// the WAV file to save (or the library's message).
const input = document.getElementById('files');
const drop = document.getElementById('drop');
const progress = document.getElementById('progress');
const statusLine = document.getElementById('status');
const results = document.getElementById('results');
const saveAll = document.getElementById('save-all');
const clearButton = document.getElementById('clear');

const worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
const pending = new Map(); // id -> row
const decoded = []; // { name, blob, crc, row }
const rowFiles = new WeakMap(); // row -> the File it shows
const players = new WeakMap(); // row -> its loop player, once made
let nextId = 1;
let batchTotal = 0;
let batchDone = 0;
let failures = 0;

function element(tag, attributes = {}, text) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
  if (text !== undefined) node.textContent = text;
  return node;
}

function wavName(name) {
  const base = name.replace(/(\.at3)?(\.wav)?$/i, '') || name;
  return `${base}.wav` === name ? `${base}.decoded.wav` : `${base}.wav`;
}

function duration(seconds) {
  const minutes = Math.floor(seconds / 60);
  const rest = seconds - 60 * minutes;
  return `${minutes}:${rest.toFixed(3).padStart(6, '0')}`;
}

function describeChannels(count) {
  return count === 1 ? 'mono' : count === 2 ? 'stereo' : `${count} channels`;
}

function describeLoops(loops, rate) {
  if (loops.length === 0) return 'none';
  return loops
    .map((loop) => `${duration(loop.start / rate)} to ${duration((loop.end + 1) / rate)} (frames ${loop.start} to ${loop.end})`)
    .join('; ');
}

// What became of the damaged blocks the library counted, in at3conv's words.
function describeDamage(count, format) {
  return `${count} damaged ${count === 1 ? 'block' : 'blocks'}, ${format === 'ATRAC3' ? 'played as silence' : 'left out'}`;
}

function updateStatus() {
  progress.max = Math.max(batchTotal, 1);
  progress.value = batchDone;
  progress.textContent = `${batchDone} of ${batchTotal}`;
  const saved = `${decoded.length} decoded` + (failures ? `, ${failures} failed` : '');
  statusLine.textContent = batchDone < batchTotal ? `Decoding ${batchDone + 1} of ${batchTotal}… (${saved})` : `Done: ${saved}.`;
  saveAll.disabled = decoded.length === 0 || exportRequests.size > 0;
  clearButton.disabled = results.children.length === 0 || pending.size > 0;
  if (batchDone === batchTotal) {
    batchTotal = 0;
    batchDone = 0;
  }
}

function drawWaveform(canvas, peaks, loop, frames) {
  const scale = window.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(canvas.clientWidth * scale));
  const height = Math.max(1, Math.round(canvas.clientHeight * scale));
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  if (loop && frames > 0) {
    // The loop region, under the wave: from its first frame to the end of its last.
    const from = Math.floor((loop.start * width) / frames);
    const to = Math.ceil(((loop.end + 1) * width) / frames);
    context.fillStyle = getComputedStyle(document.documentElement).getPropertyValue('--loop').trim() || '#f2c94c';
    context.fillRect(from, 0, Math.max(1, to - from), height);
  }
  context.fillStyle = getComputedStyle(document.documentElement).getPropertyValue('--wave').trim() || '#0b5cad';
  const columns = peaks.length / 2;
  for (let x = 0; x < width; x++) {
    const column = Math.min(columns - 1, Math.floor((x * columns) / width));
    const low = peaks[2 * column];
    const high = peaks[2 * column + 1];
    const top = Math.round(((1 - high) / 2) * (height - 1));
    const bottom = Math.round(((1 - low) / 2) * (height - 1));
    context.fillRect(x, top, 1, Math.max(1, bottom - top + 1));
  }
}

function addFiles(files) {
  for (const file of files) {
    const id = nextId++;
    const row = element('li', { class: 'file', 'data-file': file.name });
    const heading = element('h2', { tabindex: '-1' }, file.name);
    const remove = element('button', { type: 'button', class: 'remove', 'aria-label': `Remove ${file.name}` }, 'Remove');
    remove.addEventListener('click', () => removeRow(row));
    row.append(heading, element('p', { class: 'state' }, 'Waiting…'), remove);
    rowFiles.set(row, file);
    results.append(row);
    pending.set(id, row);
    batchTotal++;
    worker.postMessage({ id, file });
  }
  updateStatus();
}

function showDecoded(row, { wav, info, peaks, crc }) {
  const name = row.dataset.file;
  const blob = new Blob([wav], { type: 'audio/wav' });
  const url = URL.createObjectURL(blob);
  const facts = element('dl');
  const add = (label, key, value) => facts.append(element('dt', {}, label), element('dd', { 'data-fact': key }, value));
  add('Format', 'format', info.format);
  add('Channels', 'channels', describeChannels(info.channels));
  add('Sample rate', 'sample-rate', `${info.sampleRate} Hz`);
  add('Bit rate', 'bitrate', `${Math.round(info.bitrate / 1000)} kbit/s`);
  add('Duration', 'duration', `${duration(info.frames / info.sampleRate)} (${info.frames} frames)`);
  add('Loops', 'loops', describeLoops(info.loops, info.sampleRate));

  const canvas = element('canvas', { role: 'img', 'aria-label': `Waveform of ${name}` });
  const player = element('audio', { controls: '', preload: 'metadata', src: url, 'aria-label': `Play ${name}` });
  const link = element('a', { href: url, download: wavName(name) }, `Save ${wavName(name)}`);
  const parts = [facts];
  if (info.damagedBlocks > 0) {
    // Words, not only colour: a warning a screen reader reads with the row.
    const note = element('p', { class: 'damage-note' }, describeDamage(info.damagedBlocks, info.format));
    note.prepend(element('strong', {}, 'Warning: '));
    parts.push(note);
  }
  parts.push(canvas, player);
  if (info.loop) parts.push(loopControls(row, name, info));
  parts.push(link);
  row.querySelector('.state').replaceWith(...parts);
  if (peaks.length > 0) {
    drawWaveform(canvas, peaks, info.loop, info.frames);
    new ResizeObserver(() => drawWaveform(canvas, peaks, info.loop, info.frames)).observe(canvas);
  }
  decoded.push({ name: wavName(name), blob, crc, row, plainBlob: blob, plainCrc: crc, plainUrl: url });
}

// ------------------------------------------------------------- loop player

let audioContext = null;
let packagePromise = null;

// A player that repeats the file's loop without a gap: the package makes an
// AudioBuffer of the stream and its loop in seconds, and an
// AudioBufferSourceNode loops it. "Looped" off plays the stream straight.
function loopControls(row, name, info) {
  const box = element('div', { class: 'loop-player', role: 'group', 'aria-label': `Loop player for ${name}` });
  const play = element('button', { type: 'button', 'aria-pressed': 'false' }, 'Play loop');
  const looped = element('input', { type: 'checkbox', checked: '' });
  const label = element('label', {}, ' Looped');
  label.prepend(looped);
  const position = element('span', { class: 'position', 'aria-live': 'off' }, duration(0));
  box.append(play, label, position);
  play.addEventListener('click', async () => {
    let player = players.get(row);
    if (player?.source) {
      stopPlayer(row);
      return;
    }
    play.disabled = true;
    try {
      audioContext ??= new AudioContext();
      packagePromise ??= import('./at3dec.js');
      if (!player) {
        const { toAudioBuffer } = await packagePromise;
        const bytes = new Uint8Array(await rowFiles.get(row).arrayBuffer());
        player = { made: await toAudioBuffer(audioContext, bytes), source: null, frame: 0 };
        players.set(row, player);
      }
      await audioContext.resume();
      const { buffer, loopStart, loopEnd } = player.made;
      const source = new AudioBufferSourceNode(audioContext, { buffer, loop: looped.checked, loopStart, loopEnd });
      source.connect(audioContext.destination);
      const startedAt = audioContext.currentTime;
      source.start(startedAt);
      source.onended = () => stopPlayer(row);
      player.source = source;
      play.textContent = 'Stop';
      play.setAttribute('aria-pressed', 'true');
      const tick = () => {
        if (player.source !== source) return;
        let at = audioContext.currentTime - startedAt;
        if (source.loop && at >= loopEnd) at = loopStart + ((at - loopEnd) % (loopEnd - loopStart));
        position.textContent = duration(Math.min(at, buffer.duration));
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    } catch (error) {
      position.textContent = error instanceof Error ? error.message : String(error);
    } finally {
      play.disabled = false;
    }
  });
  looped.addEventListener('change', () => {
    const source = players.get(row)?.source;
    if (source) source.loop = looped.checked;
  });
  return box;
}

function stopPlayer(row) {
  const player = players.get(row);
  if (!player?.source) return;
  const source = player.source;
  player.source = null;
  source.onended = null;
  try {
    source.stop();
  } catch {
    // already ended
  }
  const play = row.querySelector('.loop-player button');
  if (play) {
    play.textContent = 'Play loop';
    play.setAttribute('aria-pressed', 'false');
  }
}

// ------------------------------------------------------- removing rows

function removeRow(row) {
  if (row.dataset.state === undefined) return; // still decoding
  stopPlayer(row);
  const at = decoded.findIndex((entry) => entry.row === row);
  if (at >= 0) {
    URL.revokeObjectURL(row.querySelector('a[download]')?.href ?? '');
    decoded.splice(at, 1);
  } else if (row.dataset.state === 'failed') {
    failures--;
  }
  const next = row.nextElementSibling ?? row.previousElementSibling;
  row.remove();
  updateStatus();
  // Keyboard users stay in the list: focus goes to the next row's heading.
  (next?.querySelector('h2') ?? input).focus();
}

clearButton.addEventListener('click', () => {
  for (const row of [...results.children]) if (row.dataset.state !== undefined) removeRow(row);
  input.focus();
});

// Alt+Up and Alt+Down move between rows without going through each player.
results.addEventListener('keydown', (event) => {
  if (!event.altKey || (event.key !== 'ArrowDown' && event.key !== 'ArrowUp')) return;
  const row = event.target.closest('li.file');
  const next = event.key === 'ArrowDown' ? row?.nextElementSibling : row?.previousElementSibling;
  if (next) {
    event.preventDefault();
    next.querySelector('h2').focus();
  }
});

// ---------------------------------------------------------- export options

const exportForm = document.getElementById('export');
const exportRequests = new Map(); // id -> row

// The options for decodeToWav, or null for the plain file; the fade fields
// count only with a loop count, as at3conv takes them.
function exportOptions() {
  const value = (id) => document.getElementById(id);
  const options = {};
  const loops = value('export-loops').value.trim();
  if (loops !== '') {
    options.loops = Number(loops);
    options.fade = Number(value('export-fade').value || '10');
    options.fadeDelay = Number(value('export-fade-delay').value || '0');
  }
  if (value('export-trim').checked) options.trim = true;
  if (value('export-keep-loops').checked) options.keepLoops = true;
  if (value('export-float').checked) options.float = true;
  return Object.keys(options).length === 0 ? null : options;
}

// What the name says was exported: "song.loops2-fade10-delay0.trim.smpl.float.wav".
function exportName(name, options) {
  if (options === null) return wavName(name);
  const parts = [];
  if (options.loops !== undefined) parts.push(`loops${options.loops}-fade${options.fade}-delay${options.fadeDelay}`);
  if (options.trim) parts.push('trim');
  if (options.keepLoops) parts.push('smpl');
  if (options.float) parts.push('float');
  return wavName(name).replace(/\.wav$/, `.${parts.join('.')}.wav`);
}

function setLink(row, blob, name, crc) {
  const link = row.querySelector('a[download]');
  const entry = decoded.find((e) => e.row === row);
  if (link.href !== entry.plainUrl) URL.revokeObjectURL(link.href);
  link.href = blob === entry.plainBlob ? entry.plainUrl : URL.createObjectURL(blob);
  link.download = name;
  link.textContent = `Save ${name}`;
  Object.assign(entry, { name, blob, crc });
}

function requestExport(row) {
  const entry = decoded.find((e) => e.row === row);
  if (!entry) return;
  row.querySelector('.export-note')?.remove();
  const options = exportOptions();
  if (options === null) {
    setLink(row, entry.plainBlob, wavName(row.dataset.file), entry.plainCrc);
    delete row.dataset.export;
    updateStatus();
    return;
  }
  const id = nextId++;
  exportRequests.set(id, { row, options });
  row.dataset.export = 'pending';
  updateStatus();
  worker.postMessage({ id, file: rowFiles.get(row), options });
}

function exported({ id, ok, wav, crc, message }) {
  const request = exportRequests.get(id);
  exportRequests.delete(id);
  const { row, options } = request;
  if (!row.isConnected || [...exportRequests.values()].some((r) => r.row === row)) {
    updateStatus(); // removed, or asked again since: a later answer counts
    return;
  }
  const link = row.querySelector('a[download]');
  if (ok) {
    setLink(row, new Blob([wav], { type: 'audio/wav' }), exportName(row.dataset.file, options), crc);
    row.dataset.export = 'done';
  } else {
    link.before(element('p', { class: 'export-note', role: 'alert' }, `Export: ${message}`));
    row.dataset.export = 'failed';
    // The link keeps the file as it was: say so in its name.
    setLink(row, decoded.find((e) => e.row === row).plainBlob, wavName(row.dataset.file), decoded.find((e) => e.row === row).plainCrc);
  }
  updateStatus();
}

exportForm.addEventListener('submit', (event) => event.preventDefault());
exportForm.addEventListener('change', () => {
  for (const entry of decoded) requestExport(entry.row);
});

function showFailure(row, message) {
  row.querySelector('.state').replaceWith(element('p', { role: 'alert' }, message));
  failures++;
}

worker.onmessage = ({ data }) => {
  if (data.exported) {
    exported(data);
    return;
  }
  if ('version' in data) {
    document.getElementById('version').textContent = data.version ? ` ${data.version}` : '';
    if (data.atrac3Plus === false) {
      const note = document.getElementById('build-note');
      note.textContent = 'This build decodes ATRAC3 only: ATRAC3+ is not supported by this build.';
      note.hidden = false;
    }
    return;
  }
  const row = pending.get(data.id);
  pending.delete(data.id);
  if (data.ok) showDecoded(row, data);
  else showFailure(row, data.message);
  batchDone++;
  updateStatus();
  row.dataset.state = data.ok ? 'decoded' : 'failed';
  if (data.ok && exportOptions() !== null) requestExport(row);
};

input.addEventListener('change', () => {
  addFiles([...input.files]);
  input.value = '';
});

for (const type of ['dragenter', 'dragover']) {
  drop.addEventListener(type, (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
}
for (const type of ['dragleave', 'drop']) {
  drop.addEventListener(type, () => drop.classList.remove('over'));
}
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  addFiles([...event.dataTransfer.files]);
});
// A file dropped beside the zone would otherwise replace the page.
window.addEventListener('dragover', (event) => event.preventDefault());
window.addEventListener('drop', (event) => event.preventDefault());

// ------------------------------------------------------------- save all (ZIP)

function le16(value) {
  return [value & 0xff, (value >>> 8) & 0xff];
}
function le32(value) {
  return [value & 0xff, (value >>> 8) & 0xff, (value >>> 16) & 0xff, (value >>> 24) & 0xff];
}

// A ZIP archive of the decoded files, stored as they are (WAV data hardly
// compresses); the parts are the WAV blobs themselves, so nothing is copied.
function zipOf(entries) {
  const parts = [];
  const directory = [];
  const names = new Set();
  let offset = 0;
  for (const entry of entries) {
    let name = entry.name;
    for (let n = 2; names.has(name); n++) name = entry.name.replace(/(\.wav)?$/, ` (${n})$1`);
    names.add(name);
    const nameBytes = new TextEncoder().encode(name);
    const size = entry.blob.size;
    // Version 2.0, UTF-8 names, stored, no date, CRC, sizes.
    const common = [...le16(20), ...le16(0x0800), ...le16(0), ...le16(0), ...le16(0x21), ...le32(entry.crc), ...le32(size), ...le32(size), ...le16(nameBytes.length), ...le16(0)];
    parts.push(new Uint8Array([0x50, 0x4b, 0x03, 0x04, ...common]), nameBytes, entry.blob);
    directory.push(new Uint8Array([0x50, 0x4b, 0x01, 0x02, ...le16(20), ...common, ...le16(0), ...le16(0), ...le16(0), ...le32(0), ...le32(offset)]), nameBytes);
    offset += 30 + nameBytes.length + size;
  }
  const directorySize = directory.reduce((n, part) => n + part.length, 0);
  const end = new Uint8Array([0x50, 0x4b, 0x05, 0x06, ...le16(0), ...le16(0), ...le16(entries.length), ...le16(entries.length), ...le32(directorySize), ...le32(offset), ...le16(0)]);
  return new Blob([...parts, ...directory, end], { type: 'application/zip' });
}

saveAll.addEventListener('click', () => {
  const total = decoded.reduce((n, entry) => n + entry.blob.size, 0);
  if (decoded.length > 0xffff || total >= 0xffffffff) {
    // Beyond what a plain ZIP archive can state: save the files one by one.
    for (const link of results.querySelectorAll('a[download]')) link.click();
    return;
  }
  const link = element('a', { href: URL.createObjectURL(zipOf(decoded)), download: 'at3dec-wav.zip' });
  document.body.append(link);
  link.click();
  link.remove();
});
