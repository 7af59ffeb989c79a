// The program under hostile conditions: outputs a WAVE header cannot describe,
// unreadable standard input, file-size limits, endless non-WAVE input, and
// extensible files of other formats.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "at3dec/at3dec.h"
#include "tests/program/program_runner.h"
#include "tools/common/riff_builder.h"

using namespace at3dec;

namespace {

using Bytes = std::vector<uint8_t>;

TEST(At3decHardening, OutputOverTheWaveLimitFailsBeforeWritingAnything) {
    if (!at3dec_supports(AT3DEC_FORMAT_ATRAC3P)) GTEST_SKIP() << "this build does not decode ATRAC3+";
    // Stereo ATRAC3+ blocks of one byte (start bit, end kind): 8192 output bytes
    // each, so 512 KiB of them make 4 GiB of samples.
    const ScriptOutcome r = run_on(make_atrac3p_wave(2, 44100, 1, Bytes(524288, 0x60)));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "output too large for a WAVE file\n");
    EXPECT_EQ(r.out, "");
}

TEST(At3decHardening, UnreadableStandardInputIsAReadFailure) {
    const std::string directory = temp_path("dir");
    mkdir(directory.c_str(), 0700);
    const struct {
        const char* name;
        std::string command;
    } cases[] = {
        {"a directory", "\"$AT3DEC\" < '" + directory + "' > \"$OUT\" 2> \"$ERR\""},
        {"closed", "\"$AT3DEC\" <&- > \"$OUT\" 2> \"$ERR\""},
    };
    for (const auto& c : cases) {
        const ScriptOutcome r = run_script(c.command);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, "couldn't read the input\n") << c.name;
        EXPECT_EQ(r.out, "") << c.name;
    }
}

TEST(At3decHardening, FileSizeLimitIsAWriteFailureNotASignal) {
    // 200 blocks make 400 KiB of output; the limit allows 8 KiB.
    const ScriptOutcome r = run_on(make_atrac3_wave(1, 44100, 192, false, 1, silent_mono_blocks(200)), "ulimit -f 8");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "couldn't write the output\n");
}

TEST(At3decHardening, EndlessInputThatIsNotWaveIsRejectedAtOnce) {
    // Without the early check /dev/zero is read until the address space runs out
    // (the limit cannot be combined with the sanitizer's shadow memory, nor with
    // the emulator a cross build runs the program under; the time limit stays).
#if defined(__SANITIZE_ADDRESS__) || defined(AT3DEC_EMULATED)
    const std::string limit = "";
#else
    const std::string limit = "ulimit -v 262144\n";
#endif
    const ScriptOutcome r = run_script(limit + "timeout 60 \"$AT3DEC\" < /dev/zero > \"$OUT\" 2> \"$ERR\"");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "not a RIFF WAVE file\n");
    EXPECT_EQ(r.out, "");
}

TEST(At3decHardening, EndlessWaveLookingInputIsStillReadToTheEnd) {
    // A RIFF WAVE start passes the early check; the short rest decides as before.
    Bytes input = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    const ScriptOutcome r = run_on(input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "missing fmt or data\n");
}

// An ATRAC3+ file with the fmt body's bytes 16.. replaced by `extension`.
Bytes extensible_file(const Bytes& extension) {
    Bytes fmt = make_fmt_body(0xFFFE, 1, 44100, 0, 4, 0);
    fmt.insert(fmt.end(), extension.begin(), extension.end());
    return RiffBuilder().chunk("fmt ", fmt).chunk("data", Bytes{0x60, 0, 0, 0, 0x60, 0, 0, 0}).finish();
}

Bytes extension(uint16_t size, uint32_t data1, const Bytes& tail) {
    Bytes e;
    append_le16(e, size);
    const Bytes rest = make_format_extension(0, 4, data1, tail);
    e.insert(e.end(), rest.begin(), rest.end());
    return e;
}

TEST(At3decHardening, ExtensibleFilesOfRegisteredFormatsAreNotAtrac3Plus) {
    const Bytes registered = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    Bytes other = registered;
    other[11] = 0x70;
    const Bytes plain = extensible_file({});
    const ScriptOutcome reference = run_on(plain);
    const bool atrac3p = reference.status == 0;
    const struct {
        const char* name;
        Bytes file;
        bool registered;
    } cases[] = {
        {"PCM", extensible_file(extension(22, 1, registered)), true},
        {"IEEE float", extensible_file(extension(22, 3, registered)), true},
        {"other registered tag", extensible_file(extension(22, 0x0270, registered)), true},
        {"no extension", plain, false},
        {"extension size 21", extensible_file(extension(21, 1, registered)), false},
        {"GUID cut short", extensible_file(extension(22, 1, Bytes(registered.begin(), registered.end() - 1))), false},
        {"another GUID", extensible_file(extension(22, 1, other)), false},
    };
    for (const auto& c : cases) {
        const ScriptOutcome r = run_on(c.file);
        if (c.registered) {
            EXPECT_EQ(r.status, 1) << c.name;
            EXPECT_EQ(r.err, "not ATRAC3 or ATRAC3+\n") << c.name;
            EXPECT_EQ(r.out, "") << c.name;
        } else {
            // Whatever the plain extensible file gets: decoded, or refused by a build without ATRAC3+.
            EXPECT_EQ(r.status, reference.status) << c.name;
            EXPECT_EQ(r.err, reference.err) << c.name;
            EXPECT_EQ(r.out, reference.out) << c.name;
        }
    }
    if (atrac3p) {
        EXPECT_EQ(reference.out.size(), 44u + 2 * 2048 * 2);
    }
}

TEST(At3decHardening, ArgumentsAreIgnored) {
    const std::string in = temp_path("arguments_in");
    write_file(in, make_atrac3_wave(1, 44100, 192, false, 1, silent_mono_blocks(3)));
    const ScriptOutcome plain = run_script("\"$AT3DEC\" < '" + in + "' > \"$OUT\" 2> \"$ERR\"");
    const ScriptOutcome with_args = run_script("\"$AT3DEC\" --help -x out.wav < '" + in + "' > \"$OUT\" 2> \"$ERR\"");
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(with_args.status, 0);
    EXPECT_EQ(with_args.err, "");
    EXPECT_EQ(with_args.out, plain.out);
    EXPECT_EQ(plain.out.size(), 44u + 3 * 1024 * 2);
}

}  // namespace
