// The public C functions: argument checks, the mapping of internal results to
// error codes, and no exception ever crossing into the host.
#include "at3dec/at3dec.h"

#include <cstdlib>
#include <new>

#include "api/codec.h"
#include "api/host_settings.h"
#include "api/whole_file.h"

using namespace at3dec;

// Wraps the opaque codec handle with what each call needs: the codec table to dispatch through,
// the channel count to check output arrays against, the block size every decode passes, and the
// host settings whose kernels and log the handle was opened with.
struct At3decDecoder {
    const Codec* codec;
    void* handle;
    int channels;
    int block_align;
    HostSettings host;
};

namespace {

// The two-step form expands a macro argument before `#` turns it into text, so a version macro
// becomes its value rather than its own name.
#define AT3DEC_STRINGIFY_(x) #x
#define AT3DEC_STRINGIFY(x) AT3DEC_STRINGIFY_(x)

}  // namespace

extern "C" {

const char* at3dec_version(void) {
    // Adjacent string literals join at compile time into one static "major.minor.patch" string, so
    // nothing is allocated.
    return AT3DEC_STRINGIFY(AT3DEC_VERSION_MAJOR) "." AT3DEC_STRINGIFY(AT3DEC_VERSION_MINOR) "." AT3DEC_STRINGIFY(
        AT3DEC_VERSION_PATCH);
}

uint32_t at3dec_version_number(void) {
    // Major goes from bit 16 up, minor into bits 8 to 15 and patch into the low byte; for example
    // 1.2.3 gives 0x010203.
    return (uint32_t{AT3DEC_VERSION_MAJOR} << 16) | (uint32_t{AT3DEC_VERSION_MINOR} << 8) | AT3DEC_VERSION_PATCH;
}

void at3dec_default_settings(At3decSettings* settings) {
    if (settings == nullptr) return;
    *settings = At3decSettings{};
}

int at3dec_simd_level(const At3decSettings* settings) {
    SimdLevel level;
    // Settings that `simd_level_for` rejects become an argument error; otherwise the internal
    // level is turned into the public value.
    if (!simd_level_for(settings, level)) return AT3DEC_ERR_INVALID_ARGUMENT;
    return public_simd_level(level);
}

const char* at3dec_strerror(int code) {
    // Every code gets a static string, and unlisted codes fall to "unknown error", so callers can
    // print the result without checking for null.
    switch (code) {
        case AT3DEC_OK: return "no error";
        case AT3DEC_ERR_NOT_RIFF_WAVE: return "not a RIFF WAVE file";
        case AT3DEC_ERR_MISSING_CHUNKS: return "missing fmt or data";
        case AT3DEC_ERR_UNSUPPORTED_LAYOUT: return "unsupported layout";
        case AT3DEC_ERR_MISSING_SETTINGS: return "missing ATRAC3 settings";
        case AT3DEC_ERR_UNKNOWN_FORMAT: return "not ATRAC3 or ATRAC3+";
        case AT3DEC_ERR_DECODER_REFUSED: return "couldn't start the decoder";
        case AT3DEC_ERR_NOTHING_DECODED: return "nothing decoded";
        case AT3DEC_ERR_OUT_OF_MEMORY: return "out of memory";
        case AT3DEC_ERR_INVALID_ARGUMENT: return "invalid argument";
        case AT3DEC_ERR_BAD_BLOCK: return "a coded block failed to decode";
        case AT3DEC_ERR_OUTPUT_TOO_LARGE: return "output too large for a WAVE file";
        case AT3DEC_ERR_WRITE_FAILED: return "couldn't write the output";
        case AT3DEC_ERR_READ_FAILED: return "couldn't read the input";
        default: return "unknown error";
    }
}

int at3dec_parse_wave(const unsigned char* image, size_t size, At3decStreamInfo* info) {
    // A null image is accepted only with size 0, so an empty input reaches the parser and gets its
    // own error code.
    if (info == nullptr || (image == nullptr && size > 0)) return AT3DEC_ERR_INVALID_ARGUMENT;
    return parse_stream(image, size, *info);  // writes *info only on success
}

int at3dec_supports(int format_tag) {
    const Codec* codec = builtin_codec(format_tag);
    // A tag needs both a built-in codec and tables that are usable in this build.
    return codec != nullptr && codec->available() ? 1 : 0;
}

int at3dec_open_with_settings(const At3decStreamInfo* info, const At3decSettings* settings, At3decDecoder** out) {
    // Cleared before any check, so a caller sees null after every failure.
    if (out != nullptr) *out = nullptr;
    if (info == nullptr || out == nullptr) return AT3DEC_ERR_INVALID_ARGUMENT;
    // The field checks come before the settings check, so a bad stream reports its own code, such
    // as missing settings.
    const int checked = check_stream_fields(*info);
    if (checked != AT3DEC_OK) return checked;

    if (!settings_known(settings)) return AT3DEC_ERR_INVALID_ARGUMENT;

    // Nothrow allocation turns memory exhaustion into an error code; nothing may throw across the
    // C boundary.
    auto* decoder = new (std::nothrow) At3decDecoder{builtin_codec(info->format_tag), nullptr, info->channels,
                                                     info->block_align, {}};
    if (decoder == nullptr) return AT3DEC_ERR_OUT_OF_MEMORY;
    // Configured before the codec opens, because the handle is created with these kernels and this
    // log.
    decoder->host.configure(settings);
    decoder->handle = open_decoder(*decoder->codec, *info, *decoder->host.kernels, decoder->host.log);
    // On refusal the wrapper is freed here, since the caller never receives it.
    if (decoder->handle == nullptr) {
        delete decoder;
        return AT3DEC_ERR_DECODER_REFUSED;
    }
    *out = decoder;
    return AT3DEC_OK;
}

int at3dec_open(const At3decStreamInfo* info, At3decDecoder** out) {
    return at3dec_open_with_settings(info, nullptr, out);
}

int at3dec_samples_per_block(const At3decDecoder* d) { return d == nullptr ? 0 : d->codec->samples_per_block; }

int at3dec_block_size(const At3decDecoder* d) { return d == nullptr ? 0 : d->block_align; }

int at3dec_decode_block(At3decDecoder* d, const unsigned char* block, size_t size, float* const* channels,
                        int* samples) {
    if (samples != nullptr) *samples = 0;
    if (d == nullptr || channels == nullptr || samples == nullptr) return AT3DEC_ERR_INVALID_ARGUMENT;
    // Only the first `channels` pointers are checked; each array must hold `samples_per_block`
    // floats.
    for (int c = 0; c < d->channels; ++c)
        if (channels[c] == nullptr) return AT3DEC_ERR_INVALID_ARGUMENT;

    // A null or short block is passed on as null, meaning missing. For example, with `block_align`
    // 384 and size 200 the codec decodes a missing block. Bytes past `block_align` are ignored.
    const bool whole = block != nullptr && size >= static_cast<size_t>(d->block_align);
    bool decoded = false;
    *samples = d->codec->decode(d->handle, whole ? block : nullptr, d->block_align, channels, decoded);
    // A failed ATRAC3 block still reports its silent samples in `*samples` with this error, while
    // ATRAC3+ reports 0.
    return decoded ? AT3DEC_OK : AT3DEC_ERR_BAD_BLOCK;
}

int at3dec_reset(At3decDecoder* d) {
    if (d == nullptr) return AT3DEC_ERR_INVALID_ARGUMENT;
    // Clears the codec's decoding state but keeps the handle open for further blocks.
    d->codec->reset(d->handle);
    return AT3DEC_OK;
}

void at3dec_close(At3decDecoder* d) {
    if (d == nullptr) return;
    // The handle is closed through its own codec before the wrapper is freed.
    d->codec->close(d->handle);
    delete d;
}

int at3dec_count_frames_with_settings(const At3decStreamInfo* info, const At3decSettings* settings,
                                      uint64_t* frames) {
    if (info == nullptr || frames == nullptr) return AT3DEC_ERR_INVALID_ARGUMENT;
    const int checked = check_stream_fields(*info);
    if (checked != AT3DEC_OK) return checked;
    // Data may be null only when its size is 0, because the counting pass reads blocks from it.
    if ((info->data == nullptr && info->data_size > 0) || !settings_known(settings))
        return AT3DEC_ERR_INVALID_ARGUMENT;

    HostSettings host;
    host.configure(settings);
    // The decoder decides whether it accepts the stream, and parses the blocks when failed ones yield nothing.
    const Codec& codec = *builtin_codec(info->format_tag);
    void* decoder = open_decoder(codec, *info, *host.kernels, host.log);
    if (decoder == nullptr) return AT3DEC_ERR_DECODER_REFUSED;
    *frames = count_stream_frames(codec, decoder, *info);
    // The temporary decoder is closed here; it never leaves this call.
    codec.close(decoder);
    return AT3DEC_OK;
}

int at3dec_count_frames(const At3decStreamInfo* info, uint64_t* frames) {
    return at3dec_count_frames_with_settings(info, nullptr, frames);
}

int at3dec_decode_wave_with_settings(const unsigned char* image, size_t size, const At3decSettings* settings,
                                     unsigned char** pcm_wave, size_t* pcm_wave_size) {
    // Outputs are cleared first, so they stay null and 0 on every error.
    if (pcm_wave != nullptr) *pcm_wave = nullptr;
    if (pcm_wave_size != nullptr) *pcm_wave_size = 0;
    if (pcm_wave == nullptr || pcm_wave_size == nullptr || (image == nullptr && size > 0) ||
        !settings_known(settings))
        return AT3DEC_ERR_INVALID_ARGUMENT;
    // An allocation failure anywhere in the whole-file decode becomes an error code instead of
    // crossing into the host.
    try {
        HostSettings host;
        host.configure(settings);
        // The lookup function is passed in rather than called here, so the whole-file decode can
        // be driven with other codec tables.
        return decode_wave_with(image, size, builtin_codec, host, pcm_wave, pcm_wave_size);
    } catch (const std::bad_alloc&) {
        return AT3DEC_ERR_OUT_OF_MEMORY;
    }
}

int at3dec_decode_wave(const unsigned char* image, size_t size, unsigned char** pcm_wave, size_t* pcm_wave_size) {
    return at3dec_decode_wave_with_settings(image, size, nullptr, pcm_wave, pcm_wave_size);
}

int at3dec_decode_wave_stream_with_settings(const unsigned char* image, size_t size, const At3decSettings* settings,
                                            At3decWriteFn write, void* opaque) {
    if (write == nullptr || (image == nullptr && size > 0) || !settings_known(settings))
        return AT3DEC_ERR_INVALID_ARGUMENT;
    try {
        HostSettings host;
        host.configure(settings);
        return decode_wave_stream_with(image, size, builtin_codec, host, write, opaque);
    } catch (const std::bad_alloc&) {
        return AT3DEC_ERR_OUT_OF_MEMORY;  // only before the first write
    }
}

int at3dec_decode_wave_stream(const unsigned char* image, size_t size, At3decWriteFn write, void* opaque) {
    return at3dec_decode_wave_stream_with_settings(image, size, nullptr, write, opaque);
}

// Releases with `std::free`, which ignores null.
void at3dec_free(void* p) { std::free(p); }

}  // extern "C"
