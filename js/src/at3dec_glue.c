/*
 * What JavaScript cannot call directly: the library's writers need a C write
 * function, and its option structs are easier filled in C, from their
 * defaults, than laid out by hand in JavaScript. The writers hand each piece
 * of output to the package's JavaScript (Module.onWaveBytes), so a file is
 * built on the JavaScript side and WebAssembly memory holds only the input.
 * Only the public API is used.
 */
#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>
#include <stddef.h>
#include <stdint.h>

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

/* at3dec_file_set_render() with the defaults but for the fields given;
 * loop_count 0 renders no loop (fade_seconds and fade_delay are then unused). */
EMSCRIPTEN_KEEPALIVE int at3dec_js_set_render(At3decFile *f, int trim, int loop_count, double fade_seconds,
                                              double fade_delay) {
    At3decRender render;
    at3dec_default_render(&render);
    render.trim = trim;
    if (loop_count > 0) {
        render.loop_mode = AT3DEC_LOOP_RENDER;
        render.loop_count = loop_count;
        render.fade_seconds = fade_seconds;
        render.fade_delay = fade_delay;
    }
    return at3dec_file_set_render(f, &render);
}

/* The loop a straight reader's output (trimmed or not) would loop forever
 * at, in its frames: 1 and *start, *end (inclusive) when the file has a
 * usable loop, else 0. A second reader over the same image answers, so the
 * caller's reader keeps its mode and position. */
EMSCRIPTEN_KEEPALIVE int at3dec_js_playback_loop(const unsigned char *image, size_t size, int trim,
                                                 uint64_t *start, uint64_t *end) {
    At3decFile *f = NULL;
    if (at3dec_file_open_memory(image, size, NULL, &f) != AT3DEC_OK) return 0;
    At3decRender render;
    at3dec_default_render(&render);
    render.trim = trim;
    render.loop_mode = AT3DEC_LOOP_FOREVER;
    const int found = at3dec_file_set_render(f, &render) == AT3DEC_OK && at3dec_file_render_loop(f, start, end);
    at3dec_file_close(f);
    return found;
}

/* at3dec_file_write_wav() with its output going to Module.onWaveBytes. */
EMSCRIPTEN_KEEPALIVE int at3dec_js_write_wav(At3decFile *f, int as_float, int keep_loops) {
    At3decWavOptions options;
    at3dec_default_wav_options(&options);
    options.sample_format = as_float ? AT3DEC_WAV_FLOAT : AT3DEC_WAV_S16;
    options.write_loops = keep_loops;
    return at3dec_file_write_wav(f, &options, write_to_javascript, NULL);
}

/* The format tag the file's container states (AT3DEC_FORMAT_*), 0 when the
 * container cannot be read: lets an error say which format was refused. */
EMSCRIPTEN_KEEPALIVE int at3dec_js_format_tag(const unsigned char *image, size_t size) {
    At3decStreamInfo info;
    return at3dec_parse_wave(image, size, &info) == AT3DEC_OK ? info.format_tag : 0;
}
