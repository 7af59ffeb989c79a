// Memory stays flat however long the file: the program's peak resident memory
// on long streams stays within the input's size plus 8 MiB, and its output is
// byte for byte the library's in-memory decode of the same stream.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "at3dec/at3dec.h"
#include "tests/program/program_runner.h"
#include "tools/atrac3/atrac3_encoder.h"
#include "tools/atrac3p/atrac3p_encoder.h"
#include "tools/common/random_signal.h"
#include "tools/common/riff_builder.h"

using namespace at3dec;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr long kHeadroomBytes = 8L << 20;

// The sanitizer's shadow memory is not the program's, nor is an emulator's
// (a cross build runs the program under qemu).
#if defined(__SANITIZE_ADDRESS__) || defined(AT3DEC_EMULATED)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The data chunk's body of a file our encoders wrote, repeated until it holds `blocks` blocks.
Bytes repeated_data(const Bytes& file, std::size_t blocks) {
    At3decStreamInfo info;
    EXPECT_EQ(at3dec_parse_wave(file.data(), file.size(), &info), AT3DEC_OK);
    const std::size_t block = static_cast<std::size_t>(info.block_align);
    const std::size_t have = info.data_size / block;
    Bytes data;
    data.reserve(blocks * block);
    for (std::size_t b = 0; b < blocks; ++b) {
        const uint8_t* from = info.data + (b % have) * block;
        data.insert(data.end(), from, from + block);
    }
    return data;
}

// The peak resident memory of a running process since its exec, from its status file; 0 once it is gone.
long peak_resident_since_exec(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmHWM:") == 0) return std::atol(line.c_str() + 6) * 1024L;
    return 0;
}

struct ProgramRun {
    bool exited_ok = false;
    bool output_matches = false;
    std::size_t output_bytes = 0;
    long peak_resident_bytes = 0;
};

// Runs the program with `input_path` as standard input, a regular file or a
// pipe fed by another process, and compares its output as it arrives with `expected`.
ProgramRun run_and_compare(const std::string& input_path, const Bytes& input, bool through_pipe,
                           const Bytes& expected) {
    int out_pipe[2], in_pipe[2];
    ProgramRun run;
    if (pipe(out_pipe) != 0 || pipe(in_pipe) != 0) return run;
    pid_t feeder = -1;
    if (through_pipe) {
        feeder = fork();
        if (feeder == 0) {
            close(in_pipe[0]);
            close(out_pipe[0]);
            close(out_pipe[1]);
            std::size_t at = 0;
            while (at < input.size()) {
                const ssize_t put = write(in_pipe[1], input.data() + at, input.size() - at);
                if (put <= 0) _exit(1);
                at += static_cast<std::size_t>(put);
            }
            _exit(0);
        }
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDERR_FILENO);
        const int in = through_pipe ? in_pipe[0] : open(input_path.c_str(), O_RDONLY);
        dup2(in, STDIN_FILENO);
        for (int fd : {out_pipe[0], out_pipe[1], in_pipe[0], in_pipe[1]}) close(fd);
        execl(AT3DEC_BINARY, AT3DEC_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in_pipe[0]);
    close(in_pipe[1]);
    close(out_pipe[1]);
    std::vector<uint8_t> piece(1 << 16);
    bool same = true;
    std::size_t at = 0;
    // Sampled while the output flows (so after the exec): the exit status's
    // resource figures would count the pages this test process had when it forked.
    long peak = 0;
    for (;;) {
        const ssize_t got = read(out_pipe[0], piece.data(), piece.size());
        if (got <= 0) break;
        peak = std::max(peak, peak_resident_since_exec(child));
        const std::size_t n = static_cast<std::size_t>(got);
        if (at + n > expected.size() || std::memcmp(piece.data(), expected.data() + at, n) != 0) same = false;
        at += n;
    }
    close(out_pipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (feeder > 0) waitpid(feeder, nullptr, 0);
    run.exited_ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.output_matches = same && at == expected.size();
    run.output_bytes = at;
    run.peak_resident_bytes = peak;
    return run;
}

Bytes in_memory_decode(const Bytes& file) {
    unsigned char* wave = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(at3dec_decode_wave(file.data(), file.size(), &wave, &size), AT3DEC_OK);
    Bytes out(wave, wave + size);
    at3dec_free(wave);
    return out;
}

void check_flat_memory(const char* name, const Bytes& file) {
    const std::string path = temp_path("long_input.wav");
    write_file(path, file);
    const Bytes expected = in_memory_decode(file);
    ASSERT_GT(expected.size(), 8 * file.size()) << name;  // the output dwarfs the input
    const long bound = static_cast<long>(file.size()) + kHeadroomBytes;
    // A program that held its whole output (or the decoded samples) would pass the bound.
    ASSERT_GT(expected.size(), 2 * static_cast<std::size_t>(bound)) << name << ": too short to prove the bound";
    for (bool through_pipe : {false, true}) {
        const ProgramRun run = run_and_compare(path, file, through_pipe, expected);
        const std::string how = std::string(name) + (through_pipe ? ", piped" : ", from a file");
        EXPECT_TRUE(run.exited_ok) << how;
        EXPECT_TRUE(run.output_matches) << how << ": " << run.output_bytes << " of " << expected.size() << " bytes";
        EXPECT_LE(run.peak_resident_bytes, bound) << how << ": input " << file.size() << " bytes";
    }
    std::remove(path.c_str());
}

// Five minutes of mono: 26 MB of output from 2.5 MB of input, more than twice
// the bound, so a program that kept its output in memory would fail.
TEST(At3decMemory, FiveMinutesOfAtrac3DecodeInFlatMemory) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer's or emulator's memory is not the program's";
    Atrac3EncoderSettings settings;
    settings.channels = 1;
    settings.block_align = 192;
    const Bytes short_file = atrac3_encode_wave(settings, random_pcm16(40 * 1024, 5, 8000.0f));
    const std::size_t blocks = 5 * 60 * 44100 / 1024;
    check_flat_memory("ATRAC3", make_atrac3_wave(1, 44100, 192, false, 1, repeated_data(short_file, blocks)));
}

TEST(At3decMemory, LongAtrac3PlusStreamDecodesInFlatMemory) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer's or emulator's memory is not the program's";
    if (at3dec_supports(AT3DEC_FORMAT_ATRAC3P) == 0) GTEST_SKIP() << "this build does not decode ATRAC3+";
    Atrac3pEncoderSettings settings;
    settings.channels = 2;
    settings.block_align = 512;
    settings.word_length = 3;
    std::string error;
    const Bytes short_file = atrac3p_encode_wave(settings, random_pcm16(2 * 20 * 2048, 6, 8000.0f), &error);
    ASSERT_FALSE(short_file.empty()) << error;
    // Every seventh block damaged (bad start bit): those yield nothing, and the header must know.
    Bytes data = repeated_data(short_file, 6 * 60 * 44100 / 2048);
    for (std::size_t at = 0; at < data.size(); at += 7 * 512) data[at] |= 0x80;
    check_flat_memory("ATRAC3+", make_atrac3p_wave(2, 44100, 512, data));
}

}  // namespace
