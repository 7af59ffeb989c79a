// at3dec: ATRAC3 / ATRAC3+ WAVE on standard input, 16-bit PCM WAVE on standard output.
// Any failure: one line on standard error, nothing on standard output (unless
// the output itself fails part way), exit status 1. Arguments are ignored.
#include <at3dec/at3dec.h>

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

int fail(const char* message) {
    fprintf(stderr, "%s\n", message);
    return 1;
}

// The whole of standard input in one heap buffer.
struct Input {
    unsigned char* bytes = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    ~Input() { free(bytes); }
};

enum class ReadResult { ok, read_error, out_of_memory, not_riff_wave };

bool resize_buffer(Input& in, size_t capacity) {
    void* bytes = realloc(in.bytes, capacity);
    if (bytes == nullptr) return false;
    in.bytes = static_cast<unsigned char*>(bytes);
    in.capacity = capacity;
    return true;
}

// Doubles the buffer (at least 64 KiB).
bool grow(Input& in) {
    if (in.capacity > SIZE_MAX / 2) return false;
    return resize_buffer(in, in.capacity < 65536 ? 65536 : 2 * in.capacity);
}

// The size still to come when standard input is a regular file, else 0.
size_t expected_size() {
    struct stat st;
    if (fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    const off_t position = lseek(STDIN_FILENO, 0, SEEK_CUR);
    if (position < 0 || st.st_size <= position) return 0;
    const unsigned long long rest = static_cast<unsigned long long>(st.st_size - position);
    return rest > SIZE_MAX ? 0 : static_cast<size_t>(rest);
}

// Reads standard input to its end. A regular file comes in one allocation of
// its size; a pipe grows the buffer (realloc moves no pages of a large block).
// Input that cannot be RIFF WAVE stops the reading as soon as 12 bytes are in.
ReadResult read_input(Input& in) {
    const size_t expected = expected_size();
    // One byte beyond the expected size, so the end of the file is seen without growing.
    if (expected > 0 && expected < SIZE_MAX && !resize_buffer(in, expected + 1)) return ReadResult::out_of_memory;
    bool magic_checked = false;
    for (;;) {
        if (in.size == in.capacity && !grow(in)) return ReadResult::out_of_memory;
        const ssize_t got = read(STDIN_FILENO, in.bytes + in.size, in.capacity - in.size);
        if (got < 0) {
            if (errno == EINTR) continue;
            return ReadResult::read_error;
        }
        if (got == 0) return ReadResult::ok;
        in.size += static_cast<size_t>(got);
        if (!magic_checked && in.size >= 12) {
            At3decStreamInfo info;
            if (at3dec_parse_wave(in.bytes, 12, &info) == AT3DEC_ERR_NOT_RIFF_WAVE) return ReadResult::not_riff_wave;
            magic_checked = true;
        }
    }
}

int write_stdout(void*, const unsigned char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t put = write(STDOUT_FILENO, bytes, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        bytes += put;
        size -= static_cast<size_t>(put);
    }
    return 0;
}

}  // namespace

int main() {
    // A closed pipe or a file-size limit must end the run with our message and
    // status 1, not kill it by signal: the write then fails with an error instead.
    signal(SIGPIPE, SIG_IGN);
#ifdef SIGXFSZ
    signal(SIGXFSZ, SIG_IGN);
#endif
    // Never wait for typed input, never print audio on a terminal.
    if (isatty(STDIN_FILENO)) return fail("usage: at3dec < input.wav > output.wav");
    if (isatty(STDOUT_FILENO)) return fail("refusing to write audio to a terminal");

    Input in;
    switch (read_input(in)) {
        case ReadResult::ok: break;
        case ReadResult::read_error: return fail("couldn't read the input");
        case ReadResult::out_of_memory: return fail(at3dec_strerror(AT3DEC_ERR_OUT_OF_MEMORY));
        case ReadResult::not_riff_wave: return fail(at3dec_strerror(AT3DEC_ERR_NOT_RIFF_WAVE));
    }
    // Standard streams carry bytes unchanged on this platform; no mode switch is needed.
    const int result = at3dec_decode_wave_stream(in.bytes, in.size, write_stdout, nullptr);
    if (result != AT3DEC_OK) return fail(at3dec_strerror(result));
    return 0;
}
