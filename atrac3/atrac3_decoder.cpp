// Placeholder until the ATRAC3 decoder lands: every stream is refused.
#include "driver/decoder_interface.h"

Atrac3Decoder* atrac3_create(int, int&, const uint8_t*, int) { return nullptr; }
int atrac3_decode_block(Atrac3Decoder*, float* const*, int& out_samples, const uint8_t*, int) {
    out_samples = 0;
    return -1;
}
void atrac3_destroy(Atrac3Decoder*) {}
