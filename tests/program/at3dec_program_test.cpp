// The real at3dec executable: exit status, standard error and standard output bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/program/program_runner.h"
#include "tools/common/riff_builder.h"

using namespace at3dec;

namespace {

// Each silent mono block yields 1024 16-bit samples, so three give 44 + 3 * 1024 * 2 = 6188 bytes.
TEST(At3decBinary, DecodesAFileToPcm) {
    const ScriptOutcome r = run_on(make_atrac3_wave(1, 44100, 192, false, 1, silent_mono_blocks(3)));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Asserted first so the substr checks never read past a short output.
    ASSERT_EQ(r.out.size(), 44u + 3 * 1024 * 2);
    EXPECT_EQ(r.out.substr(0, 4), "RIFF");
    EXPECT_EQ(r.out.substr(36, 4), "data");
}

TEST(At3decBinary, EveryFailureIsOneLineAndNothingOnStandardOutput) {
    const std::vector<uint8_t> block(192, 0);
    const auto extra = make_atrac3_fmt_extra(false, 1);
    // Builds an ATRAC3 file (tag 0x270) whose fmt extra keeps only the first extra_bytes of the
    // settings; 15 of 16 triggers the missing settings message.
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
    // Every case must exit 1, print exactly its message and a newline, and write nothing to
    // standard output.
    for (const auto& c : cases) {
        const ScriptOutcome r = run_on(c.input);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, std::string(c.message) + "\n") << c.name;
        EXPECT_EQ(r.out, "") << c.name;
    }
}

// Writes to /dev/full fail with no space left, which must not end in status 0.
TEST(At3decBinary, FullDiskIsReportedAsAFailure) {
    const ScriptOutcome r =
        run_on(make_atrac3_wave(1, 44100, 192, false, 1, silent_mono_blocks(2)), "", "> /dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "couldn't write the output\n");
}

// Two hundred blocks give about 400 KiB, more than a pipe buffers, so later writes hit a closed
// pipe; death by SIGPIPE would read as 141 here, not 1.
TEST(At3decBinary, ClosedPipeIsReportedAsAFailureNotASignal) {
    // Far more output than a pipe holds, and a reader that leaves after one byte.
    const ScriptOutcome r =
        run_on(make_atrac3_wave(1, 44100, 192, false, 1, silent_mono_blocks(200)), "", "| head -c 1 > /dev/null");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "couldn't write the output\n");
}

// The limit is in KiB, so 64 MiB; the RIFF WAVE start passes the early check, so reading goes on
// until an allocation fails.
TEST(At3decBinary, MemoryExhaustionIsReportedAsAFailure) {
#if defined(__SANITIZE_ADDRESS__) || defined(AT3DEC_EMULATED)
    GTEST_SKIP() << "an address-space limit cannot be combined with the sanitizer's shadow memory or an emulator";
#else
    // 200 MB of input that starts as a RIFF WAVE file, under a 64 MB address-space limit.
    const ScriptOutcome r = run_script(
        "ulimit -v 65536\n"
        "{ printf 'RIFF\\0\\0\\0\\0WAVE'; head -c 200000000 /dev/zero; } | \"$AT3DEC\" > /dev/null 2> \"$ERR\"");
    EXPECT_EQ(r.status, 1);
    // The program must report the failed allocation as its own one-line message rather than being
    // killed.
    EXPECT_EQ(r.err, "out of memory\n");
#endif
}

}  // namespace
