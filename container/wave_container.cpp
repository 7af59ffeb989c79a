/*
 * Walks the RIFF chunks of a WAVE file through a ByteSource read callback and records where the
 * fmt, data, fact and smpl bodies lie, each cut to the file's end. parse_wave runs that walk over
 * an in-memory image, then takes the format fields and a pointer to the data body. Small readers
 * pull fields out of fact and sampler chunks and test the fmt extension, and write_wave_header
 * builds the output header. All fields are read and written byte by byte in little-endian order,
 * so the host's byte order and alignment do not matter.
 */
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

WaveParseStatus walk_wave(const ByteSource& source, WaveLayout& layout) {
    const uint64_t size = source.file_size;
    uint8_t header[12];
    if (size < 12) return WaveParseStatus::not_riff;
    if (!source.read(source.context, 0, header, 12)) return WaveParseStatus::read_failed;
    if (!id_is(header, "RIFF") || !id_is(header + 8, "WAVE")) return WaveParseStatus::not_riff;
    if (size < 20) return WaveParseStatus::missing_chunks;

    WaveLayout found;
    bool after_data = false;
    uint64_t offset = 12;  // a chunk header always lies wholly inside the file here
    for (;;) {
        if (!source.read(source.context, offset, header, 8)) return WaveParseStatus::read_failed;
        // This cannot wrap, because the loop only goes on while at least 8 bytes remain from
        // offset. Example: in a 100-byte file, a chunk header at 92 that declares 50 bytes has
        // remainder 0, so usable is 0.
        const uint64_t remainder = size - offset - 8;
        const uint32_t declared = le32_at(header + 4);
        const uint32_t usable = declared > remainder ? static_cast<uint32_t>(remainder) : declared;
        const ChunkSpan span{true, offset + 8, usable, declared};
        // Once a whole data chunk has been seen, later fmt and data chunks are ignored, while the
        // first fact and smpl chunks are still taken.
        if (!after_data && id_is(header, "fmt ")) {
            found.fmt = span;
        } else if (!after_data && id_is(header, "data")) {
            found.data = span;
            // What follows a data chunk cut by the file's end is not a chunk.
            if (usable < declared) break;
            after_data = true;
        } else if (id_is(header, "fact") && !found.fact.found) {
            found.fact = span;
        } else if (id_is(header, "smpl") && !found.smpl.found) {
            found.smpl = span;
        }
        // The pad byte is added after an odd usable size: a 9-byte body at offset 12 gives next =
        // 12 + 8 + 9 + 1 = 30.
        const uint64_t next = offset + 8 + usable + (usable & 1u);
        // next > size is tested first so that size - next cannot wrap. Stopping when fewer than 8
        // bytes remain keeps the invariant that a whole chunk header lies inside the file.
        if (next > size || size - next < 8) break;
        offset = next;
    }
    // The layout is written even when chunks are missing. The early returns above leave it
    // untouched.
    layout = found;
    // Sixteen bytes cover every field that read_format_fields reads, the last being block_align at
    // bytes 12..13.
    if (!found.fmt.found || found.fmt.size < 16 || !found.data.found) return WaveParseStatus::missing_chunks;
    return WaveParseStatus::ok;
}

void read_format_fields(const uint8_t* fmt_body, uint32_t fmt_size, WaveInfo& info) {
    info.format_tag = le16_at(fmt_body);
    info.channels = le16_at(fmt_body + 2);
    info.sample_rate = le32_at(fmt_body + 4);
    info.block_align = le16_at(fmt_body + 12);
    info.fmt_body = fmt_body;
    info.fmt_size = fmt_size;
}

namespace {

bool read_from_image(void* context, uint64_t offset, uint8_t* out, std::size_t size) {
    std::memcpy(out, static_cast<const uint8_t*>(context) + offset, size);
    return true;
}

}  // namespace

WaveParseStatus parse_wave(const uint8_t* image, std::size_t size, WaveInfo& info) {
    ByteSource source;
    source.read = read_from_image;
    source.context = const_cast<uint8_t*>(image);
    source.file_size = size;
    WaveLayout layout;
    const WaveParseStatus status = walk_wave(source, layout);
    if (status != WaveParseStatus::ok) return status;
    read_format_fields(image + layout.fmt.offset, layout.fmt.size, info);
    info.data_bytes = image + layout.data.offset;
    info.data_size = layout.data.size;
    return WaveParseStatus::ok;
}

long long sampler_loop_count(const uint8_t* header, uint32_t size) {
    if (size < SAMPLER_HEADER_SIZE) return -1;
    const uint32_t count = le32_at(header + 28);
    if (count > MAX_WAVE_LOOPS) return -1;
    // The sum is computed in 64 bits so that it cannot overflow. For example, a body of 60 bytes
    // holds the 36-byte header plus exactly one 24-byte loop.
    if (uint64_t{SAMPLER_HEADER_SIZE} + uint64_t{count} * SAMPLER_LOOP_SIZE > size) return -1;
    return count;
}

WaveLoop read_sampler_loop(const uint8_t* record) { return WaveLoop{le32_at(record + 8), le32_at(record + 12)}; }

uint32_t read_fact_length(const uint8_t* body) { return le32_at(body); }

uint32_t read_fact_start_offset(const uint8_t* body) { return le32_at(body + 4); }

bool has_registered_subformat(const uint8_t* fmt_body, uint32_t fmt_size) {
    // The extension: its size field at 16, the GUID at 24..39. Only Data1 (24..27) varies.
    static const uint8_t registered_tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    // The 40 bytes reach the end of the GUID at byte 39, and an extension size of at least 22
    // covers bytes 18..39. The comparison starts at 28, which skips Data1.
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
    // The RIFF size counts "WAVE" (4), the fmt chunk (8 + 16) and the data header (8), which is 36
    // plus the sample bytes. One second of stereo at 44100 Hz is 176400 sample bytes, giving
    // 176436.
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
