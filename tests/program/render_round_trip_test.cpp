// The round trip a converter makes, through the public library alone: a
// signal encoded with a stated length, start offset and loop, read with the
// trimmed render and written by the library's WAV writer with its loops,
// comes back with the input's length, lined up with the input, and with the
// loop at the input's frames.
#include "at3dec/at3dec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/atrac3/atrac3_encoder.h"
#include "tools/atrac3p/atrac3p_encoder.h"
#include "tools/common/random_signal.h"
#include "tools/common/stream_facts.h"

using namespace at3dec;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t kFrames = 23457;
constexpr uint64_t kLoopStart = 4321, kLoopEnd = 19876;

uint32_t le32(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

struct Chunk {
    std::string id;
    size_t at;  // the body's offset
    uint32_t size;
};

std::vector<Chunk> chunks_of(const Bytes& image) {
    std::vector<Chunk> found;
    for (size_t at = 12; at + 8 <= image.size();) {
        const uint32_t size = le32(image, at + 4);
        found.push_back({std::string(image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at) + 4),
                         at + 8, size});
        at += 8 + size + (size & 1);
    }
    return found;
}

int append(void* opaque, const unsigned char* bytes, size_t size) {
    static_cast<Bytes*>(opaque)->insert(static_cast<Bytes*>(opaque)->end(), bytes, bytes + size);
    return 0;
}

// The lag in [-max_lag, max_lag] where decoded[lag + k] matches input[k] best.
long best_lag(const std::vector<int16_t>& decoded, const std::vector<int16_t>& input, int channels, int channel,
              long max_lag) {
    long best = 0;
    double best_score = -1e300;
    const long length = static_cast<long>(kFrames) - 2 * max_lag;
    for (long lag = -max_lag; lag <= max_lag; ++lag) {
        double score = 0;
        for (long k = max_lag; k < max_lag + length; k += 2)
            score += double(decoded[static_cast<size_t>((k + lag) * channels + channel)]) *
                     input[static_cast<size_t>(k * channels + channel)];
        if (score > best_score) best_score = score, best = lag;
    }
    return best;
}

struct Case {
    const char* name;
    bool plus;
    int channels;
    bool joint;
    uint32_t start_offset;
};

class RenderRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(RenderRoundTrip, TrimmedOutputHasTheInputsLengthPlaceAndLoop) {
    const Case& c = GetParam();
    // A tone under noise: one sharp peak of the cross-correlation.
    std::vector<int16_t> input = random_pcm16(kFrames * static_cast<size_t>(c.channels), 7, 6000.0f);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<int16_t>(input[i] + (i % 150) * 20 - 1500);

    Bytes coded;
    std::string error;
    if (c.plus) {
        Atrac3pEncoderSettings s;
        s.channels = c.channels;
        coded = atrac3p_encode_wave(s, input, &error);
    } else {
        Atrac3EncoderSettings s;
        s.channels = c.channels;
        s.joint_stereo = c.joint;
        s.block_align = 192 * c.channels;
        coded = atrac3_encode_wave(s, input);
    }
    ASSERT_FALSE(coded.empty()) << error;
    StreamFactsRequest facts;
    facts.loops.push_back({kLoopStart, kLoopEnd});
    ASSERT_TRUE(add_stream_facts(coded, facts, kFrames, c.start_offset, 44100, error)) << error;

    At3decFile* f = nullptr;
    ASSERT_EQ(at3dec_file_open_memory(coded.data(), coded.size(), nullptr, &f), AT3DEC_OK);
    uint64_t offset = 0, stated = 0;
    EXPECT_EQ(at3dec_file_start_offset(f, &offset), 1);
    EXPECT_EQ(offset, c.start_offset);
    EXPECT_EQ(at3dec_file_stated_frames(f, &stated), 1);
    EXPECT_EQ(stated, kFrames);
    ASSERT_GT(at3dec_file_frames(f), kFrames + c.start_offset);

    At3decRender render;
    at3dec_default_render(&render);
    render.trim = 1;
    ASSERT_EQ(at3dec_file_set_render(f, &render), AT3DEC_OK);
    EXPECT_EQ(at3dec_file_frames(f), kFrames);
    At3decWavOptions options;
    at3dec_default_wav_options(&options);
    options.write_loops = 1;
    Bytes wav;
    ASSERT_EQ(at3dec_file_write_wav(f, &options, append, &wav), AT3DEC_OK);
    at3dec_file_close(f);

    const std::vector<Chunk> found = chunks_of(wav);
    const Chunk* data = nullptr;
    const Chunk* smpl = nullptr;
    for (const Chunk& chunk : found) {
        if (chunk.id == "data") data = &chunk;
        if (chunk.id == "smpl") smpl = &chunk;
    }
    ASSERT_NE(data, nullptr);
    ASSERT_NE(smpl, nullptr);
    EXPECT_EQ(le32(wav, 4), wav.size() - 8);
    // The input's length, exactly.
    ASSERT_EQ(data->size, kFrames * static_cast<size_t>(c.channels) * 2);
    ASSERT_GE(wav.size(), data->at + data->size);
    // The loop at the input's frames: one forward loop played forever.
    ASSERT_EQ(smpl->size, 36u + 24u);
    EXPECT_EQ(le32(wav, smpl->at + 28), 1u);
    EXPECT_EQ(le32(wav, smpl->at + 36 + 4), 0u);
    EXPECT_EQ(le32(wav, smpl->at + 36 + 8), kLoopStart);
    EXPECT_EQ(le32(wav, smpl->at + 36 + 12), kLoopEnd);
    EXPECT_EQ(le32(wav, smpl->at + 36 + 20), 0u);
    // Lined up with the input: the correlation peaks at lag 0 (a wrong offset
    // would put it at the encoder's delay).
    std::vector<int16_t> decoded(kFrames * static_cast<size_t>(c.channels));
    for (size_t i = 0; i < decoded.size(); ++i)  // little-endian in the file, whatever the host's order
        decoded[i] = static_cast<int16_t>(wav[data->at + 2 * i] | (wav[data->at + 2 * i + 1] << 8));
    for (int ch = 0; ch < c.channels; ++ch)
        EXPECT_EQ(best_lag(decoded, input, c.channels, ch, 1100), 0) << "channel " << ch;
}

INSTANTIATE_TEST_SUITE_P(Encoders, RenderRoundTrip,
                         ::testing::Values(Case{"atrac3_mono", false, 1, false, ATRAC3_ENCODER_DELAY},
                                           Case{"atrac3_stereo", false, 2, false, ATRAC3_ENCODER_DELAY},
                                           Case{"atrac3_joint_stereo", false, 2, true, ATRAC3_ENCODER_DELAY},
                                           Case{"atrac3p_stereo", true, 2, false, ATRAC3P_ENCODER_DELAY}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
