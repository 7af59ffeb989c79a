#include "api/render.h"

#include "api/file_reader.h"

namespace at3dec {

int set_render(At3decFile&, const At3decRender*) { return AT3DEC_ERR_INVALID_ARGUMENT; }
int render_loop(const At3decFile&, uint64_t&, uint64_t&) { return 0; }
int render_seek(At3decFile&, uint64_t) { return AT3DEC_ERR_INVALID_ARGUMENT; }
int render_read_float(At3decFile&, float*, std::size_t, std::size_t* got) {
    if (got != nullptr) *got = 0;
    return AT3DEC_ERR_INVALID_ARGUMENT;
}
int render_read_s16(At3decFile&, int16_t*, std::size_t, std::size_t* got) {
    if (got != nullptr) *got = 0;
    return AT3DEC_ERR_INVALID_ARGUMENT;
}

}  // namespace at3dec

extern "C" void at3dec_default_render(At3decRender* render) {
    if (render == nullptr) return;
    *render = At3decRender{};
    render->loop_mode = AT3DEC_LOOP_NONE;
    render->loop_count = 2;
    render->fade_delay = 0.0;
    render->fade_seconds = 10.0;
}
