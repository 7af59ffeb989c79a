
// ---------------------------------------------------------------------------
// at3dec's JavaScript API. The build appends this to the loader Emscripten
// generates (createAt3decCore above), so the package is one ES module. Every
// function here is a thin client of the library's public C functions.
// ---------------------------------------------------------------------------

/** The library's error codes: the `code` of every error this module raises. */
export const ErrorCode = Object.freeze({
  NOT_RIFF_WAVE: -1,
  MISSING_CHUNKS: -2,
  UNSUPPORTED_LAYOUT: -3,
  MISSING_SETTINGS: -4,
  UNKNOWN_FORMAT: -5,
  DECODER_REFUSED: -6,
  NOTHING_DECODED: -7,
  OUT_OF_MEMORY: -8,
  INVALID_ARGUMENT: -9,
  BAD_BLOCK: -10,
  OUTPUT_TOO_LARGE: -11,
  WRITE_FAILED: -12,
  READ_FAILED: -13,
});

/** The format tags of the coded WAVE files the library reads. */
export const Format = Object.freeze({ ATRAC3: 0x270, ATRAC3P: 0xfffe });

const AT3DEC_ERR_INVALID_ARGUMENT = ErrorCode.INVALID_ARGUMENT;
const AT3DEC_ERR_OUT_OF_MEMORY = ErrorCode.OUT_OF_MEMORY;
const AT3DEC_ERR_OUTPUT_TOO_LARGE = ErrorCode.OUTPUT_TOO_LARGE;
const AT3DEC_FORMAT_ATRAC3P = Format.ATRAC3P;
// The most sample bytes a WAVE file holds: its RIFF size field, 32 bits,
// states them plus the 36 header bytes after it. The program refuses more.
const LARGEST_WAVE_SAMPLE_BYTES = 0xffffffff - 36;
// Frames decoded per call when reading a whole stream: bounds the WebAssembly
// memory a read needs whatever the stream's length.
const READ_CHUNK_FRAMES = 65536;
// WebAssembly memory is limited to 2 GiB; an input must fit in it whole.
const LARGEST_INPUT = 0x7fffffff;

const runsInNode =
  typeof process === 'object' && typeof process.versions === 'object' && typeof process.versions.node === 'string';

// A module of one function that uses a SIMD128 instruction (i8x16.popcnt):
// engines that validate it run the SIMD build.
const SIMD_PROBE = new Uint8Array([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, // header
  0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b, // type: () -> v128
  0x03, 0x02, 0x01, 0x00, // one function of that type
  0x0a, 0x0a, 0x01, 0x08, 0x00, 0x41, 0x00, 0xfd, 0x0f, 0xfd, 0x62, 0x0b, // i32.const 0, i8x16.splat, i8x16.popcnt
]);

// The SIMD build where the engine has SIMD128, else the plain one. In Node,
// AT3DEC_SIMD=plain in the environment picks the plain one, as it picks the
// native library's plain path.
function simdWanted() {
  if (runsInNode && process.env.AT3DEC_SIMD === 'plain') return false;
  try {
    return WebAssembly.validate(SIMD_PROBE);
  } catch {
    return false;
  }
}

let corePromise = null;
let simdLoaded = false;

// The WebAssembly module, instantiated once on first use. Browsers fetch the
// .wasm beside this file; Node reads it from disk.
function loadCore() {
  if (corePromise === null) {
    corePromise = (async () => {
      const simd = simdWanted();
      const wasmName = simd ? 'at3dec.simd.wasm' : 'at3dec.wasm';
      const settings = { locateFile: (path) => new URL(path.endsWith('.wasm') ? wasmName : path, import.meta.url).href };
      const wasmUrl = new URL(wasmName, import.meta.url);
      if (runsInNode && wasmUrl.protocol === 'file:') {
        const fs = await import('node:fs/promises');
        settings.wasmBinary = await fs.readFile(wasmUrl);
      }
      const core = await createAt3decCore(settings);
      simdLoaded = simd;
      return core;
    })();
    corePromise.catch(() => {
      corePromise = null; // a later call tries again
    });
  }
  return corePromise;
}

function readCString(core, pointer) {
  const heap = core.HEAPU8;
  let end = pointer;
  while (heap[end] !== 0) end++;
  return new TextDecoder().decode(heap.subarray(pointer, end));
}

// The error with `format` set to the format the file states ("ATRAC3" or
// "ATRAC3+") when its container could be read, so a host can tell a refused
// ATRAC3+ file from a damaged one.
function withFormat(core, image, size, error) {
  const tag = core._at3dec_js_format_tag(image, size);
  if (tag !== 0) error.format = tag === AT3DEC_FORMAT_ATRAC3P ? 'ATRAC3+' : 'ATRAC3';
  return error;
}

function libraryError(core, code, ErrorType = Error) {
  const error = new ErrorType(readCString(core, core._at3dec_strerror(code)));
  error.code = code;
  return error;
}

// The bytes of a Uint8Array, any other typed array or DataView, or an
// ArrayBuffer or SharedArrayBuffer; null for anything else, and for a view of
// an ArrayBuffer that was detached (transferred), which holds no bytes.
function asBytes(input) {
  try {
    if (ArrayBuffer.isView(input)) {
      // Making a view over a detached buffer throws; an empty view of a live one does not.
      const bytes = new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
      return isDetached(input.buffer) ? null : bytes;
    }
    if (input instanceof ArrayBuffer) return isDetached(input) ? null : new Uint8Array(input);
    if (typeof SharedArrayBuffer === 'function' && input instanceof SharedArrayBuffer) return new Uint8Array(input);
  } catch {
    return null;
  }
  return null;
}

function isDetached(buffer) {
  if (typeof buffer.detached === 'boolean') return buffer.detached;
  if (buffer.byteLength !== 0 || !(buffer instanceof ArrayBuffer)) return false;
  try {
    new Uint8Array(buffer); // throws once the buffer is detached
    return false;
  } catch {
    return true;
  }
}

// The input's bytes copied into WebAssembly memory, as { core, image, size };
// the caller frees `image`. Not bytes: the library's "invalid argument", as a
// TypeError. Nothing is left allocated when it throws.
async function copiedInput(input) {
  const core = await loadCore();
  // From here on synchronous: the input cannot change (or be detached) midway.
  const bytes = asBytes(input);
  if (bytes === null) throw libraryError(core, AT3DEC_ERR_INVALID_ARGUMENT, TypeError);
  const size = bytes.length;
  const image = size > LARGEST_INPUT ? 0 : core._malloc(Math.max(size, 1));
  if (image === 0) throw libraryError(core, AT3DEC_ERR_OUT_OF_MEMORY);
  try {
    core.HEAPU8.set(bytes, image);
  } catch {
    core._free(image);
    throw libraryError(core, AT3DEC_ERR_INVALID_ARGUMENT, TypeError);
  }
  return { core, image, size };
}

// A JavaScript array of `length` elements; running out of memory is the library's error.
function newArray(core, Type, length) {
  try {
    return new Type(length);
  } catch (error) {
    if (error instanceof RangeError) throw libraryError(core, AT3DEC_ERR_OUT_OF_MEMORY);
    throw error;
  }
}

function allocate(core, size) {
  const pointer = core._malloc(size);
  if (pointer === 0) throw libraryError(core, AT3DEC_ERR_OUT_OF_MEMORY);
  return pointer;
}

/** The linked library's version, "MAJOR.MINOR.PATCH". */
export async function version() {
  const core = await loadCore();
  return readCString(core, core._at3dec_version());
}

/** Whether the module runs the SIMD128 build (the engine has WebAssembly SIMD); the output is the same either way. */
export async function usesSimd() {
  await loadCore();
  return simdLoaded;
}

/** Whether this build decodes ATRAC3+ (a build with only stand-in tables refuses it). */
export async function supportsAtrac3Plus() {
  const core = await loadCore();
  return core._at3dec_supports(AT3DEC_FORMAT_ATRAC3P) === 1;
}

// The render options of decodeToWav(), decode(), open() and toAudioBuffer(),
// checked as the converter program checks its own: the library's render mode
// fields, or a RangeError/TypeError (code INVALID_ARGUMENT) that names the
// valid values.
const RENDER_OPTION_NAMES = ['loops', 'fade', 'fadeDelay', 'trim', 'keepLoops', 'float'];
const MOST_LOOPS = 1000000;
const LONGEST_FADE_SECONDS = 86400;

function optionError(message, ErrorType = RangeError) {
  const error = new ErrorType(message);
  error.code = AT3DEC_ERR_INVALID_ARGUMENT;
  return error;
}

function renderOptions(options) {
  if (options === undefined || options === null) options = {};
  if (typeof options !== 'object') throw optionError(`options must be an object, not ${typeof options}`, TypeError);
  for (const name of Object.keys(options)) {
    if (!RENDER_OPTION_NAMES.includes(name)) {
      throw optionError(`unknown option ${JSON.stringify(name)} (${RENDER_OPTION_NAMES.join(', ')})`, TypeError);
    }
  }
  const flag = (name) => {
    const value = options[name];
    if (value === undefined || value === null) return false;
    if (typeof value !== 'boolean') throw optionError(`${name} must be true or false, not ${String(value)}`, TypeError);
    return value;
  };
  const seconds = (name, fallback) => {
    const value = options[name];
    if (value === undefined || value === null) return fallback;
    if (typeof value !== 'number' || !(value >= 0 && value <= LONGEST_FADE_SECONDS)) {
      throw optionError(`${name} must be seconds from 0 to ${LONGEST_FADE_SECONDS}, not ${String(value)}`);
    }
    return value;
  };
  let loops = 0; // no loop rendering
  if (options.loops !== undefined && options.loops !== null) {
    loops = options.loops;
    if (!Number.isInteger(loops) || loops < 1 || loops > MOST_LOOPS) {
      throw optionError(`loops must be a whole number from 1 to ${MOST_LOOPS}, not ${String(loops)}`);
    }
  }
  const fadeGiven = options.fade !== undefined && options.fade !== null;
  const delayGiven = options.fadeDelay !== undefined && options.fadeDelay !== null;
  const fade = seconds('fade', 10);
  const fadeDelay = seconds('fadeDelay', 0);
  if ((fadeGiven || delayGiven) && loops === 0) throw optionError('fade and fadeDelay need loops');
  return { loops, fade, fadeDelay, trim: flag('trim'), keepLoops: flag('keepLoops'), float: flag('float') };
}

function isPlainRender(render) {
  return render.loops === 0 && !render.trim && !render.keepLoops && !render.float;
}

// Runs `write` (a glue call whose writer hands its bytes to Module.onWaveBytes)
// and returns the file it wrote; a failure throws the library's error.
function collectWave(core, write) {
  let output = null;
  let filled = 0;
  let outOfMemory = false;
  core.onWaveBytes = (pointer, size) => {
    try {
      const piece = core.HEAPU8.subarray(pointer, pointer + size);
      if (output === null || filled + size > output.length) {
        // The first piece is the header, whose RIFF size states the whole file.
        let wanted = Math.max(2 * (output === null ? 0 : output.length), filled + size);
        if (output === null && size >= 8) {
          wanted = Math.max(wanted, new DataView(piece.buffer, piece.byteOffset, 8).getUint32(4, true) + 8);
        }
        const grown = new Uint8Array(wanted);
        if (output !== null) grown.set(output.subarray(0, filled));
        output = grown;
      }
      output.set(piece, filled);
      filled += size;
      return 0;
    } catch {
      outOfMemory = true; // no room for the output on the JavaScript side
      return 1;
    }
  };
  try {
    const code = write();
    if (code !== 0) throw libraryError(core, outOfMemory ? AT3DEC_ERR_OUT_OF_MEMORY : code);
  } finally {
    core.onWaveBytes = null;
  }
  if (output === null) return new Uint8Array(0);
  return filled === output.length ? output : output.slice(0, filled);
}

/**
 * Decodes a coded WAVE file into a PCM WAVE file. Without options: exactly
 * the bytes the at3dec program writes for it. With render options
 * `{loops, fade, fadeDelay, trim, keepLoops, float}`: exactly the bytes the
 * at3conv program writes with the same options (--loops, --fade,
 * --fade-delay, --trim, --keep-loops, --float).
 */
export async function decodeToWav(input, options) {
  const render = renderOptions(options);
  if (isPlainRender(render)) {
    const { core, image, size } = await copiedInput(input);
    try {
      return collectWave(core, () => core._at3dec_js_decode_wave(image, size, 0)); // no settings: silent, best level
    } catch (error) {
      throw withFormat(core, image, size, error);
    } finally {
      core._free(image);
    }
  }
  const reader = await openRendered(input, render);
  try {
    return reader.writeWav(render);
  } finally {
    reader.close();
  }
}

const closeOnCollection =
  typeof FinalizationRegistry === 'function'
    ? new FinalizationRegistry(({ core, handle, image, scratch }) => {
        core._at3dec_file_close(handle);
        core._free(image);
        core._free(scratch);
      })
    : null;

/**
 * A reader of one coded WAVE file: its facts, and its samples from any frame.
 * Made by open(); close() gives its WebAssembly memory back.
 */
export class Reader {
  #core;
  #handle;
  #image;
  #size;
  #scratch; // 16 bytes for the 64-bit values the library writes
  #token = {};

  constructor(core, handle, image, size, scratch, render) {
    this.#core = core;
    this.#handle = handle;
    this.#image = image;
    this.#size = size;
    this.#scratch = scratch;
    const f = handle;
    // The render mode first: it decides `frames` and `loop`.
    this.#check(core._at3dec_js_set_render(f, render.trim ? 1 : 0, render.loops, render.fade, render.fadeDelay));
    /** "ATRAC3" or "ATRAC3+". */
    this.format = core._at3dec_file_format(f) === AT3DEC_FORMAT_ATRAC3P ? 'ATRAC3+' : 'ATRAC3';
    /** 1 or 2. */
    this.channels = core._at3dec_file_channels(f);
    /** In Hz, as the file states it. */
    this.sampleRate = core._at3dec_file_sample_rate(f) >>> 0;
    /** The exact number of frames (samples per channel) the reader gives: the decoded stream, or its render. */
    this.frames = Number(BigInt.asUintN(64, core._at3dec_file_frames(f)));
    /** Bytes per coded block. */
    this.blockSize = core._at3dec_file_block_size(f);
    /** The coded bit rate in bits per second. */
    this.bitrate = core._at3dec_file_bitrate(f) >>> 0;
    /** The stream's whole coded blocks. */
    this.blockCount = Number(BigInt.asUintN(64, core._at3dec_file_block_count(f)));
    /**
     * How many of those blocks are damaged (fail to decode), found at open
     * without decoding: an ATRAC3 one reads as 1024 frames of silence, an
     * ATRAC3+ one yields nothing (`frames` already leaves it out).
     */
    this.damagedBlocks = Number(BigInt.asUintN(64, core._at3dec_file_damaged_blocks(f)));
    /** The length the file's 'fact' chunk states, in frames, or null. */
    this.statedFrames = core._at3dec_file_stated_frames(f, scratch) === 1 ? this.#scratchValue(0) : null;
    /**
     * The start offset the 'fact' chunk states, in frames, or null: the decoded
     * frame where the encoder's input begins. Loop frames count the same frames.
     */
    this.startOffset = core._at3dec_file_start_offset(f, scratch) === 1 ? this.#scratchValue(0) : null;
    /** The loops the file's 'smpl' chunk states: first and last frame (inclusive). */
    this.loops = [];
    const loopCount = core._at3dec_file_loop_count(f);
    for (let index = 0; index < loopCount; index++) {
      this.#check(core._at3dec_file_loop(f, index, scratch, scratch + 8));
      this.loops.push({ start: this.#scratchValue(0), end: this.#scratchValue(8) });
    }
    /**
     * The loop in this reader's output frames, or null: the loop a loop render
     * plays (its first pass), else the file's usable loop where the straight
     * (or trimmed) output lies, ready to be played seamlessly forever.
     */
    this.loop = null;
    const found = render.loops > 0
      ? core._at3dec_file_render_loop(f, scratch, scratch + 8)
      : core._at3dec_js_playback_loop(image, size, render.trim ? 1 : 0, scratch, scratch + 8);
    if (found === 1) this.loop = { start: this.#scratchValue(0), end: this.#scratchValue(8) };
    if (closeOnCollection !== null) closeOnCollection.register(this, { core, handle, image, scratch }, this.#token);
  }

  #scratchValue(offset) {
    const heap = this.#core.HEAPU8;
    return Number(new DataView(heap.buffer, this.#scratch + offset, 8).getBigUint64(0, true));
  }

  #check(code) {
    if (code !== 0) throw libraryError(this.#core, code);
  }

  #open() {
    if (this.#handle === 0) throw libraryError(this.#core, AT3DEC_ERR_INVALID_ARGUMENT);
    return this.#handle;
  }

  /** The current position in frames. */
  get position() {
    return Number(BigInt.asUintN(64, this.#core._at3dec_file_tell(this.#open())));
  }

  /** Moves to a frame, 0 .. frames; reading from there gives exactly what a read from frame 0 gives there. */
  seek(frame) {
    const handle = this.#open();
    if (typeof frame !== 'number' || !Number.isInteger(frame)) {
      throw optionError(`frame must be a whole number, not ${typeof frame === 'number' ? frame : typeof frame}`, TypeError);
    }
    if (frame < 0 || frame > this.frames) throw optionError(`frame ${frame} is outside the stream (0 .. ${this.frames})`);
    this.#check(this.#core._at3dec_file_seek(handle, BigInt(frame)));
  }

  // Reads up to `frames` frames through `readChunk(pointer, count) -> got`,
  // `bytesPerValue` bytes per sample, and hands each chunk to `take`.
  #readInChunks(frames, bytesPerValue, readFunction, take) {
    const handle = this.#open();
    const core = this.#core;
    if (!Number.isSafeInteger(frames) || frames < 0) throw libraryError(core, AT3DEC_ERR_INVALID_ARGUMENT, RangeError);
    const chunk = Math.min(frames, READ_CHUNK_FRAMES);
    const buffer = allocate(core, Math.max(chunk, 1) * this.channels * bytesPerValue);
    let done = 0;
    try {
      while (done < frames) {
        this.#check(readFunction(handle, buffer, Math.min(chunk, frames - done), this.#scratch));
        const got = new DataView(core.HEAPU8.buffer, this.#scratch, 4).getUint32(0, true);
        if (got === 0) break;
        take(buffer, got, done);
        done += got;
      }
    } finally {
      core._free(buffer);
    }
    return done;
  }

  /**
   * Reads up to `frames` frames from the position and moves past them: one
   * Float32Array per channel (full scale +-1.0), shorter only at the end.
   */
  read(frames) {
    const channels = this.channels;
    const wanted = Math.min(frames, Math.max(this.frames - this.position, 0));
    const core = this.#core;
    const planes = Array.from({ length: channels }, () => newArray(core, Float32Array, Number.isSafeInteger(wanted) ? wanted : 0));
    const got = this.#readInChunks(frames, 4, core._at3dec_file_read_float, (pointer, count, at) => {
      const values = new Float32Array(core.HEAPU8.buffer, pointer, count * channels);
      for (let c = 0; c < channels; c++) {
        const plane = planes[c];
        for (let k = 0; k < count; k++) plane[at + k] = values[k * channels + c];
      }
    });
    return got === wanted ? planes : planes.map((plane) => plane.slice(0, got));
  }

  /**
   * Reads up to `frames` frames as interleaved 16-bit samples, exactly those
   * of the program's output, and moves past them.
   */
  readInt16(frames) {
    const channels = this.channels;
    const wanted = Math.min(frames, Math.max(this.frames - this.position, 0));
    const core = this.#core;
    const samples = newArray(core, Int16Array, Number.isSafeInteger(wanted) ? wanted * channels : 0);
    const got = this.#readInChunks(frames, 2, core._at3dec_file_read_s16, (pointer, count, at) => {
      samples.set(new Int16Array(core.HEAPU8.buffer, pointer, count * channels), at * channels);
    });
    return got === wanted ? samples : samples.slice(0, got * channels);
  }

  /**
   * The reader's whole output, from frame 0, as a PCM WAVE file through the
   * library's writer: 32-bit float with `float`, the file's loops in a 'smpl'
   * chunk with `keepLoops`. Leaves the reader at its end.
   */
  writeWav(options) {
    const handle = this.#open();
    const { float, keepLoops } = renderOptions(options === undefined || options === null ? undefined
      : { float: options.float, keepLoops: options.keepLoops });
    return collectWave(this.#core, () => this.#core._at3dec_js_write_wav(handle, float ? 1 : 0, keepLoops ? 1 : 0));
  }

  /** Gives the reader's WebAssembly memory back. Later calls are harmless. */
  close() {
    if (this.#handle === 0) return;
    const core = this.#core;
    if (closeOnCollection !== null) closeOnCollection.unregister(this.#token);
    core._at3dec_file_close(this.#handle);
    core._free(this.#image);
    core._free(this.#scratch);
    this.#handle = 0;
  }
}

if (typeof Symbol.dispose === 'symbol') {
  Reader.prototype[Symbol.dispose] = Reader.prototype.close;
}

/** Opens a reader over a coded WAVE file (the bytes are copied; the caller may reuse them). */
export async function open(input, options) {
  return openRendered(input, renderOptions(options));
}

// open() with its options already checked (as renderOptions() gives them).
async function openRendered(input, render) {
  const { core, image, size } = await copiedInput(input);
  let scratch = 0;
  let out = 0;
  let handle = 0;
  try {
    scratch = allocate(core, 16);
    out = allocate(core, 4);
    const code = core._at3dec_file_open_memory(image, size, 0, out);
    if (code !== 0) throw withFormat(core, image, size, libraryError(core, code));
    handle = new DataView(core.HEAPU8.buffer, out, 4).getUint32(0, true);
    core._free(out);
    out = 0;
    return new Reader(core, handle, image, size, scratch, render);
  } catch (error) {
    // (A reader that failed to build never registered for collection.)
    if (handle !== 0) core._at3dec_file_close(handle);
    if (out !== 0) core._free(out);
    if (scratch !== 0) core._free(scratch);
    core._free(image);
    throw error;
  }
}

/**
 * Decodes a whole coded WAVE file to planar floats (full scale +-1.0): the
 * samples whose 16-bit form is the program's output, or with render options
 * (`loops`, `fade`, `fadeDelay`, `trim`) the converter program's. Refuses what
 * the program refuses: an output whose 16-bit form would not fit in a WAVE
 * file (over 4 GiB) is "output too large for a WAVE file", before any
 * decoding. `loop` is the reader's loop in these frames (see Reader.loop).
 */
export async function decode(input, options) {
  const reader = await open(input, options);
  try {
    if (reader.frames * reader.channels * 2 > LARGEST_WAVE_SAMPLE_BYTES) {
      throw libraryError(await loadCore(), AT3DEC_ERR_OUTPUT_TOO_LARGE);
    }
    const sampleRate = reader.sampleRate;
    const channels = reader.read(reader.frames);
    return { sampleRate, channels, frames: channels[0].length, loop: reader.loop };
  } finally {
    reader.close();
  }
}

/**
 * A Web Audio AudioBuffer of a reader's whole output (read from frame 0; the
 * reader's position is kept), or of coded bytes opened with the render
 * options given. `loopStart` and `loopEnd` are the reader's loop in seconds,
 * ready for an AudioBufferSourceNode's loopStart/loopEnd with loop = true
 * (null when there is no loop): the playback then wraps from the loop's last
 * frame to its first, as the stream does.
 */
export async function toAudioBuffer(context, source, options) {
  if (context === null || typeof context !== 'object' || typeof context.createBuffer !== 'function') {
    throw optionError('context must be an AudioContext or OfflineAudioContext', TypeError);
  }
  const owned = !(source instanceof Reader);
  if (!owned && options !== undefined) {
    throw optionError('render options go to open() when the source is a Reader', TypeError);
  }
  const reader = owned ? await open(source, options) : source;
  try {
    const back = reader.position;
    reader.seek(0);
    const planes = reader.read(reader.frames);
    reader.seek(back);
    const buffer = context.createBuffer(reader.channels, Math.max(planes[0].length, 1), reader.sampleRate);
    planes.forEach((plane, channel) => buffer.copyToChannel(plane, channel));
    const loop = reader.loop;
    return {
      buffer,
      loop,
      loopStart: loop === null ? null : loop.start / reader.sampleRate,
      loopEnd: loop === null ? null : (loop.end + 1) / reader.sampleRate,
    };
  } finally {
    if (owned) reader.close();
  }
}
