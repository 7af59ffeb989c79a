// Decodes the page's files off the main thread, one at a time, with the
// at3dec package: the WAV bytes come from decodeToWav (the program's bytes),
// the stream's facts from a reader over the same file.
import { decodeToWav, open, version } from './at3dec.js';

const WAVEFORM_COLUMNS = 1024;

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
      loops: reader.loops,
    };
  } finally {
    reader.close();
  }
}

async function handle({ id, file }) {
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const wav = await decodeToWav(bytes);
    const info = await facts(bytes);
    const peaks = waveform(wav);
    const crc = crc32(wav);
    const whole = wav.byteOffset === 0 && wav.byteLength === wav.buffer.byteLength ? wav.buffer : wav.slice().buffer;
    self.postMessage({ id, ok: true, wav: whole, info, peaks, crc }, [whole, peaks.buffer]);
  } catch (error) {
    self.postMessage({ id, ok: false, message: error instanceof Error ? error.message : String(error) });
  }
}

let queue = Promise.resolve();
self.onmessage = ({ data }) => {
  queue = queue.then(() => handle(data));
};

version().then(
  (text) => self.postMessage({ version: text }),
  (error) => self.postMessage({ version: null, message: String(error) }),
);
