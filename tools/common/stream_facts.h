// The facts real coded files carry beside the audio, as the encoders' --fact
// and --loop options write them: a 'fact' chunk with the length of the input
// and the number of decoded frames before its first frame (the start offset),
// and a 'smpl' chunk with loops. Loops are asked for in frames of the input
// and written in frames of the decoded stream (input frame + start offset),
// which is how readers count them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace at3dec {

struct StreamFactsRequest {
    bool fact = false;  // write a 'fact' chunk (implied by any loop)
    struct Loop {
        uint64_t start = 0;  // first input frame
        uint64_t end = 0;    // last input frame, inclusive
    };
    std::vector<Loop> loops;
};

// Parses "START:END" (decimal input frames, END inclusive, START <= END).
bool parse_loop_argument(const std::string& text, StreamFactsRequest::Loop& loop);

// The encoders' options for these facts: takes --fact, or --loop with its
// value (moving i past it), at argv[i]. 1 when it took the option, 0 when
// argv[i] is some other argument, -1 with `error` set when --loop's value is
// missing or bad.
int take_stream_facts_option(int argc, char** argv, int& i, StreamFactsRequest& facts, std::string& error);

// Inserts the requested chunks before the image's 'data' chunk. False with a
// reason when a loop reaches past the input or a value does not fit 32 bits.
bool add_stream_facts(std::vector<uint8_t>& image, const StreamFactsRequest& request, uint64_t input_frames,
                      uint32_t start_offset, uint32_t sample_rate, std::string& error);

}  // namespace at3dec
