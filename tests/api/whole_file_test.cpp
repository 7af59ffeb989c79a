// The whole-file block loop and sample collection, driven through a scripted stand-in decoder.
#include "api/whole_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/program/program_runner.h"
#include "tools/common/riff_builder.h"

using namespace at3dec;

namespace {

// What the scripted codec saw and what it does.
struct Script {
    // Counts calls to scripted_open. The tests expect one open per decode, even though the blocks
    // are first counted and then decoded.
    int open_calls = 0;
    int reset_calls = 0;
    int seen_channels = 0;
    // Filled only when the stream's format tag is ATRAC3, so it stays empty for ATRAC3+ images.
    std::vector<uint8_t> seen_extradata;
    // When set, scripted_open returns null, which decode_wave_with reports as "couldn't start the
    // decoder".
    bool refuse = false;
    // Used both as the codec's block length and as what each decode returns. Zero also makes
    // scripted_parse report no flags, so no block counts as decoding.
    int samples_per_block = 1024;
    bool decoded = true;  // what each decode call reports
    // Only scripted_decode appends here and to sizes, so these show the decoding pass alone, not
    // the counting pass.
    std::vector<std::vector<uint8_t>> blocks;  // every block handed over, as bytes
    std::vector<int> sizes;
    int counted_blocks = 0;  // blocks read by the counting pass
    const DspKernels* seen_kernels = nullptr;  // what the last open was handed
    Log seen_log;
};
// Kept global because the codec's callbacks are plain functions and captureless lambdas with
// nowhere to hold test state. The fixture's SetUp resets it.
Script script;
// Only its address matters: it is the non-null decoder handle that scripted_open returns.
int token;

// n is the number of blocks decoded before this one, so the first block gets 0. Dividing by 32767
// lets the tests read back n*100+i as 16-bit samples. For example, block 1, sample 2 comes out as
// 102 on channel 0 and -102 on channel 1.
int scripted_decode(void*, const uint8_t* block, int size, float* const* out, bool& decoded) {
    const int n = static_cast<int>(script.blocks.size());
    script.blocks.emplace_back(block, block + size);
    script.sizes.push_back(size);
    // Channel 0 counts up from the block number, channel 1 down: shows the interleaving.
    for (int i = 0; i < script.samples_per_block; ++i) {
        out[0][i] = static_cast<float>(n * 100 + i) / 32767.0f;
        out[1][i] = -static_cast<float>(n * 100 + i) / 32767.0f;
    }
    decoded = script.decoded;
    return script.samples_per_block;
}

// Counts the blocks seen by the counting pass. It reports BLOCK_DECODES | BLOCK_RENEWS only while
// samples_per_block is positive.
int scripted_parse(void*, const uint8_t*, int) {
    ++script.counted_blocks;
    return script.samples_per_block > 0 ? BLOCK_DECODES | BLOCK_RENEWS : 0;
}

void* scripted_open(const At3decStreamInfo& fields, const DspKernels& kernels, const Log& log) {
    ++script.open_calls;
    script.seen_kernels = &kernels;
    script.seen_log = log;
    script.seen_channels = fields.channels;
    if (fields.format_tag == AT3DEC_FORMAT_ATRAC3)
        script.seen_extradata.assign(fields.codec_data, fields.codec_data + fields.codec_data_size);
    return script.refuse ? nullptr : &token;
}

// A codec whose blocks all yield samples_per_block, counted by parsing (as ATRAC3+ is).
const Codec* scripted_codec(int format_tag) {
    // The static is rebuilt on every lookup, so it picks up the current script.samples_per_block
    // and the returned pointer stays valid. Tests must therefore set samples_per_block before
    // decoding.
    static Codec codec;
    codec = Codec{format_tag,
                  "scripted",
                  script.samples_per_block,
                  false,
                  false,
                  0,
                  [] { return true; },
                  [](const At3decStreamInfo&) { return static_cast<int>(AT3DEC_OK); },
                  scripted_open,
                  scripted_decode,
                  scripted_parse,
                  [](void*) { ++script.reset_calls; },
                  [](void*) {},
                  nullptr,
                  nullptr,
                  nullptr,
                  0,
                  nullptr,
                  nullptr,
                  0};
    return &codec;
}

class WholeFile : public ::testing::Test {
protected:
    // Each test starts from a fresh script, because the scripted callbacks accumulate into it.
    void SetUp() override { script = Script{}; }
};

// The bytes are i*7+1 taken mod 256, so slices at different offsets differ. For example, byte 100
// is 701 mod 256 = 189, which lets block comparisons catch a misplaced block.
std::vector<uint8_t> counting_bytes(std::size_t n) {
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 1);
    return v;
}

// The in-memory whole-file decode over the scripted decoder.
struct DecodeResult {
    const char* error = nullptr;  // the program's line; null on success
    std::vector<uint8_t> header;
    std::vector<uint8_t> samples;
};

// A null settings pointer configures the host with defaults. On failure it checks that no buffer
// or size was handed back. On success it splits off the first 44 bytes as the header and frees the
// buffer with std::free.
DecodeResult decode_wave_image(const std::vector<uint8_t>& image, CodecLookup codecs,
                               const At3decSettings* settings = nullptr) {
    DecodeResult r;
    uint8_t* wave = nullptr;
    std::size_t size = 0;
    HostSettings host;
    host.configure(settings);
    const int code = decode_wave_with(image.data(), image.size(), codecs, host, &wave, &size);
    if (code != AT3DEC_OK) {
        r.error = at3dec_strerror(code);
        EXPECT_EQ(wave, nullptr);
        EXPECT_EQ(size, 0u);
        return r;
    }
    EXPECT_GE(size, 44u);
    r.header.assign(wave, wave + 44);
    r.samples.assign(wave + 44, wave + size);
    std::free(wave);
    return r;
}

int16_t sample_at(const std::vector<uint8_t>& pcm, std::size_t index) {
    // Reads sample index as a little-endian signed 16-bit value.
    return static_cast<int16_t>(pcm[2 * index] | (pcm[2 * index + 1] << 8));
}

TEST_F(WholeFile, HandsOverWholeBlocksInOrderAndIgnoresTheTail) {
    // With a block size of 100, 250 bytes hold two whole blocks, and the last 50 bytes are never
    // handed over.
    const auto data = counting_bytes(250);  // 2.5 blocks of 100
    const auto image = make_atrac3p_wave(2, 44100, 100, data);
    script.samples_per_block = 4;
    const DecodeResult r = decode_wave_image(image, scripted_codec);
    ASSERT_EQ(r.error, nullptr);
    ASSERT_EQ(script.blocks.size(), 2u);
    EXPECT_EQ(script.blocks[0], std::vector<uint8_t>(data.begin(), data.begin() + 100));
    EXPECT_EQ(script.blocks[1], std::vector<uint8_t>(data.begin() + 100, data.begin() + 200));
    EXPECT_EQ(script.sizes, (std::vector<int>{100, 100}));
    // Interleaved: block, sample, channel.
    ASSERT_EQ(r.samples.size(), 2u * 4 * 2 * 2);
    const int16_t expected[] = {0, 0, 1, -1, 2, -2, 3, -3, 100, -100, 101, -101, 102, -102, 103, -103};
    for (std::size_t k = 0; k < 16; ++k) EXPECT_EQ(sample_at(r.samples, k), expected[k]) << k;
}

// The decoder is handed the table of the settings' level and their log; no
// settings: the default table and a log without a writer.
TEST_F(WholeFile, TheDecoderRunsTheSettingsKernelsAndLog) {
    const auto image = make_atrac3p_wave(1, 44100, 10, counting_bytes(10));
    ASSERT_EQ(decode_wave_image(image, scripted_codec).error, nullptr);
    // Kernel tables are compared by address, so the decoder must be handed the shared table
    // itself.
    EXPECT_EQ(script.seen_kernels, &default_dsp_kernels());
    EXPECT_EQ(script.seen_log.write, nullptr);

    At3decSettings settings;
    at3dec_default_settings(&settings);
    // Capping the SIMD level at plain should select the plain table. Any log writer, even one that
    // does nothing, should reach the decoder.
    settings.max_simd = AT3DEC_SIMD_PLAIN;
    settings.log = [](void*, int, const char*) {};
    ASSERT_EQ(decode_wave_image(image, scripted_codec, &settings).error, nullptr);
    EXPECT_EQ(script.seen_kernels, dsp_kernel_table(SimdLevel::plain));
    EXPECT_NE(script.seen_log.write, nullptr);
}

TEST_F(WholeFile, MonoTakesOnlyTheFirstChannel) {
    const auto image = make_atrac3p_wave(1, 44100, 10, counting_bytes(10));
    script.samples_per_block = 3;
    const DecodeResult r = decode_wave_image(image, scripted_codec);
    ASSERT_EQ(r.error, nullptr);
    EXPECT_EQ(script.seen_channels, 1);
    // With one 10-byte block of 3 samples on one channel, the output is 3 × 2 = 6 bytes. Channel
    // 1's values never appear.
    ASSERT_EQ(r.samples.size(), 6u);
    EXPECT_EQ(sample_at(r.samples, 0), 0);
    EXPECT_EQ(sample_at(r.samples, 1), 1);
    EXPECT_EQ(sample_at(r.samples, 2), 2);
}

TEST_F(WholeFile, FailedBlocksStillContributeTheSamplesTheyReport) {
    const auto image = make_atrac3p_wave(1, 44100, 10, counting_bytes(20));
    script.samples_per_block = 2;
    script.decoded = false;
    const DecodeResult r = decode_wave_image(image, scripted_codec);
    ASSERT_EQ(r.error, nullptr);
    // Two 10-byte blocks of 2 samples each give 4 samples, or 8 bytes, even though every decode
    // reports failure.
    EXPECT_EQ(r.samples.size(), 8u);
}

TEST_F(WholeFile, Atrac3GetsTheBytesAfterTheFirst18OfTheFmtChunk) {
    const auto image = make_atrac3_wave(2, 44100, 384, true, 1, counting_bytes(384));
    const DecodeResult r = decode_wave_image(image, scripted_codec);
    ASSERT_EQ(r.error, nullptr);
    const auto expected_extra = make_atrac3_fmt_extra(true, 1);
    // The codec sees the ATRAC3 extra bytes without their first two, which is 14 bytes.
    EXPECT_EQ(script.seen_extradata, std::vector<uint8_t>(expected_extra.begin() + 2, expected_extra.end()));
    EXPECT_EQ(script.seen_extradata.size(), 14u);
}

struct RefusalCase {
    const char* name;
    std::vector<uint8_t> image;
    bool refuse;
    const char* message;
};

TEST_F(WholeFile, EachCheckFailsWithItsMessage) {
    const std::vector<uint8_t> block(384, 0);
    auto with_fmt = [&](std::vector<uint8_t> fmt) {
        return RiffBuilder().chunk("fmt ", fmt).chunk("data", block).finish();
    };
    const auto atrac3_extra = make_atrac3_fmt_extra(false, 1);
    // Builds a format 0x270 fmt body with the first extra_bytes of the ATRAC3 extra. The body is
    // 16 + extra_bytes long, so 16 gives 32 bytes and 15 gives the too-short 31.
    auto atrac3_fmt = [&](uint16_t channels, uint16_t align, std::size_t extra_bytes) {
        return make_fmt_body(0x270, channels, 44100, 0, align, 0,
                             std::vector<uint8_t>(atrac3_extra.begin(), atrac3_extra.begin() + extra_bytes));
    };
    // In the last two cases, a block size of 385 against 384 data bytes, or no data at all, leaves
    // no whole block.
    const RefusalCase cases[] = {
        {"no channels", with_fmt(atrac3_fmt(0, 384, 16)), false, "unsupported layout"},
        {"six channels, ATRAC3", with_fmt(atrac3_fmt(6, 384, 16)), false, "unsupported layout"},
        {"three channels, PCM", with_fmt(make_fmt_body(1, 3, 44100, 0, 4, 16)), false, "unsupported layout"},
        {"block size 0", with_fmt(atrac3_fmt(2, 0, 16)), false, "unsupported layout"},
        {"ATRAC3 fmt of 31 bytes", with_fmt(atrac3_fmt(2, 384, 15)), false, "missing ATRAC3 settings"},
        {"PCM", with_fmt(make_fmt_body(1, 2, 44100, 0, 4, 16)), false, "not ATRAC3 or ATRAC3+"},
        {"create refused", with_fmt(atrac3_fmt(2, 384, 16)), true, "couldn't start the decoder"},
        {"ATRAC3+ create refused", make_atrac3p_wave(2, 44100, 384, block), true, "couldn't start the decoder"},
        {"data shorter than a block", make_atrac3p_wave(2, 44100, 385, block), false, "nothing decoded"},
        {"empty data", make_atrac3p_wave(2, 44100, 1, {}), false, "nothing decoded"},
    };
    for (const RefusalCase& c : cases) {
        // The cases share one test, so SetUp runs once and the script is reset by hand for each
        // case.
        script = Script{};
        script.refuse = c.refuse;
        const DecodeResult r = decode_wave_image(c.image, scripted_codec);
        ASSERT_NE(r.error, nullptr) << c.name;
        EXPECT_STREQ(r.error, c.message) << c.name;
        EXPECT_TRUE(r.samples.empty()) << c.name;
    }
}

TEST_F(WholeFile, Atrac3WithExactly32FmtBytesPassesFourteenBytes) {
    const auto image = make_atrac3_wave(1, 44100, 192, false, 1, counting_bytes(192));
    // Offset 16 is the low byte of the fmt chunk's size, after the 12-byte RIFF header and the
    // 4-byte chunk id: 18 bytes plus 14 extra make 32.
    ASSERT_EQ(image[16], 32);  // fmt body size
    const DecodeResult r = decode_wave_image(image, scripted_codec);
    EXPECT_EQ(r.error, nullptr);
    EXPECT_EQ(script.open_calls, 1);
    EXPECT_EQ(script.seen_extradata.size(), 14u);
}

TEST_F(WholeFile, DecodersThatProduceNothingEndWithNothingDecoded) {
    const auto image = make_atrac3p_wave(2, 44100, 10, counting_bytes(50));
    // The 50 bytes make five 10-byte blocks. All five are parsed, but none reports decoding, so
    // decode is never called.
    script.samples_per_block = 0;
    const DecodeResult r = decode_wave_image(image, scripted_codec);
    EXPECT_STREQ(r.error, "nothing decoded");
    // Every block was read before giving up, and none was decoded for nothing.
    EXPECT_EQ(script.counted_blocks, 5);
    EXPECT_EQ(script.blocks.size(), 0u);
}

// The count parses with the decoder that then decodes, so it must start again from a fresh state.
TEST_F(WholeFile, TheDecoderIsResetBetweenCountingAndDecoding) {
    // Three 10-byte blocks are parsed once each and then decoded once each. This needs one open
    // and exactly one reset between the two passes.
    const auto image = make_atrac3p_wave(1, 44100, 10, counting_bytes(30));
    script.samples_per_block = 2;
    const DecodeResult r = decode_wave_image(image, scripted_codec);
    ASSERT_EQ(r.error, nullptr);
    EXPECT_EQ(script.open_calls, 1);
    EXPECT_EQ(script.counted_blocks, 3);
    EXPECT_EQ(script.reset_calls, 1);
    EXPECT_EQ(script.blocks.size(), 3u);
}

// A real client of the format reads what the header writer produced.
TEST_F(WholeFile, OutputFileIsReadByPythonsWaveModule) {
    // Three blocks of 5 samples give 15 stereo frames at 32000 Hz. Frame 5, at v[10:12], is the
    // first sample of block 1, which is 100 and -100.
    const auto image = make_atrac3p_wave(2, 32000, 10, counting_bytes(30));
    script.samples_per_block = 5;
    const DecodeResult r = decode_wave_image(image, scripted_codec);
    ASSERT_EQ(r.error, nullptr);
    const std::string stem = temp_path("python_check");
    const std::string path = stem + ".wav";
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(r.header.data()), static_cast<std::streamsize>(r.header.size()));
    file.write(reinterpret_cast<const char*>(r.samples.data()), static_cast<std::streamsize>(r.samples.size()));
    file.close();
    // Checked after close so that a failed write or close also fails the test.
    ASSERT_TRUE(file);
    const std::string check =
        "import sys, wave\n"
        "w = wave.open(sys.argv[1], 'rb')\n"
        "assert (w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()) == (2, 2, 32000, 15), "
        "w.getparams()\n"
        "frames = w.readframes(15)\n"
        "import struct\n"
        "v = struct.unpack('<30h', frames)\n"
        "assert v[:6] == (0, 0, 1, -1, 2, -2), v[:6]\n"
        "assert v[10:12] == (100, -100), v[10:12]\n";
    const std::string script_path = stem + ".py";
    std::ofstream(script_path) << check;
    // The interpreter is named by AT3DEC_PYTHON. std::system returns 0 only when the script exits
    // cleanly, that is, when every assert held.
    const std::string command = std::string(AT3DEC_PYTHON) + " " + script_path + " " + path;
    EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
