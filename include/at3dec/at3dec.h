/*
 * at3dec: decoding of ATRAC3 and ATRAC3+ audio held in RIFF WAVE files.
 *
 * The library has four levels; use whichever fits the host:
 *
 *  1. File reader (most hosts): at3dec_file_open_memory() or
 *     at3dec_file_open_callbacks() opens a coded WAVE file; the reader knows
 *     the exact length, the loop points and the stated length, reads any
 *     number of interleaved 16-bit or float samples, and seeks to any sample
 *     frame with exactly the samples a continuous read gives there.
 *  2. Whole file in memory: at3dec_decode_wave() turns the bytes of a coded
 *     WAVE file into the bytes of a 16-bit PCM WAVE file, exactly what the
 *     at3dec program writes. at3dec_decode_wave_stream() does the same but
 *     hands the output to a callback as it is decoded, so memory stays flat.
 *  3. Container: at3dec_parse_wave() finds the format fields and the coded
 *     data inside a WAVE file, with the program's checks.
 *  4. Blocks: at3dec_open() makes a decoder from those fields, and
 *     at3dec_decode_block() turns one coded block into planar float samples.
 *
 * Errors are negative int codes (AT3DEC_ERR_*), AT3DEC_OK is 0;
 * at3dec_strerror() gives a one-line text for each.
 *
 * Thread safety: every function may be called from any thread. Distinct
 * decoders and readers may be used from different threads at the same time
 * with no locking by the host; one decoder or reader must not be used by two
 * threads at once.
 * The library keeps no mutable global state: its constant tables are built
 * once, safely, on first use.
 *
 * Memory: the library never reads outside the buffers it is given, whatever
 * they hold. Input buffers are only read and must stay valid as stated per
 * function. Memory the library returns is released with at3dec_free().
 *
 * Compatibility: functions are only ever added, and an existing function or
 * field never changes its meaning. Structs the host allocates either keep
 * their layout for good (At3decStreamInfo, At3decFileCallbacks) or carry
 * reserved space for later fields (At3decSettings, At3decRender,
 * At3decWavOptions). While the major version
 * is 0, any minor version may still break the binary interface, so the shared
 * library's soname carries both numbers (libat3dec.so.0.2); from 1.0 on it
 * carries the major version alone.
 */
#ifndef AT3DEC_AT3DEC_H
#define AT3DEC_AT3DEC_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && defined(AT3DEC_SHARED)
#  if defined(AT3DEC_BUILDING)
#    define AT3DEC_API __declspec(dllexport)
#  else
#    define AT3DEC_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__) || defined(__clang__)
#  define AT3DEC_API __attribute__((visibility("default")))
#else
#  define AT3DEC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- version */

#define AT3DEC_VERSION_MAJOR 0
#define AT3DEC_VERSION_MINOR 3
#define AT3DEC_VERSION_PATCH 0

/* The header's version as one number, for comparisons at compile time. */
#define AT3DEC_VERSION_NUMBER \
    ((AT3DEC_VERSION_MAJOR << 16) | (AT3DEC_VERSION_MINOR << 8) | AT3DEC_VERSION_PATCH)

/*
 * The library's version as "MAJOR.MINOR.PATCH". This is the version of the
 * library actually linked, which may differ from the AT3DEC_VERSION_* macros
 * of the header a host was compiled with.
 * Returns a static string; never null.
 */
AT3DEC_API const char *at3dec_version(void);

/*
 * The linked library's version as (MAJOR << 16) | (MINOR << 8) | PATCH, the
 * same form as AT3DEC_VERSION_NUMBER, for hosts that check at run time, e.g.
 * at3dec_version_number() >= AT3DEC_VERSION_NUMBER.
 */
AT3DEC_API uint32_t at3dec_version_number(void);

/* ----------------------------------------------------------------- errors */

#define AT3DEC_OK 0
/* The input does not start with a RIFF WAVE header. */
#define AT3DEC_ERR_NOT_RIFF_WAVE (-1)
/* No usable 'fmt ' chunk, or no 'data' chunk after it. */
#define AT3DEC_ERR_MISSING_CHUNKS (-2)
/* Not one or two channels, or a block size of 0. */
#define AT3DEC_ERR_UNSUPPORTED_LAYOUT (-3)
/* An ATRAC3 'fmt ' chunk without its 14 codec bytes. */
#define AT3DEC_ERR_MISSING_SETTINGS (-4)
/* Another format tag than ATRAC3 (0x270) or ATRAC3+ (0xFFFE), or an
 * extensible file whose sub-format is another registered format. */
#define AT3DEC_ERR_UNKNOWN_FORMAT (-5)
/* The decoder refused the stream's settings (this includes ATRAC3+ in a
 * build that cannot decode it; see at3dec_supports()). */
#define AT3DEC_ERR_DECODER_REFUSED (-6)
/* The 'data' chunk holds no whole block, or no block produced samples. */
#define AT3DEC_ERR_NOTHING_DECODED (-7)
/* Memory ran out. */
#define AT3DEC_ERR_OUT_OF_MEMORY (-8)
/* A null pointer or an out-of-range value where the function needs one. */
#define AT3DEC_ERR_INVALID_ARGUMENT (-9)
/* One coded block failed to decode; the decoder stays usable. */
#define AT3DEC_ERR_BAD_BLOCK (-10)
/* The decoded samples would not fit a WAVE file (over 4 GiB). */
#define AT3DEC_ERR_OUTPUT_TOO_LARGE (-11)
/* The host's write callback reported a failure. */
#define AT3DEC_ERR_WRITE_FAILED (-12)
/* The host's read, seek or size callback reported a failure. */
#define AT3DEC_ERR_READ_FAILED (-13)

/*
 * A one-line English text for an error code, without a line feed. For the
 * codes from AT3DEC_ERR_NOT_RIFF_WAVE to AT3DEC_ERR_OUT_OF_MEMORY, and for
 * AT3DEC_ERR_OUTPUT_TOO_LARGE and AT3DEC_ERR_WRITE_FAILED, it is exactly the
 * line the at3dec program prints for that failure; AT3DEC_ERR_READ_FAILED
 * gives "couldn't read the input", as the program says when its input fails.
 * Returns a static string; never null (an unknown code gives a generic text).
 */
AT3DEC_API const char *at3dec_strerror(int code);

/* -------------------------------------------------------------- container */

/* The two format tags this library decodes. */
#define AT3DEC_FORMAT_ATRAC3 0x270
#define AT3DEC_FORMAT_ATRAC3P 0xFFFE

/*
 * What at3dec_parse_wave() finds in a WAVE file. The pointers point into the
 * caller's image and are valid as long as it is. Hosts fill it through
 * at3dec_parse_wave() or set every field, for a stream from another container.
 *
 * Its layout is fixed for good: hosts allocate it, so it never grows. Facts
 * found later (the exact length, loop points, the stated length, the sample
 * rate as an unsigned number) come from the file reader's functions.
 */
typedef struct At3decStreamInfo {
    int format_tag;                   /* AT3DEC_FORMAT_ATRAC3 or AT3DEC_FORMAT_ATRAC3P */
    int channels;                     /* 1 or 2 */
    int sample_rate;                  /* as the file states it, in Hz; a stated rate
                                         above INT_MAX reads negative here, while
                                         at3dec_file_sample_rate() gives it whole */
    int block_align;                  /* bytes per coded block, > 0 */
    const unsigned char *codec_data;  /* the 'fmt ' body from byte 18 on */
    size_t codec_data_size;           /* may be 0 */
    const unsigned char *data;        /* the 'data' chunk's body */
    size_t data_size;                 /* its usable size (cut to the image) */
} At3decStreamInfo;

/*
 * Walks the chunks of a RIFF WAVE file held in image[0..size) and checks,
 * in this order, what the at3dec program checks before decoding: the RIFF
 * WAVE header (AT3DEC_ERR_NOT_RIFF_WAVE), a 'fmt ' chunk of at least 16
 * bytes followed by a 'data' chunk (AT3DEC_ERR_MISSING_CHUNKS), one or two
 * channels and a block size above 0 (AT3DEC_ERR_UNSUPPORTED_LAYOUT), the
 * 14 ATRAC3 settings bytes (AT3DEC_ERR_MISSING_SETTINGS) and the format tag
 * (AT3DEC_ERR_UNKNOWN_FORMAT). A chunk that claims more bytes than remain is
 * cut to the rest of the image; the first 'data' chunk ends the walk.
 * Never reads outside the image.
 *
 * On AT3DEC_OK, *info is filled; on failure it is left unchanged.
 * AT3DEC_ERR_INVALID_ARGUMENT when image (with size > 0) or info is null.
 */
AT3DEC_API int at3dec_parse_wave(const unsigned char *image, size_t size, At3decStreamInfo *info);

/*
 * 1 when this build decodes the format with that tag, else 0. ATRAC3: 1 in
 * every build. ATRAC3+: 1 in a build made with the format's own tables; 0 in
 * a default build, which carries only stand-in tables and refuses ATRAC3+
 * rather than produce wrong audio; 1 in a test build that opts into the
 * stand-in tables (AT3DEC_ATRAC3P_STANDIN), whose ATRAC3+ output is wrong
 * for real files.
 */
AT3DEC_API int at3dec_supports(int format_tag);

/* --------------------------------------------------------------- settings */

/* Log levels, from the most to the least severe. */
#define AT3DEC_LOG_ERROR 1   /* a block failed to decode, a read failed */
#define AT3DEC_LOG_WARNING 2 /* something was ignored: a malformed chunk */
#define AT3DEC_LOG_INFO 3    /* what a reader found in the file */
#define AT3DEC_LOG_DEBUG 4   /* details of the decoders' work */

/*
 * Receives one message: its level and one line of English text without a
 * line feed, valid only during the call. It is called on the thread that
 * called the library, from inside that call, and only for messages of the
 * decoder, reader or whole-file call it was given to. It must not call back
 * into the decoder or reader that logs; any other call is fine. A call made
 * with no log (null settings, or settings whose log is null) logs nothing,
 * wherever it is made, so a callback that decodes per message never calls
 * itself; one that hands itself to the calls it makes recurses as deep as
 * it lets them.
 */
typedef void (*At3decLogFn)(void *opaque, int level, const char *line);

/*
 * Settings for a decoder or a reader. Fill it with at3dec_default_settings(),
 * then change the fields you need. It is read only during the open call.
 * Later versions take new fields from `reserved`, with 0 meaning the old
 * behaviour, so a host built against this header keeps working.
 */
typedef struct At3decSettings {
    At3decLogFn log;      /* null (the default): silent */
    void *log_opaque;     /* passed to log as it is */
    int log_level;        /* the least severe level passed to log; 0 (the
                             default) means AT3DEC_LOG_WARNING */
    int max_simd;         /* the most capable instruction set the decoder
                             may use (AT3DEC_SIMD_*); 0 (the default) means
                             the best this processor has */
    unsigned char reserved[56]; /* zero */
} At3decSettings;

/* Sets every field to its default: no log, the best instruction set, and
 * zero in reserved. */
AT3DEC_API void at3dec_default_settings(At3decSettings *settings);

/*
 * Instruction sets, for At3decSettings.max_simd. Every level gives exactly
 * the same samples; a lower one is only slower. Capping is for comparing
 * levels, timing them, or avoiding one that misbehaves on a host's machine.
 * The x86 levels rank PLAIN < SSE2 < AVX2, the ARM ones PLAIN < NEON, the
 * WebAssembly ones PLAIN < SIMD128. A cap
 * picks the best level this processor supports that does not rank above it;
 * a cap from another processor family means PLAIN. The environment variable
 * AT3DEC_SIMD ("plain", "sse2", "avx2", "neon" or "simd128") caps every decoder of the
 * process in the same way, and both caps apply.
 */
#define AT3DEC_SIMD_BEST 0  /* no cap */
#define AT3DEC_SIMD_PLAIN 1 /* portable scalar code, on every machine */
#define AT3DEC_SIMD_SSE2 2  /* x86: 4 floats per vector */
#define AT3DEC_SIMD_AVX2 3  /* x86: 8 floats per vector */
#define AT3DEC_SIMD_NEON 4  /* AArch64 Advanced SIMD: 4 floats per vector */
#define AT3DEC_SIMD_SIMD128 5 /* WebAssembly SIMD: 4 floats per vector, in a
                                 module built for it (-msimd128); since 0.3.0 */

/*
 * The instruction set (AT3DEC_SIMD_PLAIN to AT3DEC_SIMD_SIMD128) that decoders
 * and readers opened with these settings use on this machine; settings may be
 * null (the defaults). AT3DEC_ERR_INVALID_ARGUMENT for a max_simd that is not
 * one of AT3DEC_SIMD_*, which the open functions refuse in the same way.
 */
AT3DEC_API int at3dec_simd_level(const At3decSettings *settings);

/* ------------------------------------------------------------ file reader */

/*
 * A reader of one coded WAVE file: decodes on demand into interleaved
 * samples, seeks exactly, and knows the stream's length and loop points.
 * Opaque; made by at3dec_file_open_memory() or at3dec_file_open_callbacks().
 *
 * Opening makes the program's container and decoder checks, with its codes,
 * and reads every block's bits once (without synthesising sound: far cheaper
 * than decoding, about 50 ms per hour of ATRAC3 and 20 ms for ATRAC3+ on one
 * desktop core) to find the exact length, the damaged blocks and what exact
 * seeking needs. Reading then yields exactly the
 * samples the at3dec program writes: a damaged ATRAC3 block reads as 1024
 * frames of silence, a damaged ATRAC3+ block yields nothing. Frames are
 * counted per channel (one frame holds one sample of each channel).
 *
 * Memory: a reader holds its decoders and buffers, under 250 KB, and over
 * callbacks at most 64 KB of the file at once. For exact seeking it also
 * keeps a checkpoint every 128 blocks, or every 18 KB of coded blocks when
 * that is more: about 8.9 KB each for ATRAC3+ (about 5.3 MB per hour of
 * audio at 44.1 kHz, mono or stereo), 160 bytes each for ATRAC3 (about
 * 0.2 MB per hour); never more than half the size of the coded data plus
 * one checkpoint, whatever the block size.
 */
typedef struct At3decFile At3decFile;

/*
 * Opens a reader over a whole coded WAVE file in image[0..size). The image is
 * read, never written, and must stay valid and unchanged until
 * at3dec_file_close(). settings may be null (the defaults).
 *
 * On AT3DEC_OK, *out holds the reader, positioned at frame 0. Otherwise *out
 * is null and the result is one of the errors of at3dec_parse_wave() and
 * at3dec_open(), AT3DEC_ERR_NOTHING_DECODED (no whole block, or no block that
 * yields samples), AT3DEC_ERR_OUT_OF_MEMORY or AT3DEC_ERR_INVALID_ARGUMENT
 * (null out, null image with size > 0, or settings with an unknown
 * max_simd).
 */
AT3DEC_API int at3dec_file_open_memory(const unsigned char *image, size_t size, const At3decSettings *settings,
                                       At3decFile **out);

/*
 * How a reader reaches a file the host holds elsewhere (on disk, in a
 * package, behind a network). Each callback gets the opaque pointer given to
 * at3dec_file_open_callbacks(). This struct's layout is fixed for good.
 */
typedef struct At3decFileCallbacks {
    /* Reads up to size bytes at the current position into buffer and moves
     * past them. Returns the count read, 0 only at the end of the file, or a
     * negative number on failure. */
    int64_t (*read)(void *opaque, unsigned char *buffer, size_t size);
    /* Moves to the byte offset from the start of the file. 0 on success,
     * anything else on failure. */
    int (*seek)(void *opaque, uint64_t offset);
    /* The file's size in bytes, or a negative number on failure. Called once,
     * while opening. */
    int64_t (*size)(void *opaque);
    /* Called once by at3dec_file_close() to release the file; may be null.
     * Not called when the open fails: the host still owns the file then. */
    void (*close)(void *opaque);
} At3decFileCallbacks;

/*
 * As at3dec_file_open_memory(), over the host's callbacks: the file is never
 * held in memory whole. callbacks is read during the call only; read, seek
 * and size must not be null. Besides the errors of at3dec_file_open_memory(),
 * AT3DEC_ERR_READ_FAILED when a callback fails. The reader calls the
 * callbacks only from inside its own functions, on the caller's thread.
 */
AT3DEC_API int at3dec_file_open_callbacks(const At3decFileCallbacks *callbacks, void *opaque,
                                          const At3decSettings *settings, At3decFile **out);

/* AT3DEC_FORMAT_ATRAC3 or AT3DEC_FORMAT_ATRAC3P; 0 for a null reader. */
AT3DEC_API int at3dec_file_format(const At3decFile *f);

/* 1 or 2; 0 for a null reader. */
AT3DEC_API int at3dec_file_channels(const At3decFile *f);

/* The sample rate in Hz as the file states it; 0 for a null reader. */
AT3DEC_API uint32_t at3dec_file_sample_rate(const At3decFile *f);

/*
 * The exact number of frames reading from frame 0 to the end yields: what the
 * at3dec program writes. Under a render mode (at3dec_file_set_render()), the
 * rendered length instead, UINT64_MAX for a loop played forever. 0 for a null
 * reader.
 */
AT3DEC_API uint64_t at3dec_file_frames(const At3decFile *f);

/* Bytes per coded block (the stream's block_align); 0 for a null reader. */
AT3DEC_API int at3dec_file_block_size(const At3decFile *f);

/*
 * The coded bit rate in bits per second, from the block size, the samples per
 * block and the sample rate, rounded to the nearest; 0 for a null reader.
 */
AT3DEC_API uint32_t at3dec_file_bitrate(const At3decFile *f);

/*
 * The stream's whole coded blocks, as opening found them. 0 for a null
 * reader. Since 0.3.0.
 */
AT3DEC_API uint64_t at3dec_file_block_count(const At3decFile *f);

/*
 * How many of the stream's blocks are damaged (fail to decode), as opening
 * found them without decoding: a damaged ATRAC3 block reads as 1024 frames of
 * silence, a damaged ATRAC3+ block yields nothing (at3dec_file_frames()
 * already leaves it out). Reading logs each one, at the error level, as it
 * decodes it. 0 for a null reader. Since 0.3.0.
 */
AT3DEC_API uint64_t at3dec_file_damaged_blocks(const At3decFile *f);

/*
 * The length the file states in its 'fact' chunk, in frames. Encoders state
 * the length of the audio they were given, which is usually less than
 * at3dec_file_frames(): the decoded stream also holds the encoder's delay and
 * the padding of the last block. Returns 1 and sets *frames when the file
 * has a 'fact' chunk of at least 4 bytes, else 0 (a short chunk is ignored,
 * and logged as a warning).
 */
AT3DEC_API int at3dec_file_stated_frames(const At3decFile *f, uint64_t *frames);

/*
 * The start offset the file states in its 'fact' chunk (the second 32-bit
 * value): the frame of the decoded stream where the encoder's input begins,
 * the frames before it being the encoder's delay. The stated audio is then
 * frames [start offset, start offset + stated length) of the decoded stream;
 * a trimmed render (At3decRender.trim) plays exactly those. Returns 1 and sets
 * *frames when the file has a 'fact' chunk of at least 8 bytes, else 0.
 * Since 0.3.0.
 */
AT3DEC_API int at3dec_file_start_offset(const At3decFile *f, uint64_t *frames);

/*
 * The number of loops the file's 'smpl' chunk states, 0 when there is none.
 * A 'smpl' chunk too short for the loops it announces is ignored whole, and
 * logged as a warning; it never makes a file fail.
 */
AT3DEC_API int at3dec_file_loop_count(const At3decFile *f);

/*
 * Loop number index (0 .. at3dec_file_loop_count() - 1) as the file states
 * it: *start is its first frame and *end its last, inclusive. The values are
 * not checked against the stream's length.
 *
 * Loop frames, like the start offset, count frames of the decoded stream:
 * frame 0 is the first frame a plain reader reads (the first the at3dec
 * program writes), the encoder's delay included. They never change with a
 * render mode; a trimmed render starts at the start offset, so in its output
 * a loop lies at (start - offset, end - offset), which
 * at3dec_file_render_loop() gives for the loop a render plays and the WAV
 * writer writes in its 'smpl' chunk. AT3DEC_OK, or
 * AT3DEC_ERR_INVALID_ARGUMENT (null reader or pointers, index out of range;
 * then neither is written).
 */
AT3DEC_API int at3dec_file_loop(const At3decFile *f, int index, uint64_t *start, uint64_t *end);

/*
 * Reads up to `frames` frames from the current position into interleaved
 * (frames x channels values), and moves past them. *got receives the frames
 * read: fewer than asked only at the end of the stream (0 there).
 * The 16-bit samples are exactly the program's: each float scaled by 32767
 * and truncated toward zero, +-1.0 and beyond giving +-32767.
 *
 * AT3DEC_OK, even for a damaged block (it reads as the program writes it; the
 * log says so). On AT3DEC_ERR_READ_FAILED or AT3DEC_ERR_INVALID_ARGUMENT
 * (null reader, got, or interleaved with frames > 0), *got (when not null)
 * counts the frames written before the failure, and the position is past
 * them; after a read failure the reader may be read again or seeked.
 */
AT3DEC_API int at3dec_file_read_s16(At3decFile *f, int16_t *interleaved, size_t frames, size_t *got);

/* As at3dec_file_read_s16(), giving the decoder's floats (full scale +-1.0). */
AT3DEC_API int at3dec_file_read_float(At3decFile *f, float *interleaved, size_t frames, size_t *got);

/*
 * Moves to a frame, 0 .. at3dec_file_frames() (the end); under a render mode
 * the frame is a rendered frame, and what reading gives there is what a read
 * from rendered frame 0 gives at that frame. Reading from there
 * gives, bit for bit, what a continuous read from frame 0 gives at that
 * frame. It decodes at most a few blocks, whatever lies before the target
 * (runs of damaged or silent blocks included). For ATRAC3, the three blocks
 * before the target when they decode; otherwise, after reading the bits of
 * the blocks since the checkpoint before the target (at most 128, or 18 KB
 * of blocks when that is more), at most the 8 blocks the decoder's state
 * comes from. For ATRAC3+, the two blocks before it that renew the sound,
 * however far back they lie, and any blocks between them and the target
 * when those are at most 8 (at most 11 blocks in all), after reading the
 * bits of at most four stretches between checkpoints.
 * AT3DEC_OK; AT3DEC_ERR_INVALID_ARGUMENT for a null reader or a frame past
 * the end (the position does not change); AT3DEC_ERR_READ_FAILED when a
 * callback fails (the reader then stands at the end until a seek succeeds).
 */
AT3DEC_API int at3dec_file_seek(At3decFile *f, uint64_t frame);

/* The current position in frames (rendered frames under a render mode); 0
 * for a null reader. */
AT3DEC_API uint64_t at3dec_file_tell(const At3decFile *f);

/* Releases the reader (and calls the callbacks' close, if any). Null is fine. */
AT3DEC_API void at3dec_file_close(At3decFile *f);

/* ------------------------------------------------------------- rendering */

/*
 * A render mode turns a reader's stream into what a game plays: the stated
 * audio alone (trim), a loop played a number of times and then faded out, or
 * a loop that never ends. Once a mode is set, at3dec_file_frames(),
 * at3dec_file_read_s16(), at3dec_file_read_float(), at3dec_file_seek() and
 * at3dec_file_tell() all work in rendered frames. Everything in this section
 * is new in 0.3.0.
 *
 * The rendered output is built from stream frames [first, ...):
 *  - first is the start offset when trim is on and the file states a length,
 *    else 0; `last` (exclusive) is start offset + stated length when trimmed,
 *    else at3dec_file_frames() of the plain stream.
 *  - AT3DEC_LOOP_NONE, or no usable loop: frames [first, last), straight.
 *  - AT3DEC_LOOP_RENDER with a usable loop [S, E] (inclusive, L = E - S + 1
 *    frames): frames first .. E, then S .. E again until the loop has played
 *    loop_count times in all, then a tail of T = round((fade_delay +
 *    fade_seconds) * rate) frames that goes on looping (S .. E, S .. E, ...).
 *    The first D = round(fade_delay * rate) tail frames play at full level,
 *    the K = T - D after them fade to silence. The rendered length is
 *    (E + 1 - first) + (loop_count - 1) * L + T; the frames after E never play.
 *  - AT3DEC_LOOP_FOREVER with a usable loop: frames first .. E, then S .. E
 *    over and over; reading never reaches an end.
 *
 * Exactness: every rendered frame outside the fade is, bit for bit, the frame
 * a plain reader reads at the stream frame it stands for (going back to S is
 * an exact seek).
 *
 * Rounding, exactly: round(x) above is floor(x + 0.5) in double precision,
 * with x computed as (fade_delay + fade_seconds) * (double)rate and as
 * fade_delay * (double)rate. The fade: tail frame D + k (k = 0 .. K - 1)
 * gets the gain g = (double)(K - k) / (double)K, so the fade starts at full
 * level and its last frame is at 1/K; each float sample s of the frame reads
 * as (float)((double)s * g). at3dec_file_read_s16() gives the same frames
 * converted from those floats with the library's 16-bit rule (scaled by
 * 32767, truncated toward zero, clamped to +-32767), so both reads agree.
 *
 * A usable loop: loop_index < at3dec_file_loop_count(), S <= E, S >= first
 * and E < last. Any other (no 'smpl' chunk, an index past the file's loops, a
 * loop outside the stream or the trimmed audio, a loop that ends before it
 * starts) is ignored with a log line (AT3DEC_LOG_WARNING for a broken loop,
 * AT3DEC_LOG_INFO for none): the reader then renders straight, never fails.
 *
 * Trim: without a 'fact' chunk the reader renders untrimmed (logged as a
 * warning). A file that states a length but no start offset (a 4-byte
 * 'fact' chunk) starts at 0. A stated end past the decoded stream is cut to
 * it, and a start offset at or past the decoded stream's end makes the trim
 * ignored; both are logged as warnings.
 *
 * Memory: a render keeps no more than a plain reader; a loop is replayed by
 * seeking, never held.
 */
#define AT3DEC_LOOP_NONE 0    /* play the stream straight, loops ignored */
#define AT3DEC_LOOP_RENDER 1  /* play the loop loop_count times, then fade */
#define AT3DEC_LOOP_FOREVER 2 /* play the loop forever */

/*
 * A render mode. Fill it with at3dec_default_render(), then change the fields
 * you need. It is read only during at3dec_file_set_render(). Later versions
 * take new fields from `reserved`, with 0 meaning the old behaviour, so a
 * host built against this header keeps working.
 */
typedef struct At3decRender {
    int trim;            /* 1: only the stated audio, frames [start offset,
                            start offset + stated length); 0 (default): all */
    int loop_mode;       /* AT3DEC_LOOP_*; default AT3DEC_LOOP_NONE */
    int loop_index;      /* the loop to play, >= 0; default 0, the first */
    int loop_count;      /* AT3DEC_LOOP_RENDER: times the loop plays in full
                            before the tail, >= 1; default 2 */
    double fade_delay;   /* AT3DEC_LOOP_RENDER: seconds of further looping at
                            full level before the fade, >= 0; default 0 */
    double fade_seconds; /* AT3DEC_LOOP_RENDER: seconds of the fade to
                            silence, >= 0; default 10 */
    unsigned char reserved[40]; /* zero */
} At3decRender;

/* Sets every field to its default: no trim, no loop, loop_index 0,
 * loop_count 2, fade_delay 0, fade_seconds 10, and zero in reserved. A reader
 * given the defaults reads as a plain one. */
AT3DEC_API void at3dec_default_render(At3decRender *render);

/*
 * Sets the reader's render mode (null: none, the plain stream) and moves to
 * rendered frame 0. What it decides (a loop ignored, no trim possible) goes
 * to the reader's log.
 * AT3DEC_OK; AT3DEC_ERR_INVALID_ARGUMENT for a null reader, an unknown
 * loop_mode, trim not 0 or 1, a negative loop_index, loop_count < 1, a fade
 * time that is negative or not finite, a tail of 2^53 frames or more, or
 * non-zero reserved bytes (the mode is then unchanged); AT3DEC_ERR_READ_FAILED
 * when a callback fails on the way to frame 0 (the mode is set).
 *
 * at3dec_file_frames() then gives the rendered length, or UINT64_MAX for a
 * reader that loops forever (it has no end; at3dec_file_seek() takes any
 * frame below UINT64_MAX, and reading stops only there).
 */
AT3DEC_API int at3dec_file_set_render(At3decFile *f, const At3decRender *render);

/*
 * The loop the reader's render plays, in rendered frames: *start and *end
 * (inclusive) where its first pass lies in the output. Returns 1 and sets
 * both when the render plays a loop (AT3DEC_LOOP_RENDER or
 * AT3DEC_LOOP_FOREVER with a usable loop), else 0.
 */
AT3DEC_API int at3dec_file_render_loop(const At3decFile *f, uint64_t *start, uint64_t *end);

/* ----------------------------------------------------------------- blocks */

/* A decoder for one stream. Opaque; made by at3dec_open(). */
typedef struct At3decDecoder At3decDecoder;

/* The most samples per channel any decoder writes for one block. */
#define AT3DEC_MAX_SAMPLES_PER_BLOCK 2048

/*
 * Makes a decoder for the stream described by *info (format_tag, channels,
 * block_align and, for ATRAC3, codec_data; data is not used and may be null).
 * *info is read only during the call.
 *
 * On AT3DEC_OK, *out holds the new decoder, to be released with
 * at3dec_close(). Otherwise *out is set to null and the result is
 * AT3DEC_ERR_INVALID_ARGUMENT (null info or out), AT3DEC_ERR_UNSUPPORTED_LAYOUT,
 * AT3DEC_ERR_MISSING_SETTINGS, AT3DEC_ERR_UNKNOWN_FORMAT (as at3dec_parse_wave()
 * would say from these fields; the extensible sub-format is checked by
 * at3dec_parse_wave() only, as codec_data starts after the fields that locate
 * it), AT3DEC_ERR_DECODER_REFUSED (settings the codec does not accept) or
 * AT3DEC_ERR_OUT_OF_MEMORY.
 */
AT3DEC_API int at3dec_open(const At3decStreamInfo *info, At3decDecoder **out);

/*
 * As at3dec_open(), with settings (null: the defaults). The decoder sends its
 * messages (failed blocks and why) to settings->log and uses the instruction
 * set at3dec_simd_level(settings) names. AT3DEC_ERR_INVALID_ARGUMENT also for
 * a max_simd that is not one of AT3DEC_SIMD_*.
 */
AT3DEC_API int at3dec_open_with_settings(const At3decStreamInfo *info, const At3decSettings *settings,
                                         At3decDecoder **out);

/* Samples per channel of one decoded block: 1024 (ATRAC3) or 2048 (ATRAC3+). */
AT3DEC_API int at3dec_samples_per_block(const At3decDecoder *d);

/* Bytes per coded block this decoder takes: the stream's block_align. */
AT3DEC_API int at3dec_block_size(const At3decDecoder *d);

/*
 * Decodes one coded block of at3dec_block_size() bytes (the next block of the
 * stream: a decoder carries state from block to block, so give it every
 * block, in order, failed ones included). The block is read only during the
 * call; a shorter one fails as a bad block.
 *
 * channels: one array per channel of the stream, each with room for at least
 * at3dec_samples_per_block() floats; samples are planar, full scale +-1.0.
 * *samples receives the number of samples written per channel:
 *  - AT3DEC_OK: a whole block (1024 or 2048).
 *  - AT3DEC_ERR_BAD_BLOCK: for ATRAC3, 1024 samples of silence; for ATRAC3+,
 *    0 (the block yields nothing). The decoder stays usable either way.
 *  - AT3DEC_ERR_INVALID_ARGUMENT (null decoder, channels or samples): 0 when
 *    samples is not null.
 */
AT3DEC_API int at3dec_decode_block(At3decDecoder *d, const unsigned char *block, size_t size,
                                   float *const *channels, int *samples);

/*
 * Puts the decoder back in the state of a newly opened one: decoding after a
 * reset gives, bit for bit, what a new decoder gives. For a host that jumps
 * to another place in the stream.
 * AT3DEC_OK, or AT3DEC_ERR_INVALID_ARGUMENT for a null decoder.
 *
 * What a host must feed before a block for that block's samples to be exact
 * (the samples a decode from the stream's start gives):
 *  - ATRAC3: the three blocks before it, after a reset or from any earlier
 *    state, when those three decode without failure. When one of them fails,
 *    go back further, to three blocks in a row that decode, and feed every
 *    block from there. (The state an ATRAC3 decoder carries, the overlap of
 *    the transforms, the gain points, the band filters' history and the
 *    joint-stereo parameters, comes from the last few blocks that decoded
 *    and from blocks after them that failed part way; three blocks in a row
 *    that decode renew all of it.)
 *  - ATRAC3+: every block from the start of the stream, because some of the
 *    values a block sends stay in force until a later block sends new ones.
 *    The file reader seeks exactly and cheaply all the same: it keeps that
 *    state at checkpoints while it measures the stream, then decodes two
 *    blocks before the target.
 */
AT3DEC_API int at3dec_reset(At3decDecoder *d);

/* Releases a decoder and all it owns. Null is fine. */
AT3DEC_API void at3dec_close(At3decDecoder *d);

/* ------------------------------------------------------------- whole file */

/*
 * The exact number of sample frames (samples per channel) that decoding the
 * whole stream produces: every block's samples, failed ATRAC3+ blocks
 * contributing none. For ATRAC3+ this reads every block's bits (without
 * synthesising sound), which is far cheaper than decoding.
 * Same errors as at3dec_open(); *frames is set only on AT3DEC_OK. Logs
 * nothing and reads the blocks with the best instruction set.
 */
AT3DEC_API int at3dec_count_frames(const At3decStreamInfo *info, uint64_t *frames);

/*
 * As at3dec_count_frames(), with settings (null: the defaults): the ATRAC3+
 * blocks that fail to parse are reported to settings->log (ATRAC3 blocks are
 * counted without being read). AT3DEC_ERR_INVALID_ARGUMENT also for a
 * max_simd that is not one of AT3DEC_SIMD_*. Since 0.3.0.
 */
AT3DEC_API int at3dec_count_frames_with_settings(const At3decStreamInfo *info, const At3decSettings *settings,
                                                 uint64_t *frames);

/*
 * Decodes a whole coded WAVE file held in image[0..size) into a 16-bit PCM
 * WAVE file, byte for byte what the at3dec program writes: the 44-byte
 * header, then the samples interleaved by channel, little-endian, each float
 * scaled by 32767 and truncated toward zero (+-1.0 and beyond give +-32767).
 *
 * On AT3DEC_OK, *pcm_wave points to a new buffer of *pcm_wave_size bytes, to
 * be released with at3dec_free(). On failure both are set to null / 0 and the
 * result is an error of at3dec_parse_wave() or at3dec_open(),
 * AT3DEC_ERR_NOTHING_DECODED, AT3DEC_ERR_OUTPUT_TOO_LARGE (the file would
 * exceed the 4 GiB a WAVE header can state; decided before any decoding),
 * AT3DEC_ERR_OUT_OF_MEMORY or AT3DEC_ERR_INVALID_ARGUMENT. Logs nothing and
 * decodes with the best instruction set.
 */
AT3DEC_API int at3dec_decode_wave(const unsigned char *image, size_t size, unsigned char **pcm_wave,
                                  size_t *pcm_wave_size);

/*
 * As at3dec_decode_wave(), with settings (null: the defaults): the decoder
 * sends its messages (failed blocks and why) to settings->log and uses the
 * instruction set at3dec_simd_level(settings) names; the bytes are the same
 * at every level. AT3DEC_ERR_INVALID_ARGUMENT also for a max_simd that is not
 * one of AT3DEC_SIMD_*. Since 0.3.0.
 */
AT3DEC_API int at3dec_decode_wave_with_settings(const unsigned char *image, size_t size,
                                                const At3decSettings *settings, unsigned char **pcm_wave,
                                                size_t *pcm_wave_size);

/*
 * Receives output bytes from at3dec_decode_wave_stream(), in order. Returns 0
 * when they were taken, anything else to stop the decode.
 */
typedef int (*At3decWriteFn)(void *opaque, const unsigned char *bytes, size_t size);

/*
 * As at3dec_decode_wave(), but the output goes to write() as it is decoded,
 * in pieces, so memory use does not grow with the length of the file. Every
 * check that can fail (the container, the decoder's settings, "nothing
 * decoded", the size limit) is made before the first byte is written, so on
 * any failure but AT3DEC_ERR_WRITE_FAILED write() was never called.
 * AT3DEC_ERR_WRITE_FAILED: write() returned non-zero; nothing more is written.
 * Logs nothing and decodes with the best instruction set.
 */
AT3DEC_API int at3dec_decode_wave_stream(const unsigned char *image, size_t size, At3decWriteFn write,
                                         void *opaque);

/*
 * As at3dec_decode_wave_stream(), with settings (null: the defaults), which
 * act as in at3dec_decode_wave_with_settings(). Since 0.3.0.
 */
AT3DEC_API int at3dec_decode_wave_stream_with_settings(const unsigned char *image, size_t size,
                                                       const At3decSettings *settings, At3decWriteFn write,
                                                       void *opaque);

/* ------------------------------------------------------------- WAV writer */

/*
 * Writes PCM WAVE files, for hosts of the file reader (a converter, a tool
 * that stores decoded audio). The file streams out through an At3decWriteFn
 * as samples come, its header first: the length is stated up front, so memory
 * stays flat. Everything in this section is new in 0.3.0.
 *
 * The layout, all little-endian: "RIFF", size, "WAVE"; a 'fmt ' chunk; for
 * float a 'fact' chunk (4 bytes: the frame count); with loops a 'smpl' chunk;
 * then "data", its size and the samples interleaved by channel.
 *  - 16-bit ('fmt ' of 16 bytes, format 1): with no loops, the 44-byte
 *    header of the at3dec program, so a file written from a plain reader is
 *    byte for byte the program's output.
 *  - 32-bit float ('fmt ' of 18 bytes, format 3, extension size 0).
 *  - 'smpl': manufacturer and product 0, sample period 1e9 / rate ns (rounded to
 *    the nearest; 0 for a rate of 0), MIDI unity note 60, pitch fraction 0, SMPTE format and
 *    offset 0, the loop count, sampler data 0; per loop cue id (its index),
 *    type 0 (forward), start, end (inclusive), fraction 0, play count 0
 *    (forever).
 * A file whose RIFF size would not fit 32 bits (about 4 GiB) is refused with
 * AT3DEC_ERR_OUTPUT_TOO_LARGE before any byte is written, as the program does.
 */
#define AT3DEC_WAV_S16 0   /* 16-bit signed PCM */
#define AT3DEC_WAV_FLOAT 1 /* 32-bit IEEE float PCM */

/*
 * Options of a WAV file. Fill with at3dec_default_wav_options(), then change
 * the fields you need. Later versions take new fields from `reserved`, with 0
 * meaning the old behaviour.
 */
typedef struct At3decWavOptions {
    int sample_format; /* AT3DEC_WAV_S16 (default) or AT3DEC_WAV_FLOAT */
    int write_loops;   /* 1: a 'smpl' chunk with the loops; 0 (default): none */
    unsigned char reserved[56]; /* zero */
} At3decWavOptions;

/* Sets every field to its default: 16-bit, no loops, zero in reserved. */
AT3DEC_API void at3dec_default_wav_options(At3decWavOptions *options);

/* A WAV file being written. Opaque; made by at3dec_wav_writer_open(). */
typedef struct At3decWavWriter At3decWavWriter;

/*
 * Starts a file of `frames` frames of `channels` (1 to 2) channels at
 * sample_rate Hz (written as given, 0 included, as the program writes what a
 * file states); options may be null (the defaults). Nothing is written yet:
 * loops may be added first, then the first write of samples writes the
 * header. write() receives every byte, in order; opaque is passed to it.
 * AT3DEC_OK and *out; else *out is null and the result is
 * AT3DEC_ERR_INVALID_ARGUMENT (null write or out, channels out of range,
 * options not known), AT3DEC_ERR_OUTPUT_TOO_LARGE or
 * AT3DEC_ERR_OUT_OF_MEMORY.
 */
AT3DEC_API int at3dec_wav_writer_open(uint32_t sample_rate, int channels, uint64_t frames,
                                      const At3decWavOptions *options, At3decWriteFn write, void *opaque,
                                      At3decWavWriter **out);

/*
 * Adds a loop of frames start .. end (inclusive, counted in the file being
 * written) to the 'smpl' chunk, before any sample is written. Ignored (and
 * AT3DEC_OK) when the options do not ask for loops. AT3DEC_ERR_INVALID_ARGUMENT
 * for a null writer, samples already written, end < start, an end at or past
 * the file's frames, or more than 65536 loops; AT3DEC_ERR_OUTPUT_TOO_LARGE
 * when the chunk would make the file too large.
 */
AT3DEC_API int at3dec_wav_writer_add_loop(At3decWavWriter *w, uint64_t start, uint64_t end);

/*
 * Writes `frames` interleaved frames. Float samples are written as they are
 * to a float file and converted with the library's 16-bit rule (scaled by
 * 32767, truncated toward zero, clamped to +-32767) to a 16-bit file; 16-bit
 * samples (in the host's byte order) go to a 16-bit file only.
 * AT3DEC_OK; AT3DEC_ERR_INVALID_ARGUMENT for a null writer, null samples with
 * frames > 0, 16-bit samples for a float file, or more frames than the file
 * states in all (nothing is written then); AT3DEC_ERR_WRITE_FAILED when
 * write() fails (the writer then refuses everything but close).
 */
AT3DEC_API int at3dec_wav_write_float(At3decWavWriter *w, const float *interleaved, size_t frames);
AT3DEC_API int at3dec_wav_write_s16(At3decWavWriter *w, const int16_t *interleaved, size_t frames);

/*
 * Ends the file: writes the header if no sample came (a file of 0 frames)
 * and hands over what is buffered. AT3DEC_OK; AT3DEC_ERR_INVALID_ARGUMENT
 * when fewer frames were written than the file states (the file is then
 * incomplete); AT3DEC_ERR_WRITE_FAILED.
 */
AT3DEC_API int at3dec_wav_writer_finish(At3decWavWriter *w);

/* Releases a writer, finished or not (an unfinished file stays
 * incomplete). Null is fine. */
AT3DEC_API void at3dec_wav_writer_close(At3decWavWriter *w);

/*
 * Writes a reader's whole output, from rendered frame 0 to the end, as one
 * WAV file: its channels and rate, at3dec_file_frames() frames as the render
 * mode gives them, and with options->write_loops the file's loops that lie in
 * the output as plain stream frames (shifted by the start offset when
 * trimmed; the loop a render plays is among them; the others are dropped
 * with a log line). The reader is left at its end. Memory stays flat.
 * AT3DEC_OK; AT3DEC_ERR_INVALID_ARGUMENT (null reader or write, unknown
 * options, a reader that loops forever), AT3DEC_ERR_OUTPUT_TOO_LARGE (before
 * any byte), AT3DEC_ERR_READ_FAILED, AT3DEC_ERR_WRITE_FAILED or
 * AT3DEC_ERR_OUT_OF_MEMORY.
 */
AT3DEC_API int at3dec_file_write_wav(At3decFile *f, const At3decWavOptions *options, At3decWriteFn write,
                                     void *opaque);

/* Releases memory returned by the library. Null is fine. */
AT3DEC_API void at3dec_free(void *p);

#ifdef __cplusplus
}
#endif

#endif /* AT3DEC_AT3DEC_H */
