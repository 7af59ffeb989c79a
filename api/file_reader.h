// What the file reader does behind its public functions, for tests that
// bound its work: the blocks it parsed and decoded and what its seek
// checkpoints hold.
#pragma once

#include <cstddef>
#include <cstdint>

#include "at3dec/at3dec.h"

namespace at3dec {

struct FileReaderWork {
    uint64_t blocks_parsed;         // since opening, the length pass included
    uint64_t blocks_decoded;        // since opening, warm-up blocks included
    std::size_t checkpoint_bytes;   // storage the seek checkpoints take
    uint64_t checkpoint_interval;   // blocks between two checkpoints (0: none kept)
};

FileReaderWork file_reader_work(const At3decFile* f);

}  // namespace at3dec
