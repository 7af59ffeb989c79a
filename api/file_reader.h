// What the render layer and the WAV writer need of a reader beneath its
// public functions: the plain stream, read and sought in stream frames
// whatever render mode is set. The callers hold the reader's call scope.
#pragma once

#include <cstddef>
#include <cstdint>

#include "at3dec/at3dec.h"
#include "core/log.h"

namespace at3dec {

struct RenderState;

uint64_t stream_frames(const At3decFile& f);
uint64_t stream_tell(const At3decFile& f);
// As at3dec_file_seek, at3dec_file_read_float and at3dec_file_read_s16 on a
// reader without a render mode.
int stream_seek(At3decFile& f, uint64_t frame);
int stream_read_float(At3decFile& f, float* interleaved, std::size_t frames, std::size_t* got);
int stream_read_s16(At3decFile& f, int16_t* interleaved, std::size_t frames, std::size_t* got);

// A message to the reader's log, as the reader's own messages go.
void reader_log(const At3decFile& f, int level, const char* format, ...) AT3_PRINTF_LIKE(3, 4);

RenderState& render_state(At3decFile& f);
const RenderState& render_state(const At3decFile& f);

}  // namespace at3dec
