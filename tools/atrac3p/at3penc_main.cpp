// at3penc: 16-bit PCM WAVE (mono or stereo) on standard input, ATRAC3+ WAVE
// made by the simple test encoder on standard output.
// The stream decodes only with the decoder's built-in stand-in tables. The
// decoded audio lines up with the input: --fact states a start offset of 0.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "tools/atrac3p/atrac3p_encoder.h"
#include "tools/common/stream_facts.h"

using namespace at3dec;

namespace {

// Printed to standard output for --help, and to standard error before a usage error or when
// standard input is a terminal.
const char* const usage =
    "usage: at3penc [options] < input.wav > output.at3p.wav\n"
    "  16-bit PCM WAVE, mono or stereo, in; ATRAC3+ WAVE out (a test encoder: the\n"
    "  stream decodes only in builds with the stand-in tables)\n"
    "  -b, --block-align N  bytes per coded block, 16..65535 (a bare N works too)\n"
    "      --fact           write a 'fact' chunk: the input's length and the start offset\n"
    "                       (the decoded frames before the input's first frame, 0)\n"
    "      --loop START:END write a 'smpl' loop over input frames START to END inclusive\n"
    "                       (implies --fact; may be repeated)\n"
    "  -h, --help           this text\n";

// Little-endian 32-bit read. The top byte is widened to uint32_t before its shift, so setting bit
// 31 does not overflow int; the lower three shifts stay within int's range.
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Prints the message to standard error after the program name and returns exit status 1, so every
// error path can end main with return fail(...).
int fail(const std::string& message) {
    std::fprintf(stderr, "at3penc: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Atrac3pEncoderSettings settings;
    bool have_block_align = false;
    StreamFactsRequest facts;
    for (int i = 1; i < argc; ++i) {
        std::string error;
        // The options for the fact and loop chunks are handled first. A negative result ends the
        // program with its message, and a positive one means argv[i] was used up.
        const int took = take_stream_facts_option(argc, argv, i, facts, error);
        if (took < 0) return fail(error);
        if (took > 0) continue;
        const std::string arg = argv[i];
        const char* value_text = nullptr;
        if (arg == "-h" || arg == "--help") {
            std::fputs(usage, stdout);
            return 0;
        } else if (arg == "-b" || arg == "--block-align") {
            if (i + 1 >= argc) return fail("missing value after " + arg);
            value_text = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && !have_block_align) {
            value_text = argv[i];
        } else {
            std::fputs(usage, stderr);
            return fail((arg.empty() || arg[0] != '-' ? "unexpected argument " : "unknown option ") + arg);
        }
        char* end = nullptr;
        const long value = std::strtol(value_text, &end, 10);
        // strtol must use up the whole text, so '512k' (stopping at 'k') and an empty value are
        // rejected. The upper bound keeps the size within the 16 bits it is cast to when the file
        // is written.
        if (end == value_text || *end != '\0' || value < 16 || value > 65535)
            return fail(std::string("bad block size: ") + value_text + " (16..65535)");
        settings.block_align = static_cast<int>(value);
        have_block_align = true;
    }
    // Never wait for typed input, never print coded bytes on a terminal.
    if (isatty(STDIN_FILENO)) {
        std::fputs(usage, stderr);
        return 1;
    }
    if (isatty(STDOUT_FILENO)) return fail("refusing to write audio to a terminal");

    std::vector<uint8_t> input;
    // Standard input is read in 64 KiB chunks until fread returns 0, so a pipe of any length ends
    // up whole in memory.
    uint8_t buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) input.insert(input.end(), buffer, buffer + got);
    if (std::ferror(stdin)) return fail("cannot read standard input");
    if (input.size() < 12 || std::memcmp(input.data(), "RIFF", 4) || std::memcmp(input.data() + 8, "WAVE", 4))
        return fail("input is not a RIFF WAVE file");

    int channels = 0, bits = 0, tag = 0;
    uint32_t rate = 0;
    const uint8_t* pcm = nullptr;
    std::size_t pcm_bytes = 0;
    std::size_t pos = 12;
    // Walks the RIFF chunks after the 12-byte header. A chunk's length is clamped to the bytes
    // present, so a data chunk whose declared size runs past the input yields only the bytes that
    // are there.
    while (pos + 8 <= input.size()) {
        const uint32_t size = le32(&input[pos + 4]);
        const std::size_t body = pos + 8;
        const std::size_t available = input.size() - body;
        const std::size_t length = size < available ? size : available;
        // A fmt chunk shorter than 16 bytes is skipped, and a later fmt chunk overwrites an
        // earlier one.
        if (!std::memcmp(&input[pos], "fmt ", 4) && length >= 16) {
            tag = le16(&input[body]);
            channels = le16(&input[body + 2]);
            rate = le32(&input[body + 4]);
            bits = le16(&input[body + 14]);
        } else if (!std::memcmp(&input[pos], "data", 4)) {
            pcm = &input[body];
            pcm_bytes = length;
            break;
        }
        // Chunk bodies are padded to an even length: a 7-byte body is followed by one pad byte, so
        // the next header starts at body + 8.
        pos = body + length + (length & 1);
    }
    if (tag != 1 || bits != 16 || channels < 1 || channels > 2) return fail("need 16-bit PCM, mono or stereo");
    if (!pcm) return fail("no data chunk");

    settings.channels = channels;
    settings.sample_rate = rate;
    std::vector<int16_t> samples(pcm_bytes / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(le16(pcm + 2 * i));
    // A trailing odd byte was already dropped above; this drops a trailing partial frame, e.g. 7
    // stereo samples become 6 (3 frames).
    samples.resize(samples.size() / static_cast<std::size_t>(channels) * static_cast<std::size_t>(channels));

    std::string error;
    std::vector<uint8_t> wave = atrac3p_encode_wave(settings, samples, &error);
    if (wave.empty()) return fail(error.empty() ? "encoding failed" : error);
    if (!add_stream_facts(wave, facts, samples.size() / static_cast<std::size_t>(channels), ATRAC3P_ENCODER_DELAY,
                          rate, error))
        return fail(error);
    // The flush is checked as well, so a write failure still buffered in stdio gives a non-zero
    // exit.
    if (std::fwrite(wave.data(), 1, wave.size(), stdout) != wave.size() || std::fflush(stdout) != 0)
        return fail("cannot write standard output");
    return 0;
}
