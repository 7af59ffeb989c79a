// The public C functions: argument checks, the mapping of internal results to
// error codes, and no exception ever crossing into the host.
#include "at3dec/at3dec.h"

#include <cstdlib>
#include <new>

#include "api/whole_file.h"
#include "atrac3/atrac3.h"
#include "atrac3p/atrac3p.h"

using namespace at3dec;

static_assert(ATRAC3_OUTPUT_SAMPLES <= AT3DEC_MAX_SAMPLES_PER_BLOCK &&
                  ATRAC3P_OUTPUT_SAMPLES <= AT3DEC_MAX_SAMPLES_PER_BLOCK,
              "callers' channel arrays hold AT3DEC_MAX_SAMPLES_PER_BLOCK samples");

struct At3decDecoder {
    int format_tag;
    int channels;
    int block_align;
    Atrac3Decoder* atrac3;
    Atrac3pDecoder* atrac3p;
};

namespace {

#define AT3DEC_STRINGIFY_(x) #x
#define AT3DEC_STRINGIFY(x) AT3DEC_STRINGIFY_(x)

// Makes the codec's decoder for checked fields; null when it refuses them.
// block_align receives the block size the decoder takes.
bool create_codec(const At3decStreamInfo& info, int& block_align, Atrac3Decoder*& atrac3, Atrac3pDecoder*& atrac3p) {
    block_align = info.block_align;
    atrac3 = nullptr;
    atrac3p = nullptr;
    if (info.format_tag == AT3DEC_FORMAT_ATRAC3) {
        atrac3 = atrac3_create(info.channels, block_align, info.codec_data, static_cast<int>(info.codec_data_size));
        return atrac3 != nullptr;
    }
    atrac3p = atrac3p_create(static_cast<unsigned>(info.channels), block_align);
    return atrac3p != nullptr;
}

// The codec's settings array is read up to its 14th byte; a longer one is cut
// so its size always fits the codec's int.
At3decStreamInfo bounded(const At3decStreamInfo& info) {
    At3decStreamInfo copy = info;
    if (copy.codec_data_size > 0x10000) copy.codec_data_size = 0x10000;
    return copy;
}

}  // namespace

extern "C" {

const char* at3dec_version(void) {
    return AT3DEC_STRINGIFY(AT3DEC_VERSION_MAJOR) "." AT3DEC_STRINGIFY(AT3DEC_VERSION_MINOR) "." AT3DEC_STRINGIFY(
        AT3DEC_VERSION_PATCH);
}

const char* at3dec_strerror(int code) {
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
        default: return "unknown error";
    }
}

int at3dec_parse_wave(const unsigned char* image, size_t size, At3decStreamInfo* info) {
    if (info == nullptr || (image == nullptr && size > 0)) return AT3DEC_ERR_INVALID_ARGUMENT;
    return parse_stream(image, size, *info);  // writes *info only on success
}

int at3dec_supports(int format_tag) {
    if (format_tag == AT3DEC_FORMAT_ATRAC3) return 1;
    if (format_tag != AT3DEC_FORMAT_ATRAC3P) return 0;
    // The decoder itself knows whether its tables may be used.
    int block_align = 1;
    Atrac3pDecoder* probe = atrac3p_create(1, block_align);
    if (probe == nullptr) return 0;
    atrac3p_destroy(probe);
    return 1;
}

int at3dec_open(const At3decStreamInfo* info, At3decDecoder** out) {
    if (out != nullptr) *out = nullptr;
    if (info == nullptr || out == nullptr) return AT3DEC_ERR_INVALID_ARGUMENT;
    const At3decStreamInfo fields = bounded(*info);
    const int checked = check_stream_fields(fields);
    if (checked != AT3DEC_OK) return checked;

    auto* decoder = new (std::nothrow) At3decDecoder{fields.format_tag, fields.channels, 0, nullptr, nullptr};
    if (decoder == nullptr) return AT3DEC_ERR_OUT_OF_MEMORY;
    if (!create_codec(fields, decoder->block_align, decoder->atrac3, decoder->atrac3p)) {
        delete decoder;
        return AT3DEC_ERR_DECODER_REFUSED;
    }
    *out = decoder;
    return AT3DEC_OK;
}

int at3dec_samples_per_block(const At3decDecoder* d) {
    if (d == nullptr) return 0;
    return d->format_tag == AT3DEC_FORMAT_ATRAC3 ? ATRAC3_OUTPUT_SAMPLES : ATRAC3P_OUTPUT_SAMPLES;
}

int at3dec_block_size(const At3decDecoder* d) { return d == nullptr ? 0 : d->block_align; }

int at3dec_decode_block(At3decDecoder* d, const unsigned char* block, size_t size, float* const* channels,
                        int* samples) {
    if (samples != nullptr) *samples = 0;
    if (d == nullptr || channels == nullptr || samples == nullptr) return AT3DEC_ERR_INVALID_ARGUMENT;
    for (int c = 0; c < d->channels; ++c)
        if (channels[c] == nullptr) return AT3DEC_ERR_INVALID_ARGUMENT;

    const bool whole = block != nullptr && size >= static_cast<size_t>(d->block_align);
    int count = 0;
    int result = 0;
    if (d->atrac3 != nullptr) {
        // A short block still stands for 1024 samples: the decoder gives silence for it.
        result = atrac3_decode_block(d->atrac3, channels, count, whole ? block : nullptr,
                                     whole ? d->block_align : 0);
    } else if (whole) {
        result = atrac3p_decode_block(d->atrac3p, channels, count, block, d->block_align);
    } else {
        result = -1;
    }
    *samples = count;
    return result < 0 ? AT3DEC_ERR_BAD_BLOCK : AT3DEC_OK;
}

void at3dec_close(At3decDecoder* d) {
    if (d == nullptr) return;
    atrac3_destroy(d->atrac3);
    atrac3p_destroy(d->atrac3p);
    delete d;
}

int at3dec_count_frames(const At3decStreamInfo* info, uint64_t* frames) {
    if (info == nullptr || frames == nullptr) return AT3DEC_ERR_INVALID_ARGUMENT;
    const At3decStreamInfo fields = bounded(*info);
    const int checked = check_stream_fields(fields);
    if (checked != AT3DEC_OK) return checked;
    if (fields.data == nullptr && fields.data_size > 0) return AT3DEC_ERR_INVALID_ARGUMENT;

    int block_align = fields.block_align;
    BlockDecoder decoder = create_block_decoder(builtin_decoders(), fields, block_align);
    const DecoderRelease release{decoder};
    if (decoder.handle == nullptr) return AT3DEC_ERR_DECODER_REFUSED;
    uint64_t total = 0;
    const int counted = count_stream_frames(decoder, fields, block_align, total);
    if (counted == AT3DEC_OK) *frames = total;
    return counted;
}

int at3dec_decode_wave(const unsigned char* image, size_t size, unsigned char** pcm_wave, size_t* pcm_wave_size) {
    if (pcm_wave != nullptr) *pcm_wave = nullptr;
    if (pcm_wave_size != nullptr) *pcm_wave_size = 0;
    if (pcm_wave == nullptr || pcm_wave_size == nullptr || (image == nullptr && size > 0))
        return AT3DEC_ERR_INVALID_ARGUMENT;
    try {
        return decode_wave_with(image, size, builtin_decoders(), pcm_wave, pcm_wave_size);
    } catch (const std::bad_alloc&) {
        return AT3DEC_ERR_OUT_OF_MEMORY;
    }
}

int at3dec_decode_wave_stream(const unsigned char* image, size_t size, At3decWriteFn write, void* opaque) {
    if (write == nullptr || (image == nullptr && size > 0)) return AT3DEC_ERR_INVALID_ARGUMENT;
    try {
        return decode_wave_stream_with(image, size, builtin_decoders(), write, opaque);
    } catch (const std::bad_alloc&) {
        return AT3DEC_ERR_OUT_OF_MEMORY;  // only before the first write
    }
}

void at3dec_free(void* p) { std::free(p); }

}  // extern "C"
