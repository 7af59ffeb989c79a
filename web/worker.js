// Decodes the page's files off the main thread, one at a time, with the
// at3dec package: the WAV bytes come from decodeToWav (the program's bytes),
// the stream's facts from a reader over the same file.
import { decodeToWav, open, supportsAtrac3Plus, version } from './at3dec.js';

const WAVEFORM_COLUMNS = 1024;

// The largest WAV file the page makes: 1 GiB, over an hour and a half of
// 44.1 kHz stereo. The worker holds the file whole, hands it to the page and
// the page keeps it to save; browsers cannot be relied on to hold or pass
// between threads much more. The program writes up to the 4 GiB a WAVE file
// can state, and the library refuses beyond that itself.
const LARGEST_WAV_BYTES = 2 ** 30;
const LARGEST_WAVE_FILE_BYTES = 0xffffffff + 8;
const WAV_HEADER_BYTES = 44;

// Per column of the picture, the lowest and highest sample of any channel
// (full scale +-1), read from the PCM WAVE file's 16-bit samples.
function waveform(wav) {
  const view = new DataView(wav.buffer, wav.byteOffset, wav.byteLength);
  const channels = view.getUint16(22, true);
  const frames = Math.floor((wav.byteLength - 44) / (2 * channels));
  const columns = Math.max(1, Math.min(WAVEFORM_COLUMNS, frames));
  const peaks = new Float32Array(2 * columns);
  for (let column = 0; column < columns; column++) {
    const from = Math.floor((column * frames) / columns);
    const to = Math.max(from + 1, Math.floor(((column + 1) * frames) / columns));
    let low = 0;
    let high = 0;
    for (let at = 44 + 2 * channels * from; at < 44 + 2 * channels * to; at += 2) {
      const value = view.getInt16(at, true);
      if (value < low) low = value;
      if (value > high) high = value;
    }
    peaks[2 * column] = low / 32768;
    peaks[2 * column + 1] = high / 32767;
  }
  return frames === 0 ? new Float32Array(0) : peaks;
}

const crcTable = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c;
});

// The CRC-32 a ZIP archive states for a member, so "save all" needs no second pass.
function crc32(bytes) {
  let crc = 0xffffffff;
  for (let k = 0; k < bytes.length; k++) crc = crcTable[(crc ^ bytes[k]) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

async function facts(bytes) {
  const reader = await open(bytes);
  try {
    return {
      format: reader.format,
      channels: reader.channels,
      sampleRate: reader.sampleRate,
      bitrate: reader.bitrate,
      frames: reader.frames,
      // Found at open: the blocks that fail to decode (silence in ATRAC3, left out of ATRAC3+).
      damagedBlocks: reader.damagedBlocks,
      loops: reader.loops,
      // The loop the page's player repeats, in the WAV's frames, or null.
      loop: reader.loop,
    };
  } finally {
    reader.close();
  }
}

// Refuses, before decoding anything, a file whose WAV is over the page's
// limit but within a WAVE file's (decodeToWav refuses the rest at once).
function checkSize(info) {
  const size = WAV_HEADER_BYTES + info.frames * info.channels * 2;
  if (size > LARGEST_WAV_BYTES && size <= LARGEST_WAVE_FILE_BYTES) {
    const gib = (size / 2 ** 30).toFixed(2);
    throw new Error(`output too large for this page: ${gib} GiB of WAV, over its 1 GiB (the at3dec program writes up to 4 GiB)`);
  }
}

async function handle({ id, file }) {
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    // The reader knows the exact length from the stream's blocks, without decoding them.
    const info = await facts(bytes);
    checkSize(info);
    const wav = await decodeToWav(bytes);
    const peaks = waveform(wav);
    const crc = crc32(wav);
    const whole = wav.byteOffset === 0 && wav.byteLength === wav.buffer.byteLength ? wav.buffer : wav.slice().buffer;
    self.postMessage({ id, ok: true, wav: whole, info, peaks, crc }, [whole, peaks.buffer]);
  } catch (error) {
    let message = error instanceof Error ? error.message : String(error);
    if (error?.format === 'ATRAC3+' && !(await supportsAtrac3Plus())) message = 'ATRAC3+ is not supported by this build';
    self.postMessage({ id, ok: false, message });
  }
}

// A file written again with the export options: at3conv's file for them.
async function exportWav({ id, file, options }) {
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const wav = await decodeToWav(bytes, options);
    const crc = crc32(wav);
    const whole = wav.byteOffset === 0 && wav.byteLength === wav.buffer.byteLength ? wav.buffer : wav.slice().buffer;
    self.postMessage({ id, exported: true, ok: true, wav: whole, crc }, [whole]);
  } catch (error) {
    self.postMessage({ id, exported: true, ok: false, message: error instanceof Error ? error.message : String(error) });
  }
}

let queue = Promise.resolve();
self.onmessage = ({ data }) => {
  queue = queue.then(() => (data.options ? exportWav(data) : handle(data)));
};

Promise.all([version(), supportsAtrac3Plus()]).then(
  ([text, atrac3Plus]) => self.postMessage({ version: text, atrac3Plus }),
  (error) => self.postMessage({ version: null, message: String(error) }),
);
