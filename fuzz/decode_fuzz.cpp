// The whole in-memory decode, container parse through 16-bit PCM, on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <new>

#include "driver/driver.h"

using namespace at3dec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const DecodeResult result = decode_wave_image(data, size);
        // Touch the output so the conversion cannot be optimised away.
        volatile std::size_t sink = result.samples.size();
        (void)sink;
    } catch (const std::bad_alloc&) {
        // Reported to the user as "out of memory"; not a fault of the decoder.
    }
    return 0;
}
