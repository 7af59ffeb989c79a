/*
 * Builds the shipped sample as interleaved stereo 16-bit PCM. Each frame mixes two sines per
 * channel, scales them by a fade envelope, and pushes the left sample before the right one.
 */
#include "tools/atrac3/atrac3_sample_signal.h"

#include <algorithm>
#include <cmath>

namespace at3dec {

std::vector<int16_t> atrac3_sample_signal() {
    constexpr double pi = 3.14159265358979323846;
    constexpr int fade = ATRAC3_SAMPLE_RATE / 20;
    const double tones[2][2] = {{440.0, 2637.0}, {660.0, 3951.0}};
    std::vector<int16_t> pcm;
    pcm.reserve(2 * static_cast<std::size_t>(ATRAC3_SAMPLE_FRAMES));
    for (int t = 0; t < ATRAC3_SAMPLE_FRAMES; ++t) {
        // The envelope ramps linearly over fade = 2205 frames at each end. At t = 1102 it is about
        // 0.5, and at the first and last frame it is 0.
        const double envelope = std::min({1.0, static_cast<double>(t) / fade,
                                          static_cast<double>(ATRAC3_SAMPLE_FRAMES - 1 - t) / fade});
        const double seconds = static_cast<double>(t) / ATRAC3_SAMPLE_RATE;
        for (const auto& pair : tones) {
            const double v = 0.3 * std::sin(2.0 * pi * pair[0] * seconds) + 0.12 * std::sin(2.0 * pi * pair[1] * seconds);
            // The peak is (0.3 + 0.12) x 32767, about 13762, so lround always stays inside the
            // int16_t range.
            pcm.push_back(static_cast<int16_t>(std::lround(envelope * v * 32767.0)));
        }
    }
    return pcm;
}

}  // namespace at3dec
