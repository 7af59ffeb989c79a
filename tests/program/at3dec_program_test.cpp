// The real at3dec executable: exit status, standard error and standard output bytes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/common/riff_builder.h"

using namespace at3dec;

namespace {

struct RunOutcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs at3dec on `input`; `output` is a shell redirection target or pipe for standard output.
RunOutcome run_at3dec(const std::vector<uint8_t>& input, const std::string& output = "") {
    // Per process: CTest runs tests side by side.
    const std::string dir = ::testing::TempDir() + "at3dec_" + std::to_string(getpid()) + "_";
    const std::string in = dir + "in.bin", out = dir + "out.bin", err = dir + "err.txt";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(input.data()),
                                              static_cast<std::streamsize>(input.size()));
    std::remove(out.c_str());
    std::string command = std::string("'") + AT3DEC_BINARY + "' < '" + in + "' 2> '" + err + "'";
    if (output.empty()) {
        command += " > '" + out + "'";
    } else {
        command = "bash -c \"" + command + " " + output + "; exit \\${PIPESTATUS[0]}\"";
    }
    const int raw = std::system(command.c_str());
    RunOutcome run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = slurp(out);
    run.err = slurp(err);
    return run;
}

// A mono ATRAC3 block whose sound unit codes silence: identifier, then all-zero fields.
std::vector<uint8_t> silent_mono_blocks(int count) {
    std::vector<uint8_t> data;
    for (int b = 0; b < count; ++b) {
        data.push_back(0xA0);
        data.insert(data.end(), 191, 0);
    }
    return data;
}

TEST(At3decBinary, DecodesAFileToPcm) {
    const RunOutcome r = run_at3dec(make_atrac3_wave(1, 44100, 192, false, 1, silent_mono_blocks(3)));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.out.size(), 44u + 3 * 1024 * 2);
    EXPECT_EQ(r.out.substr(0, 4), "RIFF");
    EXPECT_EQ(r.out.substr(36, 4), "data");
}

TEST(At3decBinary, EveryFailureIsOneLineAndNothingOnStandardOutput) {
    const std::vector<uint8_t> block(192, 0);
    const auto extra = make_atrac3_fmt_extra(false, 1);
    auto atrac3 = [&](uint16_t channels, uint16_t align, std::size_t extra_bytes, std::vector<uint8_t> data) {
        return RiffBuilder()
            .chunk("fmt ", make_fmt_body(0x270, channels, 44100, 0, align, 0,
                                         std::vector<uint8_t>(extra.begin(), extra.begin() + extra_bytes)))
            .chunk("data", data)
            .finish();
    };
    const struct {
        const char* name;
        std::vector<uint8_t> input;
        const char* message;
    } cases[] = {
        {"empty input", {}, "not a RIFF WAVE file"},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}, "not a RIFF WAVE file"},
        {"no data chunk", RiffBuilder().chunk("fmt ", make_fmt_body(0x270, 1, 44100, 0, 192, 0)).finish(),
         "missing fmt or data"},
        {"three channels", atrac3(3, 192, 16, block), "unsupported layout"},
        {"short ATRAC3 settings", atrac3(1, 192, 15, block), "missing ATRAC3 settings"},
        {"PCM input", RiffBuilder().chunk("fmt ", make_fmt_body(1, 2, 44100, 176400, 4, 16)).chunk("data", block).finish(),
         "not ATRAC3 or ATRAC3+"},
        {"block size the settings don't allow", atrac3(1, 200, 16, block), "couldn't start the decoder"},
        {"data shorter than a block", atrac3(1, 192, 16, std::vector<uint8_t>(191, 0)), "nothing decoded"},
    };
    for (const auto& c : cases) {
        const RunOutcome r = run_at3dec(c.input);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, std::string(c.message) + "\n") << c.name;
        EXPECT_EQ(r.out, "") << c.name;
    }
}

TEST(At3decBinary, FullDiskIsReportedAsAFailure) {
    const RunOutcome r = run_at3dec(make_atrac3_wave(1, 44100, 192, false, 1, silent_mono_blocks(2)), "> /dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "couldn't write the output\n");
}

TEST(At3decBinary, ClosedPipeIsReportedAsAFailureNotASignal) {
    // Far more output than a pipe holds, and a reader that leaves after one byte.
    const RunOutcome r = run_at3dec(make_atrac3_wave(1, 44100, 192, false, 1, silent_mono_blocks(200)),
                             "| head -c 1 > /dev/null");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "couldn't write the output\n");
}

TEST(At3decBinary, MemoryExhaustionIsReportedAsAFailure) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit cannot be combined with the sanitizer's shadow memory";
#else
    // 200 MB of input that starts as a RIFF WAVE file, under a 64 MB address-space limit.
    const std::string err = ::testing::TempDir() + "at3dec_oom_" + std::to_string(getpid()) + ".txt";
    const std::string command = "bash -c \"ulimit -v 65536; { printf 'RIFF\\\\0\\\\0\\\\0\\\\0WAVE'; "
                                "head -c 200000000 /dev/zero; } | '" +
                                std::string(AT3DEC_BINARY) + "' > /dev/null 2> '" + err + "'\"";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    EXPECT_EQ(slurp(err), "out of memory\n");
#endif
}

}  // namespace
