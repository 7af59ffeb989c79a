/*
 * Decodes an ATRAC3 or ATRAC3+ WAVE file block by block through the at3dec
 * library and writes a 16-bit PCM WAVE file, converting the samples itself.
 *
 *     decode_blocks input.wav output.wav
 *
 * The output is byte for byte what the at3dec program writes for the same
 * input. A host that keeps the samples as floats would stop at
 * at3dec_decode_block().
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <at3dec/at3dec.h>

static int fail(const char *what) {
    fprintf(stderr, "decode_blocks: %s\n", what);
    return 1;
}

/* The whole input file in memory; at3dec reads the container from it. */
static unsigned char *read_file(const char *path, size_t *size) {
    FILE *f = fopen(path, "rb");
    unsigned char *bytes = NULL;
    size_t used = 0, capacity = 0;
    if (f == NULL) return NULL;
    for (;;) {
        if (used == capacity) {
            unsigned char *grown;
            capacity = capacity ? 2 * capacity : 1 << 16;
            grown = realloc(bytes, capacity);
            if (grown == NULL) break;
            bytes = grown;
        }
        {
            const size_t got = fread(bytes + used, 1, capacity - used, f);
            used += got;
            if (got == 0) {
                if (ferror(f)) break;
                fclose(f);
                *size = used;
                return bytes;
            }
        }
    }
    free(bytes);
    fclose(f);
    return NULL;
}

static void put_le16(unsigned char *p, uint32_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

static void put_le32(unsigned char *p, uint32_t v) {
    put_le16(p, v);
    put_le16(p + 2, v >> 16);
}

/* A plain 44-byte PCM WAVE header for 16-bit samples. */
static int write_header(FILE *out, int channels, int sample_rate, uint32_t data_bytes) {
    unsigned char h[44] = "RIFF....WAVEfmt ....................data";
    put_le32(h + 4, data_bytes + 36);
    put_le32(h + 16, 16);
    put_le16(h + 20, 1);
    put_le16(h + 22, (uint32_t)channels);
    put_le32(h + 24, (uint32_t)sample_rate);
    put_le32(h + 28, (uint32_t)sample_rate * (uint32_t)channels * 2);
    put_le16(h + 32, (uint32_t)channels * 2);
    put_le16(h + 34, 16);
    put_le32(h + 40, data_bytes);
    return fwrite(h, 1, sizeof h, out) == sizeof h;
}

/* Full scale is +-1.0; the program scales by 32767 and truncates toward zero. */
static int16_t to_pcm16(float x) {
    if (x >= 1.0f) return 32767;
    if (x <= -1.0f) return -32767;
    if (x != x) return 0;
    return (int16_t)(x * 32767.0f);
}

static int decode(const At3decStreamInfo *info, FILE *out) {
    static float left[AT3DEC_MAX_SAMPLES_PER_BLOCK], right[AT3DEC_MAX_SAMPLES_PER_BLOCK];
    float *const channels[2] = {left, right};
    static unsigned char pcm[2 * 2 * AT3DEC_MAX_SAMPLES_PER_BLOCK];
    At3decDecoder *decoder = NULL;
    uint64_t frames = 0;
    size_t offset;
    int status;

    /* The header states the length, so count the samples before decoding them. */
    status = at3dec_count_frames(info, &frames);
    if (status != AT3DEC_OK) return fail(at3dec_strerror(status));
    if (frames == 0) return fail(at3dec_strerror(AT3DEC_ERR_NOTHING_DECODED));
    if (frames * (uint64_t)info->channels * 2 > UINT32_MAX - 36)
        return fail(at3dec_strerror(AT3DEC_ERR_OUTPUT_TOO_LARGE));
    if (!write_header(out, info->channels, info->sample_rate, (uint32_t)(frames * (uint64_t)info->channels * 2)))
        return fail("cannot write the output");

    status = at3dec_open(info, &decoder);
    if (status != AT3DEC_OK) return fail(at3dec_strerror(status));
    for (offset = 0; offset + (size_t)info->block_align <= info->data_size; offset += (size_t)info->block_align) {
        int samples = 0, i, c, n = 0;
        /* A damaged block is no reason to stop: ATRAC3 gives silence for it,
           ATRAC3+ gives nothing, and the decoder goes on with the next one. */
        at3dec_decode_block(decoder, info->data + offset, (size_t)info->block_align, channels, &samples);
        for (i = 0; i < samples; ++i) {
            for (c = 0; c < info->channels; ++c) {
                const uint16_t v = (uint16_t)to_pcm16(channels[c][i]);
                pcm[n++] = (unsigned char)v;
                pcm[n++] = (unsigned char)(v >> 8);
            }
        }
        if (fwrite(pcm, 1, (size_t)n, out) != (size_t)n) {
            at3dec_close(decoder);
            return fail("cannot write the output");
        }
    }
    at3dec_close(decoder);
    return 0;
}

int main(int argc, char **argv) {
    At3decStreamInfo info;
    unsigned char *image;
    size_t size = 0;
    FILE *out;
    int status;

    if (argc != 3) {
        fprintf(stderr, "usage: decode_blocks input.wav output.wav (at3dec %s)\n", at3dec_version());
        return 2;
    }
    image = read_file(argv[1], &size);
    if (image == NULL) return fail("cannot read the input");
    status = at3dec_parse_wave(image, size, &info);
    if (status != AT3DEC_OK) {
        free(image);
        return fail(at3dec_strerror(status));
    }
    out = fopen(argv[2], "wb");
    if (out == NULL) {
        free(image);
        return fail("cannot create the output");
    }
    status = decode(&info, out);
    if (fclose(out) != 0 && status == 0) status = fail("cannot write the output");
    free(image);
    return status;
}
