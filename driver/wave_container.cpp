/*
 * Reads a RIFF WAVE image in memory and writes one out. parse_wave walks the chunk list from byte
 * 12, clamping each declared size to the bytes present, and stops at the first data chunk. The
 * WaveInfo it fills points into the caller's image, so the image must outlive it.
 * build_wave_header and write_wave_output emit a 44-byte header for 16-bit PCM followed by the
 * samples.
 */
#include "driver/wave_container.h"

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
        // Cannot wrap: the walk starts with size at least 20 and moves on only when 8 bytes remain
        // past next.
        const std::size_t remainder = size - offset - 8;
        const uint32_t declared = le32_at(image + offset + 4);
        // A size declared past the end is cut to the bytes present, so a truncated file still
        // gives its data.
        const uint32_t usable = declared > remainder ? static_cast<uint32_t>(remainder) : declared;
        if (id_is(image + offset, "fmt ")) {
            fmt_body = image + offset + 8;
            fmt_size = usable;
        } else if (id_is(image + offset, "data")) {
            data_bytes = image + offset + 8;
            data_size = usable;
            break;
        }
        // Chunks are padded to even length. A 5-byte chunk at offset 12 puts the next header at 12
        // + 8 + 5 + 1 = 26.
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

int16_t float_to_pcm16(float x) {
    if (x >= 1.0f) return 32767;
    // Both ends map to 32767 or -32767, so -32768 never occurs. The cast truncates toward zero, so
    // 0.5 gives 16383.
    if (x <= -1.0f) return -32767;
    if (x != x) return 0;  // NaN
    return static_cast<int16_t>(x * 32767.0f);
}

void append_le32(std::vector<uint8_t>& out, uint32_t value) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(value >> (8 * k)));
}

std::vector<uint8_t> build_wave_header(unsigned channels, uint32_t sample_rate, std::size_t sample_bytes) {
    const uint32_t data_bytes = static_cast<uint32_t>(sample_bytes);
    std::vector<uint8_t> header;
    header.reserve(44);
    auto append_id = [&](const char* id) { header.insert(header.end(), id, id + 4); };
    auto append_le16 = [&](uint32_t v) {
        header.push_back(static_cast<uint8_t>(v));
        header.push_back(static_cast<uint8_t>(v >> 8));
    };
    append_id("RIFF");
    // The RIFF size counts everything after its own 8-byte header: 36 more header bytes plus the
    // samples.
    append_le32(header, data_bytes + 36u);
    append_id("WAVE");
    append_id("fmt ");
    append_le32(header, 16);
    append_le16(1);
    append_le16(channels);
    append_le32(header, sample_rate);
    append_le32(header, sample_rate * channels * 2u);
    append_le16(channels * 2u);
    append_le16(16);
    append_id("data");
    append_le32(header, data_bytes);
    return header;
}

bool write_wave_output(std::FILE* out, unsigned channels, uint32_t sample_rate,
                       const std::vector<uint8_t>& samples) {
    const std::vector<uint8_t> header = build_wave_header(channels, sample_rate, samples.size());
    bool ok = std::fwrite(header.data(), 1, header.size(), out) == header.size();
    if (ok && !samples.empty()) ok = std::fwrite(samples.data(), 1, samples.size(), out) == samples.size();
    // Flushing surfaces stdio write errors, such as a closed pipe, that the buffered fwrite calls
    // may not have reported.
    if (std::fflush(out) != 0) ok = false;
    return ok && std::ferror(out) == 0;
}

}  // namespace at3dec
