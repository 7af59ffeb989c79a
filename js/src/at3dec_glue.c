/*
 * The one thing JavaScript cannot call directly: at3dec_decode_wave_stream()
 * needs a C write function. This one hands each piece of output to the
 * package's JavaScript (Module.onWaveBytes), so the decoded file is built on
 * the JavaScript side and WebAssembly memory holds only the input.
 * Only the public API is used.
 */
#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>
#include <stddef.h>

#include "at3dec/at3dec.h"

/* Returns 0 when JavaScript took the bytes, 1 when it could not. */
EM_JS(int, hand_to_javascript, (const unsigned char *bytes, size_t size), {
    return Module['onWaveBytes'](bytes, size);
});

static int write_to_javascript(void *opaque, const unsigned char *bytes, size_t size) {
    (void)opaque;
    return hand_to_javascript(bytes, size);
}

/* at3dec_decode_wave_stream_with_settings() with its output going to
 * Module.onWaveBytes; settings may be null (silent, the best instruction set). */
EMSCRIPTEN_KEEPALIVE int at3dec_js_decode_wave(const unsigned char *image, size_t size,
                                               const At3decSettings *settings) {
    return at3dec_decode_wave_stream_with_settings(image, size, settings, write_to_javascript, NULL);
}
