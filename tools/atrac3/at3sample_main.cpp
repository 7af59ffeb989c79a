// Writes the shipped sample to standard output:
//   at3sample > samples/two_tone_stereo.at3.wav
// The sample signal encoded as stereo ATRAC3, 384 bytes per block.
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "tools/atrac3/atrac3_encoder.h"
#include "tools/atrac3/atrac3_sample_signal.h"

using namespace at3dec;

namespace {

const char* const usage =
    "usage: at3sample > two_tone_stereo.at3.wav\n"
    "  writes the project's sample (three seconds of stereo ATRAC3) to standard output\n"
    "  -h, --help   this text\n";

}  // namespace

int main(int argc, char** argv) {
    // Only -h or --help is accepted; any other argument is refused, since the output is fixed.
    if (argc > 1) {
        if (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
        // The usage text is printed ahead of the error line.
        std::fprintf(stderr, "%sat3sample: unknown option %s\n", usage, argv[1]);
        return 1;
    }
    // Checked before encoding, so nothing is computed when the output would go to a terminal.
    if (isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "at3sample: refusing to write audio to a terminal\n");
        return 1;
    }
    Atrac3EncoderSettings settings;
    settings.channels = 2;
    settings.block_align = 384;
    settings.sample_rate = ATRAC3_SAMPLE_RATE;
    // Stereo at 384 bytes per block gives 192 bytes per channel, at the sample signal's own rate;
    // the whole image is built in memory before anything is written.
    const std::vector<uint8_t> image = atrac3_encode_wave(settings, atrac3_sample_signal());
    if (std::fwrite(image.data(), 1, image.size(), stdout) != image.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "at3sample: cannot write standard output\n");
        return 1;
    }
    return 0;
}
