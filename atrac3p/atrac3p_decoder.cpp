// Placeholder until the ATRAC3+ decoder lands: every stream is refused.
#include "driver/decoder_interface.h"

Atrac3pDecoder* atrac3p_create(unsigned, int&) { return nullptr; }
int atrac3p_decode_block(Atrac3pDecoder*, float* const*, int& out_samples, const uint8_t*, int) {
    out_samples = 0;
    return -1;
}
void atrac3p_destroy(Atrac3pDecoder*) {}
