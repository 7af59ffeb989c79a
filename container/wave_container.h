// RIFF WAVE in and out: a tolerant chunk walk over the input image, and the
// 16-bit PCM output file with its canonical 44-byte header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace at3dec {

struct WaveInfo {
    uint16_t format_tag = 0;
    uint16_t channels = 0;
    uint32_t sample_rate = 0;
    uint16_t block_align = 0;
    const uint8_t* fmt_body = nullptr;  // into the input image
    uint32_t fmt_size = 0;              // usable size of the fmt body
    const uint8_t* data_bytes = nullptr;
    uint32_t data_size = 0;  // usable size of the data body
};

enum class WaveParseStatus { ok, not_riff, missing_chunks };

// Never reads outside image[0..size). A chunk that claims more bytes than remain
// is cut to the rest of the image; the first data chunk ends the walk; a later
// fmt chunk replaces an earlier one.
WaveParseStatus parse_wave(const uint8_t* image, std::size_t size, WaveInfo& info);

// True when an extensible (0xFFFE) fmt body carries its extension with a
// sub-format GUID of the registered base form xxxxxxxx-0000-0010-8000-00aa00389b71
// (PCM, IEEE float and the other registered formats): such a file is not ATRAC3+.
// Without the extension, with a short one or with any other GUID it is false.
bool has_registered_subformat(const uint8_t* fmt_body, uint32_t fmt_size);

constexpr std::size_t WAVE_HEADER_SIZE = 44;

// The largest sample byte count a 16-bit PCM header can state: its RIFF size
// field (sample bytes + 36) must fit 32 bits.
constexpr uint64_t MAX_WAVE_SAMPLE_BYTES = 0xFFFFFFFFull - 36;

// The 44-byte header of a 16-bit PCM file, written into out[0..44); size fields
// wrap as unsigned 32-bit numbers.
void write_wave_header(uint8_t* out, unsigned channels, uint32_t sample_rate, uint64_t sample_bytes);

}  // namespace at3dec
