#include "api/wav_writer.h"

namespace at3dec {

int write_reader_wav(At3decFile&, const At3decWavOptions*, At3decWriteFn, void*) { return AT3DEC_ERR_INVALID_ARGUMENT; }

}  // namespace at3dec

extern "C" {

void at3dec_default_wav_options(At3decWavOptions* options) {
    if (options != nullptr) *options = At3decWavOptions{};
}

int at3dec_wav_writer_open(uint32_t, int, uint64_t, const At3decWavOptions*, At3decWriteFn, void*,
                           At3decWavWriter** out) {
    if (out != nullptr) *out = nullptr;
    return AT3DEC_ERR_INVALID_ARGUMENT;
}
int at3dec_wav_writer_add_loop(At3decWavWriter*, uint64_t, uint64_t) { return AT3DEC_ERR_INVALID_ARGUMENT; }
int at3dec_wav_write_float(At3decWavWriter*, const float*, size_t) { return AT3DEC_ERR_INVALID_ARGUMENT; }
int at3dec_wav_write_s16(At3decWavWriter*, const int16_t*, size_t) { return AT3DEC_ERR_INVALID_ARGUMENT; }
int at3dec_wav_writer_finish(At3decWavWriter*) { return AT3DEC_ERR_INVALID_ARGUMENT; }
void at3dec_wav_writer_close(At3decWavWriter*) {}

}  // extern "C"
