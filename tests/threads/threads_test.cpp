// Distinct decoders used from different threads at the same time, with no
// locking by the host: four threads start together on cold tables, each
// decoding another file again and again, and every pass must give exactly the
// bytes a single-threaded decode gives. Built with ThreadSanitizer, this run
// also proves the shared tables are built without a data race.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver.h"

using namespace at3dec;

namespace {

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One ATRAC3 file made by our encoder, one written joint-stereo stream and two
// ATRAC3+ streams (stand-in tables): every decoder path with its own tables.
const char* const kFiles[] = {
    "samples/two_tone_stereo.at3.wav",
    "fuzz/corpus/decode_fuzz/atrac3_joint_304.wav",
    "fuzz/corpus/decode_fuzz/atrac3p_stereo_coded.wav",
    "fuzz/corpus/decode_fuzz/atrac3p_mono_coded.wav",
};
constexpr int kThreads = 4;
constexpr int kPasses = 6;

std::vector<uint8_t> decode(const std::vector<uint8_t>& image) {
    const DecodeResult result = decode_wave_image(image.data(), image.size());
    if (result.error != nullptr) return {};
    return result.samples;
}

TEST(Threads, FourDecodersAtOnceGiveTheSingleThreadedBytes) {
    std::vector<std::vector<uint8_t>> inputs;
    for (const char* name : kFiles) {
        inputs.push_back(read_file(std::string(AT3DEC_SOURCE_DIR) + "/" + name));
        ASSERT_FALSE(inputs.back().empty()) << name;
    }

    // The threads run first, so the first decoders of each kind are made
    // concurrently, while the shared tables are still unbuilt.
    std::vector<std::vector<std::vector<uint8_t>>> outputs(kThreads);
    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            for (int pass = 0; pass < kPasses; ++pass) outputs[t].push_back(decode(inputs[t]));
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) {
        const std::vector<uint8_t> expected = decode(inputs[t]);
        ASSERT_FALSE(expected.empty()) << kFiles[t];
        for (int pass = 0; pass < kPasses; ++pass)
            EXPECT_TRUE(outputs[t][pass] == expected) << kFiles[t] << " pass " << pass;
    }
}

}  // namespace
