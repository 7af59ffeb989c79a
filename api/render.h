// Render modes of the file reader: the stated audio alone, a loop played a
// number of times and faded out, or a loop played forever. The render maps
// each rendered frame to a stream frame and reads the plain stream through
// the reader's own exact seek, so it holds nothing but a few numbers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "at3dec/at3dec.h"

namespace at3dec {

struct RenderState {
    bool active = false;  // false: the reader reads its plain stream
    bool looping = false;  // a usable loop plays
    bool forever = false;
    uint64_t first = 0;        // stream frame of rendered frame 0
    uint64_t straight = 0;     // rendered frames that are stream frames first + r
    uint64_t loop_start = 0;   // stream frames of the loop, inclusive
    uint64_t loop_length = 0;
    uint64_t fade_start = 0;   // rendered frame of the fade's first frame
    uint64_t fade_frames = 0;  // K
    uint64_t length = 0;       // rendered frames; UINT64_MAX when forever
    uint64_t position = 0;     // rendered frame
};

// The public functions of the same names, for a non-null reader; the caller
// holds the reader's call scope.
int set_render(At3decFile& f, const At3decRender* render);
int render_loop(const At3decFile& f, uint64_t& start, uint64_t& end);
int render_seek(At3decFile& f, uint64_t frame);
int render_read_float(At3decFile& f, float* interleaved, std::size_t frames, std::size_t* got);
int render_read_s16(At3decFile& f, int16_t* interleaved, std::size_t frames, std::size_t* got);

}  // namespace at3dec
