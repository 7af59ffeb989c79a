// at3dec: ATRAC3 and ATRAC3+ WAVE files decoded in WebAssembly, with exactly
// the bytes and samples of the at3dec program.
//
// Every function that fails rejects (or throws) an Error whose message is the
// library's one-line text for the failure (e.g. "not a RIFF WAVE file") and
// whose `code` is the library's negative error code (one of ErrorCode); the
// module stays usable. An argument that is not bytes (a view of a detached
// ArrayBuffer included) is a TypeError, "invalid argument".
// Inputs are copied; the caller keeps its bytes.

/** A coded WAVE file: a Uint8Array, any other typed array or DataView, or an ArrayBuffer or SharedArrayBuffer. */
export type Bytes = ArrayBufferLike | ArrayBufferView;

/** An Error raised by the library: `message` is its text, `code` its error code. */
export interface At3decError extends Error {
  code: number;
  /**
   * From decodeToWav, decode and open: the format the file states, when its
   * container could be read (e.g. "ATRAC3+" for a file this build refuses
   * with "couldn't start the decoder").
   */
  format?: 'ATRAC3' | 'ATRAC3+';
}

/** The library's error codes, as the `code` of the errors this module raises. */
export declare const ErrorCode: Readonly<{
  NOT_RIFF_WAVE: -1;
  MISSING_CHUNKS: -2;
  UNSUPPORTED_LAYOUT: -3;
  MISSING_SETTINGS: -4;
  UNKNOWN_FORMAT: -5;
  DECODER_REFUSED: -6;
  NOTHING_DECODED: -7;
  OUT_OF_MEMORY: -8;
  INVALID_ARGUMENT: -9;
  BAD_BLOCK: -10;
  OUTPUT_TOO_LARGE: -11;
  WRITE_FAILED: -12;
  READ_FAILED: -13;
}>;

/** The format tags (the 'fmt ' chunk's first field) of the files the library reads. */
export declare const Format: Readonly<{ ATRAC3: 0x270; ATRAC3P: 0xfffe }>;

/** The library's version, "MAJOR.MINOR.PATCH". */
export function version(): Promise<string>;

/**
 * Whether the module runs its SIMD128 build (at3dec.simd.wasm), chosen where
 * the engine has WebAssembly SIMD; the plain at3dec.wasm elsewhere, or in Node
 * with AT3DEC_SIMD=plain in the environment. The output is the same either way.
 */
export function usesSimd(): Promise<boolean>;

/** Whether this build decodes ATRAC3+ (the published build refuses it: it carries stand-in tables). */
export function supportsAtrac3Plus(): Promise<boolean>;

/**
 * How a file is rendered and written; every field is optional. Without any,
 * the output is the at3dec program's; with some, it is the at3conv program's
 * for the same options. A value out of range is a RangeError, an unknown
 * field or a value of the wrong type a TypeError (code INVALID_ARGUMENT),
 * whose message names the valid values.
 */
export interface RenderOptions {
  /** Play the file's loop this many times (1 to 1000000), then fade out; absent: no loop rendering. */
  loops?: number;
  /** Seconds of the fade after the last pass (0 to 86400; default 10). Needs `loops`. */
  fade?: number;
  /** Seconds of further looping at full level before the fade (0 to 86400; default 0). Needs `loops`. */
  fadeDelay?: number;
  /** Only the stated audio: without the encoder's delay and the last block's padding (needs a 'fact' chunk). */
  trim?: boolean;
  /** decodeToWav: keep the loops that lie in the output in a 'smpl' chunk. */
  keepLoops?: boolean;
  /** decodeToWav: 32-bit float samples instead of 16-bit. */
  float?: boolean;
}

/**
 * A PCM WAVE file. Without options: exactly the bytes the at3dec program
 * writes for the input; with options: exactly the bytes at3conv writes with
 * --loops, --fade, --fade-delay, --trim, --keep-loops and --float.
 */
export function decodeToWav(bytes: Bytes, options?: RenderOptions): Promise<Uint8Array>;

/** The whole stream as planar floats (full scale +-1.0), one array per channel. */
export interface DecodedAudio {
  sampleRate: number;
  channels: Float32Array[];
  /** Samples per channel: the length of each array. */
  frames: number;
  /** The loop in these frames, as Reader.loop gives it, or null. */
  loop: Loop | null;
}

/**
 * Decodes the whole stream: the samples whose 16-bit form is the program's
 * output. Refuses what the program refuses: a stream whose 16-bit output would
 * not fit in a WAVE file (over 4 GiB) rejects with "output too large for a WAVE
 * file" (ErrorCode.OUTPUT_TOO_LARGE) before any decoding; open() reads it.
 */
export function decode(bytes: Bytes, options?: RenderOptions): Promise<DecodedAudio>;

/** A loop the file's 'smpl' chunk states: its first and last frame (inclusive), as stated. */
export interface Loop {
  start: number;
  end: number;
}

/**
 * A reader of one coded WAVE file, made by open(). It holds WebAssembly memory
 * (the file and the decoder) until close(); with `using` (where the engine has
 * Symbol.dispose) it closes itself. A reader that is garbage-collected unclosed
 * is closed then.
 */
export declare class Reader {
  private constructor();
  /** "ATRAC3" or "ATRAC3+". */
  readonly format: 'ATRAC3' | 'ATRAC3+';
  /** 1 or 2. */
  readonly channels: number;
  /** In Hz, as the file states it. */
  readonly sampleRate: number;
  /**
   * The exact number of frames (samples per channel) the reader gives: the
   * decoded stream (what the program writes), or its render under render options.
   */
  readonly frames: number;
  /** Bytes per coded block. */
  readonly blockSize: number;
  /** The coded bit rate in bits per second. */
  readonly bitrate: number;
  /** The stream's whole coded blocks. */
  readonly blockCount: number;
  /**
   * How many of the stream's blocks are damaged (fail to decode), found at
   * open without decoding: an ATRAC3 one reads as 1024 frames of silence, an
   * ATRAC3+ one yields nothing (`frames` already leaves it out). 0 for a sound file.
   */
  readonly damagedBlocks: number;
  /** The length the file's 'fact' chunk states (usually less than `frames`: the encoder's delay and padding), or null. */
  readonly statedFrames: number | null;
  /** The start offset the 'fact' chunk states: the decoded frame where the encoder's input begins (loops count the same frames), or null. */
  readonly startOffset: number | null;
  /** The loops the file states, in its order and in decoded-stream frames; empty when it states none. */
  readonly loops: Loop[];
  /**
   * The loop in this reader's output frames, or null: with `loops`, the first
   * pass of the loop the render plays; else the file's first loop where the
   * (trimmed) output holds it, ready to be played seamlessly forever. A loop
   * that does not fit the stream is null.
   */
  readonly loop: Loop | null;
  /** The current position in frames. */
  readonly position: number;
  /**
   * Moves to a frame, 0 .. frames. Reading from there gives exactly what a
   * read from frame 0 gives there. A frame outside that range is a RangeError
   * naming it ("frame 12 is outside the stream (0 .. 10)"), a frame that is
   * not a whole number a TypeError; both with code INVALID_ARGUMENT.
   */
  seek(frame: number): void;
  /** Up to `frames` frames from the position, one array per channel; shorter only at the end (empty there). */
  read(frames: number): Float32Array[];
  /** As read(), as interleaved 16-bit samples: exactly the program's output samples. */
  readInt16(frames: number): Int16Array;
  /**
   * The reader's whole output from frame 0 as a PCM WAVE file, through the
   * library's writer (`float` and `keepLoops` as in RenderOptions; the render
   * is the one open() was given). Leaves the reader at its end.
   */
  writeWav(options?: Pick<RenderOptions, 'float' | 'keepLoops'>): Uint8Array;
  /** Gives the memory back; a closed reader's methods throw ("invalid argument"). Closing twice is harmless. */
  close(): void;
  [Symbol.dispose](): void;
}

/**
 * Opens a reader: checks the file as the program does, and measures the
 * stream's exact length; with render options (`loops`, `fade`, `fadeDelay`,
 * `trim`) the reader gives the render the at3conv program writes.
 */
export function open(bytes: Bytes, options?: RenderOptions): Promise<Reader>;

/** A Web Audio buffer and where its loop lies, in seconds. */
export interface LoopedAudioBuffer {
  buffer: AudioBuffer;
  /** The loop in the buffer's frames (first and last, inclusive), or null. */
  loop: Loop | null;
  /** The loop's first frame / sample rate, for AudioBufferSourceNode.loopStart; null without a loop. */
  loopStart: number | null;
  /** The frame after the loop's last / sample rate, for AudioBufferSourceNode.loopEnd; null without a loop. */
  loopEnd: number | null;
}

/**
 * An AudioBuffer made in `context` of a reader's whole output (its position
 * is kept), or of coded bytes opened with the render options given (options
 * go to open() when the source is a Reader). With `loop = true`, `loopStart`
 * and `loopEnd` on an AudioBufferSourceNode, the loop plays seamlessly.
 */
export function toAudioBuffer(
  context: BaseAudioContext,
  source: Reader | Bytes,
  options?: RenderOptions,
): Promise<LoopedAudioBuffer>;
