// The WAV writer behind at3dec_wav_writer_*: a PCM WAVE file streamed to the
// host's write callback, header first, with the program's 44-byte header for
// 16-bit audio without loops.
#pragma once

#include "at3dec/at3dec.h"

namespace at3dec {

// at3dec_file_write_wav for a non-null reader; the caller holds its call scope.
int write_reader_wav(At3decFile& f, const At3decWavOptions* options, At3decWriteFn write, void* opaque);

}  // namespace at3dec
