// Distinct decoders used from different threads at the same time, with no
// locking by the host: four threads start together on cold tables, each
// decoding another file through the public API again and again, block by
// block, whole, and through a file reader that seeks and logs, and every pass
// must give exactly what a single-threaded decode gives. Built with ThreadSanitizer, this run also proves the shared tables
// are built without a data race.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "at3dec/at3dec.h"

namespace {

std::vector<unsigned char> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One ATRAC3 file made by our encoder, one joint-stereo stream from our writer
// and two ATRAC3+ streams (stand-in tables): every decoder with its own tables.
const char* const kFiles[] = {
    "samples/two_tone_stereo.at3.wav",
    "fuzz/corpus/decode_fuzz/atrac3_joint_304.wav",
    "fuzz/corpus/decode_fuzz/atrac3p_stereo_coded.wav",
    "fuzz/corpus/decode_fuzz/atrac3p_mono_coded.wav",
};
constexpr int kThreads = 4;
constexpr int kPasses = 6;

// The float samples of every block, as bytes, and each block's result code.
std::vector<unsigned char> decode_blocks(const std::vector<unsigned char>& image) {
    std::vector<unsigned char> out;
    At3decStreamInfo info;
    if (at3dec_parse_wave(image.data(), image.size(), &info) != AT3DEC_OK) return out;
    At3decDecoder* decoder = nullptr;
    if (at3dec_open(&info, &decoder) != AT3DEC_OK) return out;
    std::vector<float> left(AT3DEC_MAX_SAMPLES_PER_BLOCK), right(AT3DEC_MAX_SAMPLES_PER_BLOCK);
    float* const channels[2] = {left.data(), right.data()};
    const size_t block = static_cast<size_t>(info.block_align);
    for (size_t offset = 0; offset + block <= info.data_size; offset += block) {
        int samples = 0;
        out.push_back(static_cast<unsigned char>(
            -at3dec_decode_block(decoder, info.data + offset, block, channels, &samples)));
        for (int c = 0; c < info.channels; ++c) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(channels[c]);
            out.insert(out.end(), bytes, bytes + samples * sizeof(float));
        }
    }
    at3dec_close(decoder);
    return out;
}

std::vector<unsigned char> decode_whole(const std::vector<unsigned char>& image) {
    unsigned char* wave = nullptr;
    size_t size = 0;
    if (at3dec_decode_wave(image.data(), image.size(), &wave, &size) != AT3DEC_OK) return {};
    std::vector<unsigned char> out(wave, wave + size);
    at3dec_free(wave);
    return out;
}

// Frames read after seeks here and there, as bytes, and how many lines the log took.
std::vector<unsigned char> read_with_seeks(const std::vector<unsigned char>& image) {
    std::vector<unsigned char> out;
    int lines = 0;
    At3decSettings settings;
    at3dec_default_settings(&settings);
    settings.log = [](void* opaque, int, const char*) { ++*static_cast<int*>(opaque); };
    settings.log_opaque = &lines;
    settings.log_level = AT3DEC_LOG_DEBUG;
    At3decFile* file = nullptr;
    if (at3dec_file_open_memory(image.data(), image.size(), &settings, &file) != AT3DEC_OK) return out;
    const uint64_t frames = at3dec_file_frames(file);
    std::vector<int16_t> samples(2 * 3000);
    for (const uint64_t target : {frames / 2, uint64_t{0}, frames - frames / 3, frames / 5}) {
        size_t got = 0;
        if (at3dec_file_seek(file, target) != AT3DEC_OK ||
            at3dec_file_read_s16(file, samples.data(), 3000, &got) != AT3DEC_OK)
            break;
        const auto* bytes = reinterpret_cast<const unsigned char*>(samples.data());
        out.insert(out.end(), bytes, bytes + got * static_cast<size_t>(at3dec_file_channels(file)) * 2);
    }
    at3dec_file_close(file);
    out.push_back(static_cast<unsigned char>(lines));
    return out;
}

std::vector<unsigned char> decode_pass(const std::vector<unsigned char>& image, int pass) {
    switch (pass % 3) {
        case 0: return decode_blocks(image);
        case 1: return decode_whole(image);
        default: return read_with_seeks(image);
    }
}

TEST(Threads, FourDecodersAtOnceGiveTheSingleThreadedResults) {
    std::vector<std::vector<unsigned char>> inputs;
    for (const char* name : kFiles) {
        inputs.push_back(read_file(std::string(AT3DEC_SOURCE_DIR) + "/" + name));
        ASSERT_FALSE(inputs.back().empty()) << name;
    }

    // The threads run first, so the first decoders of each kind are made
    // concurrently, while the shared tables are still unbuilt.
    std::vector<std::vector<std::vector<unsigned char>>> outputs(kThreads);
    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            for (int pass = 0; pass < kPasses; ++pass) outputs[t].push_back(decode_pass(inputs[t], pass));
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) {
        for (int pass = 0; pass < kPasses; ++pass) {
            const std::vector<unsigned char> expected = decode_pass(inputs[t], pass);
            ASSERT_GT(expected.size(), 1000u) << kFiles[t];
            EXPECT_TRUE(outputs[t][pass] == expected) << kFiles[t] << " pass " << pass;
        }
    }
}

}  // namespace
