// The whole in-memory decode, container parse through 16-bit PCM, on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "at3dec/at3dec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    unsigned char* wave = nullptr;
    size_t wave_size = 0;
    // Any result is fine ("out of memory" included); the sanitizers judge the run.
    if (at3dec_decode_wave(data, size, &wave, &wave_size) == AT3DEC_OK) {
        // Touch the output so the conversion cannot be optimised away.
        volatile unsigned char sink = wave[wave_size - 1];
        (void)sink;
    }
    at3dec_free(wave);
    return 0;
}
