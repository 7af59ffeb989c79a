/*
 * Turns the encoders' --fact and --loop options into a StreamFactsRequest, then into 'fact' and
 * 'smpl' chunks spliced before the data chunk. take_stream_facts_option is called for each
 * argument during option parsing. add_stream_facts runs once the image is built and the input
 * length and start offset are known, and shifts loops into decoded-stream frames.
 */
#include "tools/common/stream_facts.h"

#include <cerrno>
#include <cstdlib>

#include "tools/common/riff_builder.h"

namespace at3dec {

namespace {

bool parse_frame(const std::string& text, uint64_t& value) {
    // Requiring a leading digit stops strtoull from accepting leading spaces, a sign or empty
    // text; without it, "-1" would wrap to a huge value.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 10);
    // errno catches values too large for unsigned long long; *end rejects trailing text such as
    // "12x".
    if (errno != 0 || *end != '\0') return false;
    value = parsed;
    return true;
}

}  // namespace

bool parse_loop_argument(const std::string& text, StreamFactsRequest::Loop& loop) {
    // Splits at the first colon: "5:9" gives 5 and 9, while "5:9:1" fails because the end part is
    // not a plain number.
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    StreamFactsRequest::Loop parsed;
    if (!parse_frame(text.substr(0, colon), parsed.start) || !parse_frame(text.substr(colon + 1), parsed.end) ||
        parsed.end < parsed.start)
        return false;
    loop = parsed;
    return true;
}

int take_stream_facts_option(int argc, char** argv, int& i, StreamFactsRequest& facts, std::string& error) {
    const std::string arg = argv[i];
    if (arg == "--fact") {
        facts.fact = true;
        return 1;
    }
    if (arg != "--loop") return 0;
    if (i + 1 >= argc) {
        error = "missing value after " + arg;
        return -1;
    }
    StreamFactsRequest::Loop loop;
    // The value is consumed even when it is rejected.
    if (!parse_loop_argument(argv[++i], loop)) {
        error = std::string("bad loop: ") + argv[i] + " (START:END, input frames, START <= END)";
        return -1;
    }
    facts.loops.push_back(loop);
    return 1;
}

bool add_stream_facts(std::vector<uint8_t>& image, const StreamFactsRequest& request, uint64_t input_frames,
                      uint32_t start_offset, uint32_t sample_rate, std::string& error) {
    // With nothing requested, the image is left untouched.
    if (!request.fact && request.loops.empty()) return true;
    if (input_frames > UINT32_MAX) {
        error = "the input is too long for a 'fact' chunk";
        return false;
    }
    std::vector<SampleLoop> loops;
    for (const StreamFactsRequest::Loop& loop : request.loops) {
        const std::string text = std::to_string(loop.start) + ":" + std::to_string(loop.end);
        // END is inclusive, so it must stay below input_frames: with 100 frames, 0:99 passes and
        // 0:100 fails.
        if (loop.end >= input_frames) {
            error = "loop " + text + " reaches past the input's " + std::to_string(input_frames) + " frames";
            return false;
        }
        // Shifting adds the start offset: with offset 1024, loop 0:99 is written as 1024:1123.
        if (loop.end + start_offset > UINT32_MAX) {
            error = "loop " + text + " does not fit a 'smpl' chunk";
            return false;
        }
        loops.push_back(
            {static_cast<uint32_t>(loop.start + start_offset), static_cast<uint32_t>(loop.end + start_offset)});
    }
    // A 'fact' chunk is written whenever anything was requested, including when only --loop was
    // given.
    std::vector<uint8_t> chunks = make_chunk("fact", make_fact_body(static_cast<uint32_t>(input_frames), start_offset));
    if (!loops.empty()) {
        const std::vector<uint8_t> smpl = make_chunk("smpl", make_smpl_body(sample_rate, loops));
        chunks.insert(chunks.end(), smpl.begin(), smpl.end());
    }
    image = insert_before_data(image, chunks);
    return true;
}

}  // namespace at3dec
