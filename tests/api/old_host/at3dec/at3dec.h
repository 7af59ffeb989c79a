/* The public header of at3dec 0.1 exactly as it shipped: the old-host test builds
 * against it to show that hosts built then still work with this library. */
/*
 * at3dec: decoding of ATRAC3 and ATRAC3+ audio held in RIFF WAVE files.
 *
 * The library has three levels; use whichever fits the host:
 *
 *  1. Whole file in memory: at3dec_decode_wave() turns the bytes of a coded
 *     WAVE file into the bytes of a 16-bit PCM WAVE file, exactly what the
 *     at3dec program writes. at3dec_decode_wave_stream() does the same but
 *     hands the output to a callback as it is decoded, so memory stays flat.
 *  2. Container: at3dec_parse_wave() finds the format fields and the coded
 *     data inside a WAVE file, with the program's checks.
 *  3. Blocks: at3dec_open() makes a decoder from those fields, and
 *     at3dec_decode_block() turns one coded block into planar float samples.
 *
 * Errors are negative int codes (AT3DEC_ERR_*), AT3DEC_OK is 0;
 * at3dec_strerror() gives a one-line text for each.
 *
 * Thread safety: every function may be called from any thread. Distinct
 * decoders may be used from different threads at the same time with no
 * locking by the host; one decoder must not be used by two threads at once.
 * The library keeps no mutable global state: its constant tables are built
 * once, safely, on first use.
 *
 * Memory: the library never reads outside the buffers it is given, whatever
 * they hold. Input buffers are only read and must stay valid as stated per
 * function. Memory the library returns is released with at3dec_free().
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
#define AT3DEC_VERSION_MINOR 1
#define AT3DEC_VERSION_PATCH 0

/*
 * The library's version as "MAJOR.MINOR.PATCH". This is the version of the
 * library actually linked, which may differ from the AT3DEC_VERSION_* macros
 * of the header a host was compiled with.
 * Returns a static string; never null.
 */
AT3DEC_API const char *at3dec_version(void);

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

/*
 * A one-line English text for an error code, without a line feed. For the
 * codes from AT3DEC_ERR_NOT_RIFF_WAVE to AT3DEC_ERR_OUT_OF_MEMORY, and for
 * AT3DEC_ERR_OUTPUT_TOO_LARGE and AT3DEC_ERR_WRITE_FAILED, it is exactly the
 * line the at3dec program prints for that failure.
 * Returns a static string; never null (an unknown code gives a generic text).
 */
AT3DEC_API const char *at3dec_strerror(int code);

/* -------------------------------------------------------------- container */

/* The two format tags this library decodes. */
#define AT3DEC_FORMAT_ATRAC3 0x270
#define AT3DEC_FORMAT_ATRAC3P 0xFFFE

/*
 * What at3dec_parse_wave() finds in a WAVE file. The pointers point into the
 * caller's image and are valid as long as it is. New fields may be added at
 * the end in later versions; hosts fill it only through at3dec_parse_wave()
 * (or set every field they know of, for a stream from another container).
 */
typedef struct At3decStreamInfo {
    int format_tag;                   /* AT3DEC_FORMAT_ATRAC3 or AT3DEC_FORMAT_ATRAC3P */
    int channels;                     /* 1 or 2 */
    int sample_rate;                  /* as the file states it, in Hz */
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
 * 1 when this build decodes the format with that tag, else 0. A build that
 * carries only stand-in tables for ATRAC3+ answers 0 for AT3DEC_FORMAT_ATRAC3P
 * rather than produce wrong audio.
 */
AT3DEC_API int at3dec_supports(int format_tag);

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

/* Releases a decoder and all it owns. Null is fine. */
AT3DEC_API void at3dec_close(At3decDecoder *d);

/* ------------------------------------------------------------- whole file */

/*
 * The exact number of sample frames (samples per channel) that decoding the
 * whole stream produces: every block's samples, failed ATRAC3+ blocks
 * contributing none. For ATRAC3+ this reads every block's bits (without
 * synthesising sound), which is far cheaper than decoding.
 * Same errors as at3dec_open(); *frames is set only on AT3DEC_OK.
 */
AT3DEC_API int at3dec_count_frames(const At3decStreamInfo *info, uint64_t *frames);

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
 * AT3DEC_ERR_OUT_OF_MEMORY or AT3DEC_ERR_INVALID_ARGUMENT.
 */
AT3DEC_API int at3dec_decode_wave(const unsigned char *image, size_t size, unsigned char **pcm_wave,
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
 */
AT3DEC_API int at3dec_decode_wave_stream(const unsigned char *image, size_t size, At3decWriteFn write,
                                         void *opaque);

/* Releases memory returned by the library. Null is fine. */
AT3DEC_API void at3dec_free(void *p);

#ifdef __cplusplus
}
#endif

#endif /* AT3DEC_AT3DEC_H */
