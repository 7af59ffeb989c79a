// What the file reader offers beneath its public functions: to the render
// layer and the WAV writer, the plain stream, read and sought in stream
// frames whatever render mode is set (the callers hold the reader's call
// scope); to tests that bound its work, the blocks it parsed and decoded and
// what its seek checkpoints hold.
#pragma once

#include <cstddef>
#include <cstdint>

#include "at3dec/at3dec.h"
#include "core/log.h"

namespace at3dec {

struct FileReaderWork {
    uint64_t blocks_parsed;         // since opening, the length pass included
    uint64_t blocks_decoded;        // since opening, warm-up blocks included
    std::size_t checkpoint_bytes;   // storage the seek checkpoints take
    uint64_t checkpoint_interval;   // blocks between two checkpoints (0: none kept)
};

FileReaderWork file_reader_work(const At3decFile* f);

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
