// Writes the shipped sample to standard output:
//   at3sample > samples/two_tone_stereo.at3.wav
// The sample signal encoded as stereo ATRAC3, 384 bytes per block.
#include <cstdio>

#include "tools/atrac3/atrac3_encoder.h"
#include "tools/atrac3/atrac3_sample_signal.h"

using namespace at3dec;

int main() {
    Atrac3EncoderSettings settings;
    settings.channels = 2;
    settings.block_align = 384;
    settings.sample_rate = ATRAC3_SAMPLE_RATE;
    const std::vector<uint8_t> image = atrac3_encode_wave(settings, atrac3_sample_signal());
    if (std::fwrite(image.data(), 1, image.size(), stdout) != image.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "at3sample: cannot write standard output\n");
        return 1;
    }
    return 0;
}
