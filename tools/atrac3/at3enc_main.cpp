// at3enc: 16-bit PCM WAVE on standard input, ATRAC3 WAVE on standard output.
// A test encoder: simple, not tuned for quality. The decoded audio lags the
// input by 1024 samples, which --fact states as the start offset.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <unistd.h>

#include "tools/atrac3/atrac3_encoder.h"
#include "tools/common/stream_facts.h"

using namespace at3dec;

namespace {

const char* const usage =
    "usage: at3enc [options] < input.wav > output.at3.wav\n"
    "  -m, --mono           mix a stereo input down to one channel\n"
    "  -j, --joint-stereo   code a stereo input as mid and side (default: independent channels)\n"
    "  -b, --block-align N  bytes per coded block: channels x frame factor x 96, 152 or 192\n"
    "                       (default 192 per channel)\n"
    "      --fixed-length   fixed-length values only\n"
    "      --prefix-codes   prefix-coded values only (default: the smaller per sound unit)\n"
    "      --fact           write a 'fact' chunk: the input's length and the start offset\n"
    "                       (the decoded frames before the input's first frame, 1024)\n"
    "      --loop START:END write a 'smpl' loop over input frames START to END inclusive\n"
    "                       (stored in decoded frames, START + 1024; implies --fact;\n"
    "                       may be repeated)\n"
    "  -h, --help           this text\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "at3enc: %s\n", message.c_str());
    return 1;
}

// Reads in 64 KiB chunks until fread returns 0, then returns false only if the stream's error flag
// is set, so an empty input is not an error here and is left for parse_pcm_wave to judge.
bool read_all(std::FILE* in, std::vector<uint8_t>& bytes) {
    uint8_t buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    return std::ferror(in) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool mono = false;
    bool joint = false;
    int block_align = 0;
    Atrac3CodeChoice codes = Atrac3CodeChoice::automatic;
    StreamFactsRequest facts;
    for (int i = 1; i < argc; ++i) {
        std::string error;
        // Stream-fact options (--fact, --loop) are tried first: a negative result is a bad option
        // or value, a positive one means the argument was handled there, and zero leaves it to the
        // checks below.
        const int took = take_stream_facts_option(argc, argv, i, facts, error);
        if (took < 0) return fail(error);
        if (took > 0) continue;
        const std::string arg = argv[i];
        if (arg == "-m" || arg == "--mono") {
            mono = true;
        } else if (arg == "-j" || arg == "--joint-stereo") {
            joint = true;
        } else if (arg == "-b" || arg == "--block-align") {
            if (i + 1 >= argc) return fail("missing value after " + arg);
            char* end = nullptr;
            // Base-10 parse that refuses an empty number, trailing characters (e.g. "384x"), zero
            // or negatives, and anything above 65535; whether the size fits the channel count is
            // checked only after the input is read.
            const long value = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || value <= 0 || value > 65535)
                return fail(std::string("bad block size: ") + argv[i]);
            block_align = static_cast<int>(value);
        } else if (arg == "--fixed-length") {
            codes = Atrac3CodeChoice::fixed_length;
        } else if (arg == "--prefix-codes") {
            codes = Atrac3CodeChoice::prefix_codes;
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(usage, stdout);
            return 0;
        } else {
            std::fputs(usage, stderr);
            return fail("unknown option " + arg);
        }
    }
    // Checked after the loop because the two options may come in either order.
    if (mono && joint) return fail("--mono and --joint-stereo exclude each other");
    // Never wait for typed input, never print coded bytes on a terminal.
    if (isatty(STDIN_FILENO)) {
        std::fputs(usage, stderr);
        return 1;
    }
    if (isatty(STDOUT_FILENO)) return fail("refusing to write audio to a terminal");

    std::vector<uint8_t> input;
    if (!read_all(stdin, input)) return fail("cannot read standard input");
    PcmWave wave;
    std::string error;
    if (!parse_pcm_wave(input, wave, error)) return fail(error);
    if (joint && wave.channels != 2) return fail("joint stereo needs a stereo input");

    // Samples are interleaved, so stereo frame t is samples[2t] and samples[2t+1].
    std::vector<int16_t> samples = std::move(wave.samples);
    int channels = wave.channels;
    if (mono && channels == 2) {
        std::vector<int16_t> mixed(samples.size() / 2);
        for (std::size_t t = 0; t < mixed.size(); ++t)
            mixed[t] = static_cast<int16_t>((samples[2 * t] + samples[2 * t + 1]) / 2);
        samples = std::move(mixed);
        channels = 1;
    }

    Atrac3EncoderSettings settings;
    settings.channels = channels;
    settings.joint_stereo = joint;
    // With no -b, each channel gets 192 bytes: 192 for mono, 384 for stereo.
    settings.block_align = block_align > 0 ? block_align : 192 * channels;
    settings.sample_rate = wave.sample_rate;
    settings.codes = codes;
    // A result of 0 means the size is not channels x frame factor x 96, 152 or 192, so it is
    // refused before any encoding work is done.
    if (atrac3_frame_factor_for(channels, settings.block_align) == 0)
        return fail("block size " + std::to_string(settings.block_align) + " is not " + std::to_string(channels) +
                    " x frame factor x 96, 152 or 192");

    std::vector<uint8_t> output;
    try {
        output = atrac3_encode_wave(settings, samples);
    } catch (const std::exception& e) {
        // Encoder errors arrive as exceptions and end as exit status 1 with the message on
        // standard error.
        return fail(e.what());
    }
    // The input length is passed in frames (samples per channel), together with the encoder delay
    // as the start offset; the requested chunks are added to the finished image in place.
    if (!add_stream_facts(output, facts, samples.size() / static_cast<std::size_t>(channels), ATRAC3_ENCODER_DELAY,
                          settings.sample_rate, error))
        return fail(error);
    // fflush is checked as well, since a write error can surface only once buffered bytes are
    // flushed.
    if (std::fwrite(output.data(), 1, output.size(), stdout) != output.size() || std::fflush(stdout) != 0)
        return fail("cannot write standard output");
    return 0;
}
