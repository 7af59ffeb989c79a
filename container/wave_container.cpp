#include "container/wave_container.h"

#include <cstring>

namespace at3dec {

namespace {

uint32_t le32_at(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

uint16_t le16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool id_is(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

}  // namespace

WaveParseStatus parse_wave(const uint8_t* image, std::size_t size, WaveInfo& info) {
    if (size < 12 || !id_is(image, "RIFF") || !id_is(image + 8, "WAVE")) return WaveParseStatus::not_riff;
    if (size < 20) return WaveParseStatus::missing_chunks;

    const uint8_t* fmt_body = nullptr;
    uint32_t fmt_size = 0;
    const uint8_t* data_bytes = nullptr;
    uint32_t data_size = 0;

    std::size_t offset = 12;  // a chunk header always lies wholly inside the image here
    for (;;) {
        const std::size_t remainder = size - offset - 8;
        const uint32_t declared = le32_at(image + offset + 4);
        const uint32_t usable = declared > remainder ? static_cast<uint32_t>(remainder) : declared;
        if (id_is(image + offset, "fmt ")) {
            fmt_body = image + offset + 8;
            fmt_size = usable;
        } else if (id_is(image + offset, "data")) {
            data_bytes = image + offset + 8;
            data_size = usable;
            break;
        }
        const std::size_t next = offset + 8 + usable + (usable & 1u);
        if (next > size || size - next < 8) break;
        offset = next;
    }

    if (fmt_body == nullptr || fmt_size < 16 || data_bytes == nullptr) return WaveParseStatus::missing_chunks;
    info.format_tag = le16_at(fmt_body);
    info.channels = le16_at(fmt_body + 2);
    info.sample_rate = le32_at(fmt_body + 4);
    info.block_align = le16_at(fmt_body + 12);
    info.fmt_body = fmt_body;
    info.fmt_size = fmt_size;
    info.data_bytes = data_bytes;
    info.data_size = data_size;
    return WaveParseStatus::ok;
}

bool has_registered_subformat(const uint8_t* fmt_body, uint32_t fmt_size) {
    // The extension: its size field at 16, the GUID at 24..39. Only Data1 (24..27) varies.
    static const uint8_t registered_tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    if (fmt_body == nullptr || fmt_size < 40 || le16_at(fmt_body + 16) < 22) return false;
    return std::memcmp(fmt_body + 28, registered_tail, sizeof registered_tail) == 0;
}

void write_wave_header(uint8_t* out, unsigned channels, uint32_t sample_rate, uint64_t sample_bytes) {
    const uint32_t data_bytes = static_cast<uint32_t>(sample_bytes);
    auto put_id = [&](const char* id) {
        std::memcpy(out, id, 4);
        out += 4;
    };
    auto put_le16 = [&](uint32_t v) {
        *out++ = static_cast<uint8_t>(v);
        *out++ = static_cast<uint8_t>(v >> 8);
    };
    auto put_le32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) *out++ = static_cast<uint8_t>(v >> (8 * k));
    };
    put_id("RIFF");
    put_le32(data_bytes + 36u);
    put_id("WAVE");
    put_id("fmt ");
    put_le32(16);
    put_le16(1);
    put_le16(channels);
    put_le32(sample_rate);
    put_le32(sample_rate * channels * 2u);
    put_le16(channels * 2u);
    put_le16(16);
    put_id("data");
    put_le32(data_bytes);
}

}  // namespace at3dec
