/*
 * Reads an ATRAC3 or ATRAC3+ WAVE file through the at3dec file reader.
 *
 *     read_file input.wav output.wav
 *         writes a 16-bit PCM WAVE file: byte for byte what the at3dec
 *         program writes. The input is read from disk through callbacks,
 *         never held in memory whole.
 *
 *     read_file --check input.wav...
 *         for each file: prints its format, length, stated length, damaged
 *         blocks (if any) and loops,
 *         then checks on four threads at once, each with a reader of its own,
 *         that reading after a seek to random frames gives exactly what a
 *         continuous read gives there. Exit status 1 on any difference.
 */
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <at3dec/at3dec.h>

/* ------------------------------------------------------- the file on disk */

static int64_t file_read(void *opaque, unsigned char *buffer, size_t size) {
    FILE *f = opaque;
    const size_t got = fread(buffer, 1, size, f);
    return got == 0 && ferror(f) ? -1 : (int64_t)got;
}

static int file_seek(void *opaque, uint64_t offset) {
    return fseeko(opaque, (off_t)offset, SEEK_SET) == 0 ? 0 : -1;
}

static int64_t file_size(void *opaque) {
    FILE *f = opaque;
    if (fseeko(f, 0, SEEK_END) != 0) return -1;
    return (int64_t)ftello(f);
}

static void file_close(void *opaque) { fclose(opaque); }

static const At3decFileCallbacks disk = {file_read, file_seek, file_size, file_close};

/* Opens a reader over a file on disk; prints why not and returns NULL on failure. */
static At3decFile *open_reader(const char *path) {
    At3decFile *reader = NULL;
    FILE *f = fopen(path, "rb");
    int result;
    if (f == NULL) {
        fprintf(stderr, "%s: couldn't open\n", path);
        return NULL;
    }
    result = at3dec_file_open_callbacks(&disk, f, NULL, &reader);
    if (result != AT3DEC_OK) {
        fclose(f); /* a failed open leaves the file to us */
        fprintf(stderr, "%s: %s\n", path, at3dec_strerror(result));
        return NULL;
    }
    return reader;
}

/* ------------------------------------------------------------- converting */

static void put_le16(unsigned char *p, uint32_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

static void put_le32(unsigned char *p, uint32_t v) {
    put_le16(p, v);
    put_le16(p + 2, v >> 16);
}

static int convert(const char *in_path, const char *out_path) {
    At3decFile *reader = open_reader(in_path);
    FILE *out;
    unsigned char header[44] = "RIFF....WAVEfmt ....................data";
    int16_t samples[4096 * 2];
    unsigned char bytes[sizeof samples];
    int channels, ok = 1;
    uint32_t rate, data_bytes;
    if (reader == NULL) return 1;
    channels = at3dec_file_channels(reader);
    rate = at3dec_file_sample_rate(reader);
    if (at3dec_file_frames(reader) * (uint64_t)channels * 2 > 0xFFFFFFFFu - 36) {
        fprintf(stderr, "%s: %s\n", in_path, at3dec_strerror(AT3DEC_ERR_OUTPUT_TOO_LARGE));
        at3dec_file_close(reader);
        return 1;
    }
    data_bytes = (uint32_t)(at3dec_file_frames(reader) * (uint64_t)channels * 2);
    put_le32(header + 4, data_bytes + 36);
    put_le32(header + 16, 16);
    put_le16(header + 20, 1);
    put_le16(header + 22, (uint32_t)channels);
    put_le32(header + 24, rate);
    put_le32(header + 28, rate * (uint32_t)channels * 2);
    put_le16(header + 32, (uint32_t)channels * 2);
    put_le16(header + 34, 16);
    put_le32(header + 40, data_bytes);

    out = fopen(out_path, "wb");
    if (out == NULL || fwrite(header, 1, sizeof header, out) != sizeof header) ok = 0;
    while (ok) {
        size_t got = 0, i;
        const int result = at3dec_file_read_s16(reader, samples, 4096, &got);
        if (result != AT3DEC_OK) {
            fprintf(stderr, "%s: %s\n", in_path, at3dec_strerror(result));
            ok = 0;
            break;
        }
        if (got == 0) break;
        /* The samples are in the host's byte order; a WAVE file holds them little-endian. */
        for (i = 0; i < got * (size_t)channels; ++i) put_le16(bytes + 2 * i, (uint16_t)samples[i]);
        if (fwrite(bytes, 2, got * (size_t)channels, out) != got * (size_t)channels) ok = 0;
    }
    if (out != NULL && fclose(out) != 0) ok = 0;
    at3dec_file_close(reader);
    if (!ok) fprintf(stderr, "%s: couldn't convert\n", in_path);
    return ok ? 0 : 1;
}

/* --------------------------------------------------------------- checking */

struct Check {
    const char *path;
    const float *whole; /* every frame, from a continuous read */
    uint64_t frames;
    int channels;
    unsigned seed;
    int failures;
};

static unsigned next_random(unsigned *state) {
    *state = *state * 1103515245u + 12345u;
    return *state >> 8;
}

static void *check_seeks(void *argument) {
    struct Check *check = argument;
    At3decFile *reader = open_reader(check->path);
    float *got = malloc(1000 * 2 * sizeof *got);
    int k;
    if (reader == NULL || got == NULL) {
        check->failures = 1;
        at3dec_file_close(reader);
        free(got);
        return NULL;
    }
    for (k = 0; k < 50; ++k) {
        const uint64_t target = ((uint64_t)next_random(&check->seed) << 16 ^ next_random(&check->seed)) % check->frames;
        size_t count = 0, want = 1000;
        if (want > check->frames - target) want = (size_t)(check->frames - target);
        if (at3dec_file_seek(reader, target) != AT3DEC_OK ||
            at3dec_file_read_float(reader, got, want, &count) != AT3DEC_OK || count != want ||
            memcmp(got, check->whole + target * (uint64_t)check->channels,
                   count * (size_t)check->channels * sizeof *got) != 0) {
            fprintf(stderr, "%s: reading after a seek to frame %llu differs\n", check->path,
                    (unsigned long long)target);
            check->failures++;
        }
    }
    free(got);
    at3dec_file_close(reader);
    return NULL;
}

static int check_file(const char *path) {
    At3decFile *reader = open_reader(path);
    struct Check checks[4];
    pthread_t threads[4];
    float *whole;
    uint64_t frames, stated, offset, damaged;
    size_t got = 0;
    int channels, loops, i, failures = 0;
    if (reader == NULL) return 0; /* a file the program refuses too */
    frames = at3dec_file_frames(reader);
    channels = at3dec_file_channels(reader);
    printf("%s: %s, %d channels, %u Hz, %u bit/s, %llu frames", path,
           at3dec_file_format(reader) == AT3DEC_FORMAT_ATRAC3 ? "ATRAC3" : "ATRAC3+", channels,
           (unsigned)at3dec_file_sample_rate(reader), (unsigned)at3dec_file_bitrate(reader),
           (unsigned long long)frames);
    if (at3dec_file_stated_frames(reader, &stated)) printf(", %llu stated", (unsigned long long)stated);
    if (at3dec_file_start_offset(reader, &offset)) printf(" from frame %llu", (unsigned long long)offset);
    /* Counted at open: ATRAC3 reads a damaged block as silence, ATRAC3+ leaves it out. */
    damaged = at3dec_file_damaged_blocks(reader);
    if (damaged > 0)
        printf(", %llu of %llu blocks damaged", (unsigned long long)damaged,
               (unsigned long long)at3dec_file_block_count(reader));
    loops = at3dec_file_loop_count(reader);
    for (i = 0; i < loops; ++i) {
        uint64_t start, end;
        at3dec_file_loop(reader, i, &start, &end);
        printf(", loop %llu..%llu", (unsigned long long)start, (unsigned long long)end);
    }
    printf("\n");
    whole = malloc((size_t)frames * (size_t)channels * sizeof *whole);
    if (whole == NULL || at3dec_file_read_float(reader, whole, (size_t)frames, &got) != AT3DEC_OK || got != frames) {
        fprintf(stderr, "%s: couldn't read it whole\n", path);
        free(whole);
        at3dec_file_close(reader);
        return 1;
    }
    at3dec_file_close(reader);
    for (i = 0; i < 4; ++i) {
        checks[i].path = path;
        checks[i].whole = whole;
        checks[i].frames = frames;
        checks[i].channels = channels;
        checks[i].seed = 17u + (unsigned)i;
        checks[i].failures = 0;
        if (pthread_create(&threads[i], NULL, check_seeks, &checks[i]) != 0) {
            checks[i].failures = 1;
            threads[i] = pthread_self();
        }
    }
    for (i = 0; i < 4; ++i) {
        if (!pthread_equal(threads[i], pthread_self())) pthread_join(threads[i], NULL);
        failures += checks[i].failures;
    }
    free(whole);
    return failures != 0;
}

int main(int argc, char **argv) {
    if (argc >= 2 && strcmp(argv[1], "--check") == 0) {
        int i, failed = 0;
        for (i = 2; i < argc; ++i) failed |= check_file(argv[i]);
        return failed;
    }
    if (argc != 3) {
        fprintf(stderr, "usage: read_file input.wav output.wav\n       read_file --check input.wav...\n");
        return 2;
    }
    return convert(argv[1], argv[2]);
}
