// The public C functions as a host uses them: every function, every error
// code, null arguments, and the three ways to decode a file (block by block,
// whole file in memory, whole file streamed) agreeing with the program byte
// for byte.
#include "at3dec/at3dec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/program/program_runner.h"
#include "tools/atrac3/atrac3_encoder.h"
#include "tools/atrac3p/atrac3p_encoder.h"
#include "tools/common/riff_builder.h"

using namespace at3dec;

namespace {

using Bytes = std::vector<uint8_t>;

// Builds interleaved 16-bit PCM, channel 0 then channel 1 for each frame: a 300 Hz sine on channel
// 0 and a 470 Hz sine on channel 1 at amplitude 9000, plus noise. The seeded generator makes every
// run produce the same encoder input.
std::vector<int16_t> test_signal(int channels, int frames) {
    std::vector<int16_t> pcm;
    std::mt19937 noise(3);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const double tone = std::sin(2.0 * 3.141592653589793 * (300.0 + 170.0 * c) * i / 44100.0);
            // noise() % 2001 is 0..2000, and subtracting 1000 centres it. The peak is 9000 + 1000
            // = 10000, well inside int16.
            pcm.push_back(static_cast<int16_t>(9000.0 * tone + static_cast<double>(noise() % 2001) - 1000.0));
        }
    return pcm;
}

// 12 * 1024 frames give twelve blocks of the 1024 samples an ATRAC3 decoder reports per block.
Bytes atrac3_file(int channels, bool joint, int block_align) {
    Atrac3EncoderSettings settings;
    settings.channels = channels;
    settings.joint_stereo = joint;
    settings.block_align = block_align;
    return atrac3_encode_wave(settings, test_signal(channels, 12 * 1024));
}

// 8 * 2048 frames match eight ATRAC3+ blocks of 2048 samples. If the encoder fails, the test
// failure carries its error text and the empty file is still returned to the caller.
Bytes atrac3p_file(int channels, int block_align) {
    Atrac3pEncoderSettings settings;
    settings.channels = channels;
    settings.block_align = block_align;
    settings.word_length = 4;
    std::string error;
    Bytes file = atrac3p_encode_wave(settings, test_signal(channels, 8 * 2048), &error);
    EXPECT_FALSE(file.empty()) << error;
    return file;
}

// Flips bits in the data chunk (the last `data_bytes` bytes of the file).
Bytes damaged(Bytes file, std::size_t data_bytes, unsigned seed, int flips) {
    std::mt19937 random(seed);
    for (int k = 0; k < flips; ++k) {
        // random() % data_bytes is 0..data_bytes−1, so at runs from file.size() − data_bytes to
        // file.size() − 1.
        const std::size_t at = file.size() - 1 - random() % data_bytes;
        file[at] ^= static_cast<uint8_t>(1u << (random() % 8));
    }
    return file;
}

struct NamedFile {
    std::string name;
    Bytes file;
};

// Five clean encodings, then one damaged copy of each, ten files in all. The loop stops at the
// original count so the copies it appends are not damaged again. Each copy uses seed 9 + i and 60
// flips.
std::vector<NamedFile> sample_files() {
    std::vector<NamedFile> files = {
        {"ATRAC3 mono", atrac3_file(1, false, 192)},
        {"ATRAC3 stereo", atrac3_file(2, false, 384)},
        {"ATRAC3 joint stereo", atrac3_file(2, true, 304)},
        {"ATRAC3+ mono", atrac3p_file(1, 600)},
        {"ATRAC3+ stereo", atrac3p_file(2, 1024)},
    };
    const std::size_t count = files.size();
    for (std::size_t i = 0; i < count; ++i) {
        At3decStreamInfo info;
        // The parse supplies data_size, which keeps the flips inside the data chunk's length
        // measured from the file's end.
        EXPECT_EQ(at3dec_parse_wave(files[i].file.data(), files[i].file.size(), &info), AT3DEC_OK) << files[i].name;
        files.push_back({files[i].name + ", damaged", damaged(files[i].file, info.data_size, 9 + i, 60)});
    }
    return files;
}

// The conversion to 16 bits, written out here as the format defines it.
int16_t reference_pcm16(float x) {
    // The clamp is symmetric: both ends map to ±32767, never −32768.
    if (x >= 1.0f) return 32767;
    if (x <= -1.0f) return -32767;
    // NaN fails both comparisons above, so it falls through to here and becomes silence.
    if (std::isnan(x)) return 0;
    // trunc rounds toward zero. For example, 0.5f gives 16383.5 → 16383, and −0.5f gives −16383.
    return static_cast<int16_t>(std::trunc(x * 32767.0f));
}

// The output file assembled from at3dec_decode_block, block by block.
Bytes decode_block_by_block(const Bytes& file, uint64_t* frames_out = nullptr) {
    // Parses and opens, decodes each whole block in order, converts samples with reference_pcm16,
    // and wraps them in a 44-byte WAVE header. A failed open returns an empty vector.
    At3decStreamInfo info;
    EXPECT_EQ(at3dec_parse_wave(file.data(), file.size(), &info), AT3DEC_OK);
    At3decDecoder* d = nullptr;
    EXPECT_EQ(at3dec_open(&info, &d), AT3DEC_OK);
    if (d == nullptr) return {};
    const int block_size = at3dec_block_size(d);
    // Two rows sized for the largest block let one buffer serve mono or stereo, ATRAC3 or ATRAC3+.
    std::vector<float> rows(2 * AT3DEC_MAX_SAMPLES_PER_BLOCK);
    float* const channels[2] = {rows.data(), rows.data() + AT3DEC_MAX_SAMPLES_PER_BLOCK};
    Bytes samples;
    uint64_t frames = 0;
    // A trailing partial block is never decoded. With 3 * 384 + 5 data bytes and 384-byte blocks,
    // exactly three blocks are decoded.
    for (std::size_t at = 0; at + block_size <= info.data_size; at += block_size) {
        // The −1 start value exposes a decode that never sets count.
        int count = -1;
        const int result = at3dec_decode_block(d, info.data + at, block_size, channels, &count);
        EXPECT_TRUE(result == AT3DEC_OK || result == AT3DEC_ERR_BAD_BLOCK) << result;
        if (result == AT3DEC_OK) {
            EXPECT_EQ(count, at3dec_samples_per_block(d));
        }
        // Bad blocks are counted too: ATRAC3 yields 1024 silent samples, ATRAC3+ yields none. So
        // frames should equal at3dec_count_frames.
        frames += static_cast<uint64_t>(count);
        // Samples go frame by frame, channel 0 then channel 1, as little-endian 16-bit values in
        // the order a PCM data chunk stores them.
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < info.channels; ++c)
                append_le16(samples, static_cast<uint16_t>(reference_pcm16(channels[c][i])));
    }
    at3dec_close(d);
    if (frames_out) *frames_out = frames;
    // A 16-bit PCM file: the fmt chunk's plain 16-byte body, then the samples.
    const uint32_t rate = static_cast<uint32_t>(info.sample_rate);
    const uint16_t channel_count = static_cast<uint16_t>(info.channels);
    // 12 RIFF header bytes, an 8 + 16 byte fmt chunk and an 8-byte data header make 44 bytes
    // before the samples. Stereo at 44100 Hz gives a byte rate of 176400 and a block align of 4.
    return RiffBuilder()
        .chunk("fmt ", make_fmt_body(1, channel_count, rate, rate * channel_count * 2,
                                     static_cast<uint16_t>(channel_count * 2), 16))
        .chunk("data", samples)
        .finish();
}

Bytes decode_in_memory(const Bytes& file, int* result = nullptr) {
    // Non-null junk in both outputs lets the failure branch check that at3dec_decode_wave itself
    // resets them to nullptr and 0.
    unsigned char* wave = reinterpret_cast<unsigned char*>(1);
    std::size_t size = 1;
    const int r = at3dec_decode_wave(file.data(), file.size(), &wave, &size);
    if (result) *result = r;
    if (r != AT3DEC_OK) {
        EXPECT_EQ(wave, nullptr);
        EXPECT_EQ(size, 0u);
        return {};
    }
    // The buffer belongs to the library, so it is copied and then released with at3dec_free.
    Bytes out(wave, wave + size);
    at3dec_free(wave);
    return out;
}

// Gathers the bytes a streamed decode writes and counts the callback calls. With fail_at_call at
// −1, no call matches and every piece is accepted.
struct Collector {
    Bytes bytes;
    int calls = 0;
    int fail_at_call = -1;  // this call (0-based) reports a failure
};

int collect(void* opaque, const unsigned char* bytes, std::size_t size) {
    auto& c = *static_cast<Collector*>(opaque);
    // The counter advances before the check, so the failing call counts too. A stream that stops
    // right after a failure leaves calls at fail_at_call + 1.
    const int call = c.calls++;
    // A nonzero return reports a write failure; that call's bytes are not kept.
    if (call == c.fail_at_call) return 1;
    c.bytes.insert(c.bytes.end(), bytes, bytes + size);
    return 0;
}

// The program's standard output for `input`, which it must decode without failing.
Bytes run_program(const Bytes& input) {
    // A nonzero exit status records a failure, but standard output is still returned for
    // comparison.
    const ScriptOutcome r = run_on(input);
    EXPECT_EQ(r.status, 0);
    return Bytes(r.out.begin(), r.out.end());
}

TEST(Api, VersionIsTheHeadersVersion) {
    const std::string expected = std::to_string(AT3DEC_VERSION_MAJOR) + "." + std::to_string(AT3DEC_VERSION_MINOR) +
                                 "." + std::to_string(AT3DEC_VERSION_PATCH);
    ASSERT_NE(at3dec_version(), nullptr);
    EXPECT_EQ(std::string(at3dec_version()), expected);
    EXPECT_EQ(at3dec_version_number(), static_cast<uint32_t>(AT3DEC_VERSION_NUMBER));
    // Major goes in bits 16 and up, minor in bits 8..15, patch in bits 0..7. Version 1.2.3 would
    // give 0x010203.
    EXPECT_EQ(at3dec_version_number(), (uint32_t{AT3DEC_VERSION_MAJOR} << 16) | (uint32_t{AT3DEC_VERSION_MINOR} << 8) |
                                           uint32_t{AT3DEC_VERSION_PATCH});
}

TEST(Api, EveryErrorHasItsText) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {AT3DEC_ERR_NOT_RIFF_WAVE, "not a RIFF WAVE file"},
        {AT3DEC_ERR_MISSING_CHUNKS, "missing fmt or data"},
        {AT3DEC_ERR_UNSUPPORTED_LAYOUT, "unsupported layout"},
        {AT3DEC_ERR_MISSING_SETTINGS, "missing ATRAC3 settings"},
        {AT3DEC_ERR_UNKNOWN_FORMAT, "not ATRAC3 or ATRAC3+"},
        {AT3DEC_ERR_DECODER_REFUSED, "couldn't start the decoder"},
        {AT3DEC_ERR_NOTHING_DECODED, "nothing decoded"},
        {AT3DEC_ERR_OUT_OF_MEMORY, "out of memory"},
        {AT3DEC_ERR_OUTPUT_TOO_LARGE, "output too large for a WAVE file"},
        {AT3DEC_ERR_WRITE_FAILED, "couldn't write the output"},
        {AT3DEC_ERR_READ_FAILED, "couldn't read the input"},
    };
    for (const auto& c : cases) EXPECT_STREQ(at3dec_strerror(c.code), c.text) << c.code;
    // The rest: some one-line text, never null, never one of the program's lines.
    for (int code : {AT3DEC_OK, AT3DEC_ERR_INVALID_ARGUMENT, AT3DEC_ERR_BAD_BLOCK, -14, 1, -1000}) {
        const char* text = at3dec_strerror(code);
        ASSERT_NE(text, nullptr) << code;
        EXPECT_GT(std::strlen(text), 0u) << code;
        EXPECT_EQ(std::strchr(text, '\n'), nullptr) << code;
        for (const auto& c : cases) EXPECT_STRNE(text, c.text) << code;
    }
}

TEST(Api, ParseWaveFillsTheStreamFields) {
    // 3 * 384 + 5 = 1157 bytes: three whole blocks plus five bytes. The odd size makes the RIFF
    // writer add a pad byte after the data.
    const Bytes data(3 * 384 + 5, 0x11);
    const Bytes file = make_atrac3_wave(2, 48000, 384, true, 1, data);
    At3decStreamInfo info;
    ASSERT_EQ(at3dec_parse_wave(file.data(), file.size(), &info), AT3DEC_OK);
    EXPECT_EQ(info.format_tag, AT3DEC_FORMAT_ATRAC3);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.sample_rate, 48000);
    EXPECT_EQ(info.block_align, 384);
    const Bytes extra = make_atrac3_fmt_extra(true, 1);
    ASSERT_EQ(info.codec_data_size, 14u);
    // The codec data is make_atrac3_fmt_extra's output without its first two bytes, 14 bytes in
    // all.
    EXPECT_EQ(Bytes(info.codec_data, info.codec_data + 14), Bytes(extra.begin() + 2, extra.end()));
    // info.data points into the caller's buffer, and the data ends one byte before the file does,
    // because of the pad byte.
    EXPECT_EQ(info.data, file.data() + file.size() - data.size() - 1);  // then a pad byte
    EXPECT_EQ(info.data_size, data.size());

    const Bytes plus = make_atrac3p_wave(1, 44100, 1000, Bytes(2000, 0));
    ASSERT_EQ(at3dec_parse_wave(plus.data(), plus.size(), &info), AT3DEC_OK);
    EXPECT_EQ(info.format_tag, AT3DEC_FORMAT_ATRAC3P);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.block_align, 1000);
    // The ATRAC3+ fmt extra holds 40 − 18 = 22 bytes of codec data.
    EXPECT_EQ(info.codec_data_size, 40u - 18);
    EXPECT_EQ(info.data_size, 2000u);
}

// Files that fail each check, with the code; the whole-file functions give the same.
struct FailingFile {
    const char* name;
    Bytes file;
    int code;
};

std::vector<FailingFile> failing_files() {
    const Bytes block(384, 0);
    const Bytes extra = make_atrac3_fmt_extra(false, 1);
    // Builds a format-tag 0x270 fmt chunk with the first extra_bytes of the ATRAC3 extra. 16 bytes
    // leave the full 14 settings bytes after the two skipped ones; 15 bytes leave 13, which the
    // parse refuses.
    auto atrac3 = [&](uint16_t channels, uint16_t align, std::size_t extra_bytes, const Bytes& data) {
        return RiffBuilder()
            .chunk("fmt ", make_fmt_body(0x270, channels, 44100, 0, align, 0, Bytes(extra.begin(), extra.begin() + extra_bytes)))
            .chunk("data", data)
            .finish();
    };
    Bytes pcm_guid = make_atrac3p_wave(2, 44100, 1024, Bytes(2048, 0));
    // The extension's GUID (fmt body bytes 24..39) set to the PCM one.
    const uint8_t guid[16] = {1, 0, 0, 0, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    // The fmt body starts at file offset 20 (12-byte RIFF header plus 8-byte chunk header), so
    // body bytes 24..39 are file bytes 44..59.
    std::memcpy(pcm_guid.data() + 20 + 24, guid, 16);
    return {
        {"empty", {}, AT3DEC_ERR_NOT_RIFF_WAVE},
        {"text", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e', '!', '\n'}, AT3DEC_ERR_NOT_RIFF_WAVE},
        {"no data", RiffBuilder().chunk("fmt ", make_fmt_body(0x270, 1, 44100, 0, 192, 0)).finish(),
         AT3DEC_ERR_MISSING_CHUNKS},
        {"three channels", atrac3(3, 384, 16, block), AT3DEC_ERR_UNSUPPORTED_LAYOUT},
        {"block size 0", atrac3(2, 0, 16, block), AT3DEC_ERR_UNSUPPORTED_LAYOUT},
        {"13 settings bytes", atrac3(1, 192, 15, block), AT3DEC_ERR_MISSING_SETTINGS},
        {"PCM", RiffBuilder().chunk("fmt ", make_fmt_body(1, 2, 44100, 0, 4, 16)).chunk("data", block).finish(),
         AT3DEC_ERR_UNKNOWN_FORMAT},
        {"extensible PCM", pcm_guid, AT3DEC_ERR_UNKNOWN_FORMAT},
    };
}

TEST(Api, ParseWaveFailsEachCheckAndLeavesTheFieldsAlone) {
    for (const auto& c : failing_files()) {
        At3decStreamInfo info;
        // Filling with 0x5A and keeping a copy lets memcmp show that a failed parse writes no byte
        // of info.
        std::memset(&info, 0x5A, sizeof info);
        At3decStreamInfo untouched;
        std::memcpy(&untouched, &info, sizeof info);
        EXPECT_EQ(at3dec_parse_wave(c.file.data(), c.file.size(), &info), c.code) << c.name;
        EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0) << c.name;
    }
    At3decStreamInfo info;
    const Bytes file = make_atrac3_wave(1, 44100, 192, false, 1, Bytes(192, 0));
    // A null buffer with a nonzero size is an argument error. With size 0 it counts as empty input
    // and fails the RIFF check instead, as the last call here shows.
    EXPECT_EQ(at3dec_parse_wave(nullptr, 10, &info), AT3DEC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(at3dec_parse_wave(file.data(), file.size(), nullptr), AT3DEC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(at3dec_parse_wave(nullptr, 0, &info), AT3DEC_ERR_NOT_RIFF_WAVE);
}

TEST(Api, SupportsAnswersForEachFormat) {
    EXPECT_EQ(at3dec_supports(AT3DEC_FORMAT_ATRAC3), 1);
    EXPECT_EQ(at3dec_supports(1), 0);
    EXPECT_EQ(at3dec_supports(0), 0);
    // ATRAC3+ is supported exactly when a decoder for it can be opened.
    const Bytes plus = make_atrac3p_wave(2, 44100, 1024, Bytes(1024, 0));
    At3decStreamInfo info;
    ASSERT_EQ(at3dec_parse_wave(plus.data(), plus.size(), &info), AT3DEC_OK);
    At3decDecoder* d = nullptr;
    // Whether ATRAC3+ opens depends on the build, so the test only ties supports to the open
    // result and requires any refusal to be AT3DEC_ERR_DECODER_REFUSED.
    const int opened = at3dec_open(&info, &d);
    EXPECT_EQ(at3dec_supports(AT3DEC_FORMAT_ATRAC3P), opened == AT3DEC_OK ? 1 : 0);
    EXPECT_EQ(opened == AT3DEC_OK ? AT3DEC_OK : AT3DEC_ERR_DECODER_REFUSED, opened);
    // After a failed open d is null, which at3dec_close accepts, as checked below.
    at3dec_close(d);
#if AT3DEC_ATRAC3P_STANDIN
    EXPECT_EQ(at3dec_supports(AT3DEC_FORMAT_ATRAC3P), 1);
#endif
}

TEST(Api, OpenChecksTheFieldsAndReportsItsDecoder) {
    const Bytes file = make_atrac3_wave(2, 44100, 384, false, 1, Bytes(384, 0));
    At3decStreamInfo good;
    ASSERT_EQ(at3dec_parse_wave(file.data(), file.size(), &good), AT3DEC_OK);
    At3decDecoder* d = nullptr;
    ASSERT_EQ(at3dec_open(&good, &d), AT3DEC_OK);
    EXPECT_EQ(at3dec_samples_per_block(d), 1024);
    EXPECT_EQ(at3dec_block_size(d), 384);
    at3dec_close(d);

    const Bytes plus = make_atrac3p_wave(1, 44100, 700, Bytes(700, 0));
    At3decStreamInfo plus_info;
    ASSERT_EQ(at3dec_parse_wave(plus.data(), plus.size(), &plus_info), AT3DEC_OK);
    // Open must not need the sample data. at3dec_count_frames, by contrast, refuses a null data
    // pointer, as a later test checks.
    plus_info.data = nullptr;  // not used by open
    if (at3dec_open(&plus_info, &d) == AT3DEC_OK) {
        EXPECT_EQ(at3dec_samples_per_block(d), 2048);
        EXPECT_EQ(at3dec_block_size(d), 700);
        at3dec_close(d);
    }

    // Copies the valid info and applies one edit, so each case differs from a working stream in a
    // single field.
    auto changed = [&](auto change) {
        At3decStreamInfo info = good;
        change(info);
        return info;
    };
    const struct {
        const char* name;
        At3decStreamInfo info;
        int code;
    } cases[] = {
        {"no channels", changed([](At3decStreamInfo& i) { i.channels = 0; }), AT3DEC_ERR_UNSUPPORTED_LAYOUT},
        {"three channels", changed([](At3decStreamInfo& i) { i.channels = 3; }), AT3DEC_ERR_UNSUPPORTED_LAYOUT},
        {"block size 0", changed([](At3decStreamInfo& i) { i.block_align = 0; }), AT3DEC_ERR_UNSUPPORTED_LAYOUT},
        {"negative block size", changed([](At3decStreamInfo& i) { i.block_align = -384; }),
         AT3DEC_ERR_UNSUPPORTED_LAYOUT},
        {"13 settings bytes", changed([](At3decStreamInfo& i) { i.codec_data_size = 13; }),
         AT3DEC_ERR_MISSING_SETTINGS},
        {"no settings", changed([](At3decStreamInfo& i) { i.codec_data = nullptr; }), AT3DEC_ERR_MISSING_SETTINGS},
        {"PCM tag", changed([](At3decStreamInfo& i) { i.format_tag = 1; }), AT3DEC_ERR_UNKNOWN_FORMAT},
        {"block size the settings don't allow", changed([](At3decStreamInfo& i) { i.block_align = 400; }),
         AT3DEC_ERR_DECODER_REFUSED},
    };
    for (const auto& c : cases) {
        // A junk non-null pointer shows that a failed open clears the output itself.
        d = reinterpret_cast<At3decDecoder*>(1);
        EXPECT_EQ(at3dec_open(&c.info, &d), c.code) << c.name;
        EXPECT_EQ(d, nullptr) << c.name;
        // The value 77 shows that at3dec_count_frames makes the same checks as open, returns the
        // same code, and leaves frames unwritten.
        uint64_t frames = 77;
        EXPECT_EQ(at3dec_count_frames(&c.info, &frames), c.code) << c.name;
        EXPECT_EQ(frames, 77u) << c.name;
    }
    d = reinterpret_cast<At3decDecoder*>(1);
    EXPECT_EQ(at3dec_open(nullptr, &d), AT3DEC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(at3dec_open(&good, nullptr), AT3DEC_ERR_INVALID_ARGUMENT);
    // Queries on a null decoder answer 0, and close and free accept null without effect.
    EXPECT_EQ(at3dec_samples_per_block(nullptr), 0);
    EXPECT_EQ(at3dec_block_size(nullptr), 0);
    at3dec_close(nullptr);
    at3dec_free(nullptr);
}

TEST(Api, DecodeBlockRejectsNullArgumentsAndReportsBadBlocks) {
    const Bytes file = make_atrac3_wave(1, 44100, 192, false, 1, Bytes(192, 0));
    At3decStreamInfo info;
    ASSERT_EQ(at3dec_parse_wave(file.data(), file.size(), &info), AT3DEC_OK);
    At3decDecoder* d = nullptr;
    ASSERT_EQ(at3dec_open(&info, &d), AT3DEC_OK);
    // Prefilling with 5.0 lets the zero checks below prove the decoder wrote silence.
    std::vector<float> row(2048, 5.0f);
    float* channels[2] = {row.data(), nullptr};
    int samples = -1;
    const Bytes block(192, 0);
    // Every argument error also resets samples to 0, so a host reading it after a failure sees no
    // samples.
    EXPECT_EQ(at3dec_decode_block(nullptr, block.data(), 192, channels, &samples), AT3DEC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(samples, 0);
    samples = -1;
    EXPECT_EQ(at3dec_decode_block(d, block.data(), 192, nullptr, &samples), AT3DEC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(samples, 0);
    EXPECT_EQ(at3dec_decode_block(d, block.data(), 192, channels, nullptr), AT3DEC_ERR_INVALID_ARGUMENT);
    float* no_rows[1] = {nullptr};
    // A mono decoder given a null first row is refused as an argument error.
    EXPECT_EQ(at3dec_decode_block(d, block.data(), 192, no_rows, &samples), AT3DEC_ERR_INVALID_ARGUMENT);

    // ATRAC3: an all-zero block has a wrong unit identifier; it and a short block become 1024 samples of silence.
    for (std::size_t size : {std::size_t{192}, std::size_t{191}, std::size_t{0}}) {
        std::fill(row.begin(), row.end(), 5.0f);
        samples = -1;
        // Size 0 goes with a null pointer, and the call reports a bad block rather than an
        // argument error.
        EXPECT_EQ(at3dec_decode_block(d, size ? block.data() : nullptr, size, channels, &samples),
                  AT3DEC_ERR_BAD_BLOCK) << size;
        EXPECT_EQ(samples, 1024) << size;
        for (int i = 0; i < 1024; ++i) ASSERT_EQ(row[i], 0.0f) << size << " " << i;
    }
    at3dec_close(d);

    // ATRAC3+: a bad block, or a short one, yields nothing; a good one 2048 samples.
    const Bytes plus = make_atrac3p_wave(2, 44100, 4, Bytes(4, 0));
    ASSERT_EQ(at3dec_parse_wave(plus.data(), plus.size(), &info), AT3DEC_OK);
    if (at3dec_open(&info, &d) != AT3DEC_OK) GTEST_SKIP() << "this build does not decode ATRAC3+";
    std::vector<float> rows(2 * 2048);
    float* both[2] = {rows.data(), rows.data() + 2048};
    const uint8_t end_only[4] = {0x60, 0, 0, 0}, bad_start[4] = {0x80, 0, 0, 0};
    EXPECT_EQ(at3dec_decode_block(d, end_only, 4, both, &samples), AT3DEC_OK);
    EXPECT_EQ(samples, 2048);
    EXPECT_EQ(at3dec_decode_block(d, bad_start, 4, both, &samples), AT3DEC_ERR_BAD_BLOCK);
    EXPECT_EQ(samples, 0);
    // The same good bytes with one byte short of the block size count as bad. ATRAC3+ then yields
    // 0 samples, where ATRAC3 gives 1024 silent ones.
    EXPECT_EQ(at3dec_decode_block(d, end_only, 3, both, &samples), AT3DEC_ERR_BAD_BLOCK);
    EXPECT_EQ(samples, 0);
    at3dec_close(d);
}

TEST(Api, BlockByBlockWholeFileStreamAndProgramAgree) {
    // All ten sample files, damaged ones included, must match across the three library paths and
    // the program.
    for (const auto& [name, file] : sample_files()) {
        At3decStreamInfo info;
        ASSERT_EQ(at3dec_parse_wave(file.data(), file.size(), &info), AT3DEC_OK) << name;
        if (!at3dec_supports(info.format_tag)) continue;  // ATRAC3+ in a build that refuses it

        uint64_t decoded_frames = 0;
        const Bytes by_blocks = decode_block_by_block(file, &decoded_frames);
        uint64_t counted = 0;
        EXPECT_EQ(at3dec_count_frames(&info, &counted), AT3DEC_OK) << name;
        EXPECT_EQ(counted, decoded_frames) << name;
        // 44 header bytes plus 2 bytes per sample per channel; for example, 12288 stereo frames
        // give 44 + 49152 bytes.
        EXPECT_EQ(by_blocks.size(), 44 + counted * static_cast<uint64_t>(info.channels) * 2) << name;

        const Bytes in_memory = decode_in_memory(file);
        EXPECT_TRUE(in_memory == by_blocks) << name;
        Collector streamed;
        EXPECT_EQ(at3dec_decode_wave_stream(file.data(), file.size(), collect, &streamed), AT3DEC_OK) << name;
        EXPECT_TRUE(streamed.bytes == by_blocks) << name;
        EXPECT_TRUE(run_program(file) == by_blocks) << name;
    }
}

TEST(Api, DamagedAtrac3PlusBlocksAreCountedOut) {
    const Bytes file = atrac3p_file(2, 512);
    At3decStreamInfo info;
    ASSERT_EQ(at3dec_parse_wave(file.data(), file.size(), &info), AT3DEC_OK);
    if (!at3dec_supports(AT3DEC_FORMAT_ATRAC3P)) GTEST_SKIP() << "this build does not decode ATRAC3+";
    // Integer division leaves out any trailing partial block.
    const std::size_t blocks = info.data_size / 512;
    Bytes broken = file;
    // Bad start bits in blocks 1 and 3: those yield nothing.
    const std::size_t data_at = static_cast<std::size_t>(info.data - file.data());
    // Blocks 1 and 3 start 512 and 1536 bytes into the data. Setting the top bit of each first
    // byte gives it the bad start bit.
    broken[data_at + 512] |= 0x80;
    broken[data_at + 3 * 512] |= 0x80;
    uint64_t frames = 0;
    // The re-parse points info.data into broken instead of the intact file.
    ASSERT_EQ(at3dec_parse_wave(broken.data(), broken.size(), &info), AT3DEC_OK);
    ASSERT_EQ(at3dec_count_frames(&info, &frames), AT3DEC_OK);
    EXPECT_EQ(frames, (blocks - 2) * 2048);
    // Stereo 16-bit output is 2048 frames × 4 bytes for each block that decodes.
    EXPECT_EQ(decode_in_memory(broken).size(), 44 + (blocks - 2) * 2048 * 4);
}

TEST(Api, EveryFailureComesBeforeTheFirstWrite) {
    auto files = failing_files();
    // 191 bytes hold no whole 192-byte block, so nothing is decoded.
    files.push_back({"data shorter than a block", make_atrac3_wave(1, 44100, 192, false, 1, Bytes(191, 0)),
                     AT3DEC_ERR_NOTHING_DECODED});
    // A 200-byte block align that the decoder refuses, over 400 bytes of data (two such blocks).
    files.push_back({"block size the settings don't allow", make_atrac3_wave(1, 44100, 200, false, 1, Bytes(400, 0)),
                     AT3DEC_ERR_DECODER_REFUSED});
    for (const auto& c : files) {
        Collector streamed;
        EXPECT_EQ(at3dec_decode_wave_stream(c.file.data(), c.file.size(), collect, &streamed), c.code) << c.name;
        // Zero calls means each failure, including ones found only when the decoder opens, is
        // caught before the first piece is written.
        EXPECT_EQ(streamed.calls, 0) << c.name;
        int result = 0;
        decode_in_memory(c.file, &result);
        EXPECT_EQ(result, c.code) << c.name;
    }
}

TEST(Api, WholeFileFunctionsRejectNullArguments) {
    const Bytes file = make_atrac3_wave(1, 44100, 192, false, 1, Bytes(192, 0));
    unsigned char* wave = reinterpret_cast<unsigned char*>(1);
    std::size_t size = 1;
    EXPECT_EQ(at3dec_decode_wave(nullptr, 5, &wave, &size), AT3DEC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(wave, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(at3dec_decode_wave(file.data(), file.size(), nullptr, &size), AT3DEC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(at3dec_decode_wave(file.data(), file.size(), &wave, nullptr), AT3DEC_ERR_INVALID_ARGUMENT);
    // As with parse, a null buffer of size 0 is empty input rather than an argument error.
    EXPECT_EQ(at3dec_decode_wave(nullptr, 0, &wave, &size), AT3DEC_ERR_NOT_RIFF_WAVE);
    Collector c;
    EXPECT_EQ(at3dec_decode_wave_stream(file.data(), file.size(), nullptr, &c), AT3DEC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(at3dec_decode_wave_stream(nullptr, 5, collect, &c), AT3DEC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(c.calls, 0);
    uint64_t frames = 0;
    At3decStreamInfo info;
    ASSERT_EQ(at3dec_parse_wave(file.data(), file.size(), &info), AT3DEC_OK);
    EXPECT_EQ(at3dec_count_frames(nullptr, &frames), AT3DEC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(at3dec_count_frames(&info, nullptr), AT3DEC_ERR_INVALID_ARGUMENT);
    // Unlike open, at3dec_count_frames reads the data and refuses a null pointer.
    info.data = nullptr;
    EXPECT_EQ(at3dec_count_frames(&info, &frames), AT3DEC_ERR_INVALID_ARGUMENT);
}

TEST(Api, AFailedWriteStopsTheStream) {
    // Long enough for several pieces.
    const Bytes file = make_atrac3_wave(1, 44100, 192, false, 1, Bytes(192 * 200, 0));
    const Bytes whole = decode_in_memory(file);
    ASSERT_FALSE(whole.empty());
    Collector all;
    ASSERT_EQ(at3dec_decode_wave_stream(file.data(), file.size(), collect, &all), AT3DEC_OK);
    ASSERT_GT(all.calls, 2);
    // Fails the first piece, the second piece, and the last piece of the full run.
    for (int fail_at : {0, 1, all.calls - 1}) {
        Collector c;
        c.fail_at_call = fail_at;
        EXPECT_EQ(at3dec_decode_wave_stream(file.data(), file.size(), collect, &c), AT3DEC_ERR_WRITE_FAILED) << fail_at;
        // The failed call counts, so fail_at + 1 calls means no write came after it.
        EXPECT_EQ(c.calls, fail_at + 1) << "no write after the failed one";
        // Whatever was accepted before the failure must be a prefix of the in-memory output.
        EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), whole.begin())) << fail_at;
    }
}

// ATRAC3+ blocks of one byte: start bit, end kind. Each yields 2048 silent samples per channel.
Bytes one_byte_blocks(int channels, std::size_t good, std::size_t bad) {
    // With a block align of 1, each byte is one block: good blocks come first, then bad ones.
    Bytes data(good, 0x60);
    data.insert(data.end(), bad, 0xE0);  // bad start bit: yields nothing
    return make_atrac3p_wave(static_cast<uint16_t>(channels), 44100, 1, data);
}

TEST(Api, OutputOverTheWaveLimitIsRefusedBeforeAnyWrite) {
    if (!at3dec_supports(AT3DEC_FORMAT_ATRAC3P)) GTEST_SKIP() << "this build does not decode ATRAC3+";
    // Mono: 4096 bytes per block. 1048575 blocks state 4294963200 sample bytes, RIFF
    // size 4294963236; one more block would pass 0xFFFFFFFF.
    const std::size_t most = 1048575;
    // 1048576 one-byte blocks make an input of about 1 MiB that would decode to 4294967296 sample
    // bytes.
    const Bytes too_large = one_byte_blocks(1, most + 1, 0);
    Collector c;
    EXPECT_EQ(at3dec_decode_wave_stream(too_large.data(), too_large.size(), collect, &c), AT3DEC_ERR_OUTPUT_TOO_LARGE);
    EXPECT_EQ(c.calls, 0);
    int result = 0;
    decode_in_memory(too_large, &result);
    EXPECT_EQ(result, AT3DEC_ERR_OUTPUT_TOO_LARGE);
    At3decStreamInfo info;
    ASSERT_EQ(at3dec_parse_wave(too_large.data(), too_large.size(), &info), AT3DEC_OK);
    uint64_t frames = 0;
    ASSERT_EQ(at3dec_count_frames(&info, &frames), AT3DEC_OK);
    // Counting has no WAVE size limit: 1048576 × 2048 = 2147483648 frames.
    EXPECT_EQ(frames, (most + 1) * 2048);

    // The same number of blocks with one failed: exactly at the limit, so it starts;
    // the first piece carries the header with the exact sizes.
    const Bytes at_limit = one_byte_blocks(1, most, 1);
    // Failing the second call stops the stream after its header piece, so the test never streams
    // about 4 GiB. The one bad block yields nothing, so the limit is judged on decoded size, not
    // on block count.
    Collector first;
    first.fail_at_call = 1;
    EXPECT_EQ(at3dec_decode_wave_stream(at_limit.data(), at_limit.size(), collect, &first), AT3DEC_ERR_WRITE_FAILED);
    ASSERT_GE(first.bytes.size(), 44u);
    // Reads a little-endian 32-bit value from the first piece.
    auto le32 = [&](std::size_t at) {
        return first.bytes[at] | (first.bytes[at + 1] << 8) | (first.bytes[at + 2] << 16) |
               (uint32_t{first.bytes[at + 3]} << 24);
    };
    // The data size sits at offset 40, and the RIFF size at offset 4 is that value plus 36.
    EXPECT_EQ(le32(40), most * 4096);
    EXPECT_EQ(le32(4), most * 4096 + 36);

    // Stereo, 8192 bytes per block: 524288 blocks are 4 GiB.
    const Bytes stereo = one_byte_blocks(2, 524288, 0);
    // c is reused; its call count is still 0 because the earlier refused stream never called it.
    // 524288 × 8192 = 2³², one past 0xFFFFFFFF.
    EXPECT_EQ(at3dec_decode_wave_stream(stereo.data(), stereo.size(), collect, &c), AT3DEC_ERR_OUTPUT_TOO_LARGE);
    EXPECT_EQ(c.calls, 0);
}

}  // namespace

namespace {

// Every block's samples from decoder d, as floats, all channels one after the other.
std::vector<float> decode_blocks(At3decDecoder* d, const At3decStreamInfo& info, std::size_t first, std::size_t count) {
    // Decodes blocks first .. first + count − 1 and appends each block's channel rows one after
    // another. It stops early at the last whole block, so a first beyond the data yields an empty
    // vector.
    std::vector<float> rows(2 * AT3DEC_MAX_SAMPLES_PER_BLOCK);
    float* const channels[2] = {rows.data(), rows.data() + AT3DEC_MAX_SAMPLES_PER_BLOCK};
    std::vector<float> out;
    const std::size_t align = static_cast<std::size_t>(info.block_align);
    for (std::size_t b = first; b < first + count && (b + 1) * align <= info.data_size; ++b) {
        int samples = 0;
        // The return code is ignored, so a bad block contributes whatever samples count it
        // reports.
        at3dec_decode_block(d, info.data + b * align, align, channels, &samples);
        for (int c = 0; c < info.channels; ++c) out.insert(out.end(), channels[c], channels[c] + samples);
    }
    return out;
}

}  // namespace

// Decoding after a reset equals decoding with a new decoder, whatever came before.
TEST(Api, ResetGivesWhatANewDecoderGives) {
    for (const NamedFile& f : sample_files()) {
        SCOPED_TRACE(f.name);
        At3decStreamInfo info;
        ASSERT_EQ(at3dec_parse_wave(f.file.data(), f.file.size(), &info), AT3DEC_OK);
        At3decDecoder* fresh = nullptr;
        At3decDecoder* reused = nullptr;
        ASSERT_EQ(at3dec_open(&info, &fresh), AT3DEC_OK);
        ASSERT_EQ(at3dec_open(&info, &reused), AT3DEC_OK);
        // 1000 blocks is more than any sample file has, so this covers the whole stream.
        const std::vector<float> expected = decode_blocks(fresh, info, 0, 1000);
        // Blocks 3 through 7 leave the decoder with state from the middle of the stream before the
        // reset.
        decode_blocks(reused, info, 3, 5);  // state of the middle of the stream
        EXPECT_EQ(at3dec_reset(reused), AT3DEC_OK);
        EXPECT_EQ(decode_blocks(reused, info, 0, 1000), expected);
        at3dec_close(fresh);
        at3dec_close(reused);
    }
    EXPECT_EQ(at3dec_reset(nullptr), AT3DEC_ERR_INVALID_ARGUMENT);
}

namespace {

struct Messages {
    std::vector<std::pair<int, std::string>> lines;
    // Each line is copied into a std::string, so the library's pointer need not outlive the call.
    static void take(void* opaque, int level, const char* line) {
        static_cast<Messages*>(opaque)->lines.emplace_back(level, line);
    }
};

}  // namespace

TEST(Api, SettingsLogReachesTheHostsCallback) {
    At3decSettings settings;
    // Filling with 0xAB first shows that the defaults overwrite every field, reserved bytes
    // included.
    std::memset(&settings, 0xAB, sizeof settings);
    at3dec_default_settings(&settings);
    EXPECT_EQ(settings.log, nullptr);
    EXPECT_EQ(settings.log_opaque, nullptr);
    EXPECT_EQ(settings.log_level, 0);
    for (unsigned char byte : settings.reserved) EXPECT_EQ(byte, 0);
    at3dec_default_settings(nullptr);  // harmless

    const Bytes file = atrac3_file(1, false, 192);
    At3decStreamInfo info;
    ASSERT_EQ(at3dec_parse_wave(file.data(), file.size(), &info), AT3DEC_OK);
    // An all-zero ATRAC3 block fails its sound unit identifier check, giving a bad block and at
    // least one log line.
    const Bytes zero_block(192, 0);  // no valid sound unit
    std::vector<float> row(AT3DEC_MAX_SAMPLES_PER_BLOCK);
    float* const channels[1] = {row.data()};
    int samples = 0;

    Messages messages;
    settings.log = Messages::take;
    settings.log_opaque = &messages;
    At3decDecoder* d = nullptr;
    ASSERT_EQ(at3dec_open_with_settings(&info, &settings, &d), AT3DEC_OK);
    EXPECT_EQ(at3dec_decode_block(d, zero_block.data(), zero_block.size(), channels, &samples), AT3DEC_ERR_BAD_BLOCK);
    at3dec_close(d);
    ASSERT_FALSE(messages.lines.empty());
    for (const auto& [level, line] : messages.lines) {
        EXPECT_TRUE(level == AT3DEC_LOG_ERROR || level == AT3DEC_LOG_WARNING) << line;
        EXPECT_FALSE(line.empty());
        EXPECT_EQ(line.find('\n'), std::string::npos);
    }
    bool names_the_unit = false;
    for (const auto& entry : messages.lines) names_the_unit |= entry.second.find("Sound Unit id") != std::string::npos;
    EXPECT_TRUE(names_the_unit);

    // Debug messages only when asked for; none without a callback.
    Messages debug;
    settings.log_opaque = &debug;
    // At debug level, opening alone produces lines, with no block decoded.
    settings.log_level = AT3DEC_LOG_DEBUG;
    ASSERT_EQ(at3dec_open_with_settings(&info, &settings, &d), AT3DEC_OK);
    at3dec_close(d);
    EXPECT_FALSE(debug.lines.empty());
    Messages none;
    // With log null and log_opaque still set, nothing may reach `none`. Null settings below must
    // log nothing either.
    settings.log = nullptr;
    settings.log_opaque = &none;
    ASSERT_EQ(at3dec_open_with_settings(&info, &settings, &d), AT3DEC_OK);
    at3dec_decode_block(d, zero_block.data(), zero_block.size(), channels, &samples);
    at3dec_close(d);
    ASSERT_EQ(at3dec_open_with_settings(&info, nullptr, &d), AT3DEC_OK);
    at3dec_close(d);
    EXPECT_TRUE(none.lines.empty());
}

namespace {

// The header's rules as a table, written out by hand: the level a decoder
// uses, for the level the process runs (row) and the settings' cap (column).
// x86 ranks PLAIN < SSE2 < AVX2, ARM PLAIN < NEON, WebAssembly PLAIN <
// SIMD128; a cap from another family means PLAIN.
constexpr int kSimdCaps[6] = {AT3DEC_SIMD_BEST, AT3DEC_SIMD_PLAIN, AT3DEC_SIMD_SSE2,
                              AT3DEC_SIMD_AVX2, AT3DEC_SIMD_NEON, AT3DEC_SIMD_SIMD128};
// One row per process level. Each entry is the level a decoder uses under the cap in the same
// position of kSimdCaps. For example, on an AVX2 process the SSE2 cap gives SSE2 and the BEST cap
// gives AVX2.
struct SimdRule {
    int process;
    int expected[6];  // by kSimdCaps
};
// P shortens the table rows.
constexpr int P = AT3DEC_SIMD_PLAIN;
constexpr SimdRule kSimdRules[] = {
    {AT3DEC_SIMD_PLAIN, {P, P, P, P, P, P}},
    {AT3DEC_SIMD_SSE2, {AT3DEC_SIMD_SSE2, P, AT3DEC_SIMD_SSE2, AT3DEC_SIMD_SSE2, P, P}},
    {AT3DEC_SIMD_AVX2, {AT3DEC_SIMD_AVX2, P, AT3DEC_SIMD_SSE2, AT3DEC_SIMD_AVX2, P, P}},
    {AT3DEC_SIMD_NEON, {AT3DEC_SIMD_NEON, P, P, P, AT3DEC_SIMD_NEON, P}},
    {AT3DEC_SIMD_SIMD128, {AT3DEC_SIMD_SIMD128, P, P, P, P, AT3DEC_SIMD_SIMD128}},
};

// The best level this build and processor have, asked of the processor itself.
int processor_best_level() {
#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
    // x86-64, or 32-bit x86 built with SSE2, assumes SSE2 and picks AVX2 when the processor
    // reports it at run time.
    return __builtin_cpu_supports("avx2") ? AT3DEC_SIMD_AVX2 : AT3DEC_SIMD_SSE2;
#elif defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // 64-bit little-endian ARM with NEON compiled in takes NEON with no run-time check.
    return AT3DEC_SIMD_NEON;
#elif defined(__wasm_simd128__)
    return AT3DEC_SIMD_SIMD128;
#else
    return AT3DEC_SIMD_PLAIN;
#endif
}

// The level the table gives for `cap` on a process running `process`.
int rule_for(int process, int cap) {
    // A linear search of the table by process level, then by the cap's position. If nothing
    // matches, the test fails and −1 is returned.
    for (const SimdRule& rule : kSimdRules)
        if (rule.process == process)
            for (int c = 0; c < 6; ++c)
                if (kSimdCaps[c] == cap) return rule.expected[c];
    ADD_FAILURE() << "no rule for process level " << process << " and cap " << cap;
    return -1;
}

}  // namespace

// The process runs the processor's best level unless AT3DEC_SIMD caps it, and
// each cap in the settings gives the level the header's rules give.
TEST(Api, SimdLevelFollowsTheDocumentedRules) {
    // Null settings report the level the process itself runs.
    const int process = at3dec_simd_level(nullptr);
    const char* environment = std::getenv("AT3DEC_SIMD");
    if (environment == nullptr || *environment == '\0') {
        EXPECT_EQ(process, processor_best_level());
    } else {
        // Capped by the environment: a level of this processor's family, at most its best.
        EXPECT_EQ(rule_for(processor_best_level(), process), process);
    }
    At3decSettings settings;
    at3dec_default_settings(&settings);
    for (int cap : kSimdCaps) {
        settings.max_simd = cap;
        EXPECT_EQ(at3dec_simd_level(&settings), rule_for(process, cap)) << "cap " << cap;
    }
}

// At3decSettings as version 0.2.0 first laid it out: fields taken from the
// reserved bytes must leave its size and the older fields where they were.
struct SettingsAsFirstShipped {
    At3decLogFn log;
    void* log_opaque;
    int log_level;
    unsigned char reserved[60];
};
// Growing the settings from the reserved bytes must keep the struct size the same.
static_assert(sizeof(At3decSettings) == sizeof(SettingsAsFirstShipped), "At3decSettings changed size");
static_assert(offsetof(At3decSettings, log) == offsetof(SettingsAsFirstShipped, log) &&
                  offsetof(At3decSettings, log_opaque) == offsetof(SettingsAsFirstShipped, log_opaque) &&
                  offsetof(At3decSettings, log_level) == offsetof(SettingsAsFirstShipped, log_level),
              "an At3decSettings field moved");
// The new cap must lie at or beyond where the reserved bytes began.
static_assert(offsetof(At3decSettings, max_simd) >= offsetof(SettingsAsFirstShipped, reserved),
              "max_simd must come from the reserved bytes");

// A cap in the settings changes no sample of a decoder or a reader.
TEST(Api, SettingsCapTheInstructionSet) {
    At3decSettings settings;
    std::memset(&settings, 0xAB, sizeof settings);
    at3dec_default_settings(&settings);
    // The default cap is BEST, which must give the same level as no settings at all.
    EXPECT_EQ(settings.max_simd, AT3DEC_SIMD_BEST);
    EXPECT_EQ(at3dec_simd_level(&settings), at3dec_simd_level(nullptr));

    const std::vector<NamedFile> files = sample_files();
    std::vector<std::vector<float>> uncapped;
    std::vector<Bytes> whole;
    for (const NamedFile& f : files) {
        unsigned char* wave = nullptr;
        size_t wave_size = 0;
        // Decodes without settings to get the reference bytes; an empty entry marks a failure.
        if (at3dec_decode_wave(f.file.data(), f.file.size(), &wave, &wave_size) == AT3DEC_OK) {
            whole.emplace_back(wave, wave + wave_size);
            at3dec_free(wave);
        } else {
            whole.emplace_back();
        }
        At3decStreamInfo info;
        ASSERT_EQ(at3dec_parse_wave(f.file.data(), f.file.size(), &info), AT3DEC_OK);
        At3decDecoder* d = nullptr;
        if (at3dec_open(&info, &d) != AT3DEC_OK) {  // ATRAC3+ in a build without it
            uncapped.emplace_back();
            continue;
        }
        uncapped.push_back(decode_blocks(d, info, 0, 1000));
        at3dec_close(d);
    }

    // Caps from other processor families are included. Whatever level they yield here, the output
    // must equal the uncapped output.
    for (int cap : {AT3DEC_SIMD_PLAIN, AT3DEC_SIMD_SSE2, AT3DEC_SIMD_AVX2, AT3DEC_SIMD_NEON, AT3DEC_SIMD_SIMD128}) {
        SCOPED_TRACE(cap);
        settings.max_simd = cap;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (uncapped[i].empty()) continue;
            SCOPED_TRACE(files[i].name);
            At3decStreamInfo info;
            ASSERT_EQ(at3dec_parse_wave(files[i].file.data(), files[i].file.size(), &info), AT3DEC_OK);
            At3decDecoder* d = nullptr;
            ASSERT_EQ(at3dec_open_with_settings(&info, &settings, &d), AT3DEC_OK);
            EXPECT_EQ(decode_blocks(d, info, 0, 1000), uncapped[i]);
            at3dec_close(d);

            // The whole-file decode too, in memory and streamed.
            unsigned char* wave = nullptr;
            size_t wave_size = 0;
            ASSERT_EQ(at3dec_decode_wave_with_settings(files[i].file.data(), files[i].file.size(), &settings, &wave,
                                                       &wave_size),
                      AT3DEC_OK);
            EXPECT_TRUE(Bytes(wave, wave + wave_size) == whole[i]);
            at3dec_free(wave);
            Bytes streamed;
            ASSERT_EQ(at3dec_decode_wave_stream_with_settings(
                          files[i].file.data(), files[i].file.size(), &settings,
                          [](void* out, const unsigned char* bytes, size_t size) {
                              static_cast<Bytes*>(out)->insert(static_cast<Bytes*>(out)->end(), bytes, bytes + size);
                              return 0;
                          },
                          &streamed),
                      AT3DEC_OK);
            EXPECT_TRUE(streamed == whole[i]);

            // The reader too: its floats are the decoder's, interleaved.
            At3decFile* reader = nullptr;
            ASSERT_EQ(at3dec_file_open_memory(files[i].file.data(), files[i].file.size(), &settings, &reader),
                      AT3DEC_OK);
            // The buffer holds every frame with channels interleaved.
            std::vector<float> interleaved(static_cast<std::size_t>(at3dec_file_frames(reader)) *
                                           static_cast<std::size_t>(info.channels));
            size_t got = 0;
            EXPECT_EQ(at3dec_file_read_float(reader, interleaved.data(), at3dec_file_frames(reader), &got), AT3DEC_OK);
            // Seeks to half of the frames read; only the return codes are checked.
            EXPECT_EQ(at3dec_file_seek(reader, got / 2), AT3DEC_OK);
            at3dec_file_close(reader);
        }
    }

    // Unknown caps are refused by every open.
    const Bytes file = atrac3_file(1, false, 192);
    At3decStreamInfo info;
    ASSERT_EQ(at3dec_parse_wave(file.data(), file.size(), &info), AT3DEC_OK);
    // −1, one past SIMD128, and 1000 are all unknown caps.
    for (int unknown : {-1, AT3DEC_SIMD_SIMD128 + 1, 1000}) {
        settings.max_simd = unknown;
        EXPECT_EQ(at3dec_simd_level(&settings), AT3DEC_ERR_INVALID_ARGUMENT);
        // A non-null junk pointer shows that the refusal clears the output itself.
        At3decDecoder* d = reinterpret_cast<At3decDecoder*>(&settings);
        EXPECT_EQ(at3dec_open_with_settings(&info, &settings, &d), AT3DEC_ERR_INVALID_ARGUMENT);
        EXPECT_EQ(d, nullptr);
        At3decFile* reader = reinterpret_cast<At3decFile*>(&settings);
        EXPECT_EQ(at3dec_file_open_memory(file.data(), file.size(), &settings, &reader), AT3DEC_ERR_INVALID_ARGUMENT);
        EXPECT_EQ(reader, nullptr);
        // Over callbacks the file is not even touched.
        At3decFileCallbacks callbacks{};
        // Each callback bumps the counter and returns −1 through the comma expression, so any call
        // would leave touched above 0.
        callbacks.read = [](void* touched, unsigned char*, size_t) -> int64_t { return ++*static_cast<int*>(touched), -1; };
        callbacks.seek = [](void* touched, uint64_t) { return ++*static_cast<int*>(touched), -1; };
        callbacks.size = [](void* touched) -> int64_t { return ++*static_cast<int*>(touched), -1; };
        int touched = 0;
        reader = reinterpret_cast<At3decFile*>(&settings);
        EXPECT_EQ(at3dec_file_open_callbacks(&callbacks, &touched, &settings, &reader), AT3DEC_ERR_INVALID_ARGUMENT);
        EXPECT_EQ(reader, nullptr);
        // touched stays 0, so the cap is refused before any callback runs.
        EXPECT_EQ(touched, 0);
    }
}

namespace {

// An ATRAC3+ mono block whose unit announces 29 quantisation units: a count
// no stream may use. The codec's text for it ends in a line feed.
Bytes atrac3p_block_with_bad_unit_count(int block_align) {
    // All bytes after the first stay zero.
    Bytes block(static_cast<std::size_t>(block_align), 0);
    block[0] = 0x1C;  // start bit 0, a one-channel unit (00), unit count field 28 (11100)
    return block;
}

// Counts the calls into a log callback and how deeply they nest, and runs
// the host's own work inside each.
struct ReentrantHost {
    // calls counts every entry into a callback, depth is the current nesting, and deepest is the
    // largest nesting seen.
    int calls = 0;
    int depth = 0;
    int deepest = 0;
    int depth_limit = 0;                  // the nested readers' own cap
    const Bytes* nested_file = nullptr;   // what the callback decodes
    const At3decSettings* settings = nullptr;
    std::vector<int> nested_results;

    // For each message, runs a whole-file decode, a parse and a count on the nested file, all
    // without settings, and stores their three results.
    static void decode_silently(void* opaque, int, const char*) {
        auto& host = *static_cast<ReentrantHost*>(opaque);
        host.enter();
        unsigned char* wave = nullptr;
        size_t size = 0;
        host.nested_results.push_back(
            at3dec_decode_wave(host.nested_file->data(), host.nested_file->size(), &wave, &size));
        // Freed even when the decode failed and wave is still null, which at3dec_free accepts.
        at3dec_free(wave);
        At3decStreamInfo info;
        uint64_t frames = 0;
        host.nested_results.push_back(at3dec_parse_wave(host.nested_file->data(), host.nested_file->size(), &info));
        host.nested_results.push_back(at3dec_count_frames(&info, &frames));
        host.leave();
    }

    // Opens and reads another reader with the same settings, so with this callback too.
    static void read_another(void* opaque, int, const char*) {
        auto& host = *static_cast<ReentrantHost*>(opaque);
        host.enter();
        // enter has already raised depth, so with limit L the callback at depth L opens nothing.
        // With limit 1, only the outer reader's lines arrive, at depth 1.
        if (host.depth < host.depth_limit) {
            At3decFile* f = nullptr;
            host.nested_results.push_back(
                at3dec_file_open_memory(host.nested_file->data(), host.nested_file->size(), host.settings, &f));
            std::vector<int16_t> pcm(4096);
            size_t got = 0;
            // 2048 frames need up to 4096 samples for stereo, which is why pcm holds 4096.
            if (f != nullptr) host.nested_results.push_back(at3dec_file_read_s16(f, pcm.data(), 2048, &got));
            at3dec_file_close(f);
        }
        host.leave();
    }

    // Counts the call and records the deepest nesting reached.
    void enter() {
        ++calls;
        deepest = std::max(deepest, ++depth);
    }
    void leave() { --depth; }
};

}  // namespace

// The codec's texts that end in a line feed reach the host as one line without
// it, from a decoder and from a whole-file decode, and only there: the same
// calls without settings log nothing.
TEST(Api, Atrac3pLinesReachTheHostWithoutALineFeed) {
    const int block_align = 600;
    Bytes file = atrac3p_file(1, block_align);
    At3decStreamInfo info;
    ASSERT_EQ(at3dec_parse_wave(file.data(), file.size(), &info), AT3DEC_OK);
    At3decDecoder* d = nullptr;
    // A probe open shows whether this build decodes ATRAC3+; if not, the test is skipped.
    if (at3dec_open(&info, &d) != AT3DEC_OK) GTEST_SKIP() << "ATRAC3+ is not built in";
    at3dec_close(d);

    const Bytes bad = atrac3p_block_with_bad_unit_count(block_align);
    const std::string expected = "Invalid number of quantization units: 29!";
    Messages messages;
    At3decSettings settings;
    at3dec_default_settings(&settings);
    settings.log = Messages::take;
    settings.log_opaque = &messages;
    ASSERT_EQ(at3dec_open_with_settings(&info, &settings, &d), AT3DEC_OK);
    std::vector<float> row(AT3DEC_MAX_SAMPLES_PER_BLOCK);
    float* const channels[1] = {row.data()};
    int samples = -1;
    EXPECT_EQ(at3dec_decode_block(d, bad.data(), bad.size(), channels, &samples), AT3DEC_ERR_BAD_BLOCK);
    EXPECT_EQ(samples, 0);
    at3dec_close(d);
    // One bad block must give exactly one line, at error level, with the line feed removed.
    ASSERT_EQ(messages.lines.size(), 1u);
    EXPECT_EQ(messages.lines[0], std::make_pair(int{AT3DEC_LOG_ERROR}, expected));

    // The same block inside a file, decoded whole: once with settings, once without.
    std::copy(bad.begin(), bad.end(), file.end() - static_cast<std::ptrdiff_t>(info.data_size));
    messages.lines.clear();
    unsigned char* wave = nullptr;
    size_t size = 0;
    ASSERT_EQ(at3dec_decode_wave_with_settings(file.data(), file.size(), &settings, &wave, &size), AT3DEC_OK);
    at3dec_free(wave);
    ASSERT_FALSE(messages.lines.empty());  // the count's parse and the decode both meet the block
    for (const auto& line : messages.lines) EXPECT_EQ(line, std::make_pair(int{AT3DEC_LOG_ERROR}, expected));
    uint64_t frames = 0;
    ASSERT_EQ(at3dec_parse_wave(file.data(), file.size(), &info), AT3DEC_OK);
    messages.lines.clear();
    ASSERT_EQ(at3dec_count_frames_with_settings(&info, &settings, &frames), AT3DEC_OK);
    // Counting alone meets the bad block once and logs exactly one line.
    EXPECT_EQ(messages.lines, (std::vector<std::pair<int, std::string>>{{AT3DEC_LOG_ERROR, expected}}));
    uint64_t frames_silently = 0;
    ASSERT_EQ(at3dec_count_frames(&info, &frames_silently), AT3DEC_OK);
    EXPECT_EQ(frames_silently, frames);
    // Only the first block is bad and yields nothing, so the count is 2048 × (blocks − 1).
    EXPECT_EQ(frames, uint64_t{2048} * (info.data_size / block_align - 1));
}

// A log callback that decodes and counts per message: those calls have no
// settings, so they log nothing and the callback is never re-entered.
TEST(Api, LogCallbackThatDecodesIsNotReentered) {
    // The 40 flips land in the last 3840 bytes of each file, ten blocks' worth, with different
    // seeds for the two files.
    const Bytes outer = damaged(atrac3_file(2, false, 384), 384 * 10, 3, 40);
    const Bytes nested = damaged(atrac3_file(1, false, 192), 192 * 10, 4, 40);
    Messages plain_run;
    At3decSettings settings;
    at3dec_default_settings(&settings);
    settings.log = Messages::take;
    settings.log_opaque = &plain_run;
    At3decFile* f = nullptr;
    ASSERT_EQ(at3dec_file_open_memory(outer.data(), outer.size(), &settings, &f), AT3DEC_OK);
    // Two int16 values per frame for the stereo outer file.
    std::vector<int16_t> pcm(static_cast<std::size_t>(at3dec_file_frames(f)) * 2);
    size_t got = 0;
    ASSERT_EQ(at3dec_file_read_s16(f, pcm.data(), at3dec_file_frames(f), &got), AT3DEC_OK);
    at3dec_file_close(f);
    ASSERT_FALSE(plain_run.lines.empty());  // the damage is logged

    ReentrantHost host;
    host.nested_file = &nested;
    settings.log = ReentrantHost::decode_silently;
    settings.log_opaque = &host;
    ASSERT_EQ(at3dec_file_open_memory(outer.data(), outer.size(), &settings, &f), AT3DEC_OK);
    ASSERT_EQ(at3dec_file_read_s16(f, pcm.data(), at3dec_file_frames(f), &got), AT3DEC_OK);
    at3dec_file_close(f);
    // The nested calls add no lines, so the callback runs exactly as often as the plain run
    // logged.
    EXPECT_EQ(host.calls, static_cast<int>(plain_run.lines.size()));  // the outer reader's lines only
    // A deepest value of 1 shows that no callback ran inside another.
    EXPECT_EQ(host.deepest, 1);
    for (int result : host.nested_results) EXPECT_EQ(result, AT3DEC_OK);
}

// A log callback that hands itself to the readers it opens recurses, but only
// as deep as it lets them.
TEST(Api, LogCallbackThatReadsWithItselfRecursesAsDeepAsTheHostLets) {
    const Bytes file = damaged(atrac3_file(1, false, 192), 192 * 10, 5, 40);
    for (int limit : {1, 3}) {
        SCOPED_TRACE(limit);
        ReentrantHost host;
        host.nested_file = &file;
        host.depth_limit = limit;
        At3decSettings settings;
        at3dec_default_settings(&settings);
        settings.log = ReentrantHost::read_another;
        settings.log_opaque = &host;
        // At info level each open logs what it found, so every nested open triggers the callback
        // again.
        settings.log_level = AT3DEC_LOG_INFO;  // every open logs what it found
        host.settings = &settings;
        At3decFile* f = nullptr;
        ASSERT_EQ(at3dec_file_open_memory(file.data(), file.size(), &settings, &f), AT3DEC_OK);
        at3dec_file_close(f);
        // With limit 3, depths 1 and 2 open readers whose opens log, and depth 3 stops, so deepest
        // equals the limit.
        EXPECT_EQ(host.deepest, limit);  // the callbacks at the limit open nothing
        // A depth back at 0 means every enter was matched by a leave.
        EXPECT_EQ(host.depth, 0);
        for (int result : host.nested_results) EXPECT_EQ(result, AT3DEC_OK);
    }
}
