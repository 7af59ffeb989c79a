/*
 * Builds little-endian RIFF WAVE images in memory. RiffBuilder appends chunks to image_ after a
 * 12-byte header, and finish() patches the size field only in the copy it returns, so a builder
 * can be finished more than once. The make_* helpers produce chunk bodies and whole ATRAC3 or
 * ATRAC3+ images on top of it. insert_before_data splices whole chunks from make_chunk in front of
 * an existing image's data chunk and recomputes the RIFF size.
 */
#include "tools/common/riff_builder.h"

#include <cstddef>
#include <cstring>
#include <stdexcept>

namespace at3dec {

// Low byte first: 0x1234 appends 0x34, then 0x12.
void append_le16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Least significant byte first: 0x03020100 appends 00 01 02 03.
void append_le32_bytes(std::vector<uint8_t>& out, uint32_t value) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(value >> (8 * k)));
}

namespace {
void append_id(std::vector<uint8_t>& out, const std::string& id) {
    // Every chunk header stays 8 bytes long, which insert_before_data relies on when it steps from
    // chunk to chunk.
    if (id.size() != 4) throw std::invalid_argument("RIFF identifiers have 4 bytes");
    out.insert(out.end(), id.begin(), id.end());
}
}  // namespace

RiffBuilder::RiffBuilder() {
    append_id(image_, "RIFF");
    // Placeholder; finish() overwrites it in its copy.
    append_le32_bytes(image_, 0);
    append_id(image_, "WAVE");
}

RiffBuilder& RiffBuilder::chunk(const std::string& id, const std::vector<uint8_t>& body) {
    // The pad byte keeps the next chunk at an even offset but is not counted in the declared size:
    // a 5-byte body declares 5 and takes 6 bytes.
    return chunk_raw(id, static_cast<uint32_t>(body.size()), body, body.size() % 2 == 1);
}

RiffBuilder& RiffBuilder::chunk_raw(const std::string& id, uint32_t declared_size,
                                    const std::vector<uint8_t>& body, bool pad_byte) {
    // The declared size and the body are written independently, so a size that disagrees with the
    // body goes out as given; pad_byte adds a zero whatever the body's parity.
    append_id(image_, id);
    append_le32_bytes(image_, declared_size);
    image_.insert(image_.end(), body.begin(), body.end());
    if (pad_byte) image_.push_back(0);
    return *this;
}

RiffBuilder& RiffBuilder::bytes(const std::vector<uint8_t>& raw) {
    // Nothing is added around raw, so it can form truncated or misaligned chunks.
    image_.insert(image_.end(), raw.begin(), raw.end());
    return *this;
}

RiffBuilder& RiffBuilder::riff_size(uint32_t value) {
    riff_size_fixed_ = true;
    riff_size_ = value;
    return *this;
}

std::vector<uint8_t> RiffBuilder::finish() const {
    std::vector<uint8_t> out = image_;
    // The true size counts everything after 'RIFF' and the size field: a 44-byte image gives 36.
    const uint32_t size = riff_size_fixed_ ? riff_size_ : static_cast<uint32_t>(out.size() - 8);
    // Little-endian into bytes 4..7 of the copy.
    for (int k = 0; k < 4; ++k) out[4 + k] = static_cast<uint8_t>(size >> (8 * k));
    return out;
}

std::vector<uint8_t> make_fmt_body(uint16_t format_tag, uint16_t channels, uint32_t sample_rate,
                                   uint32_t byte_rate, uint16_t block_align, uint16_t bits_per_sample,
                                   const std::vector<uint8_t>& extra) {
    // 16 bytes in the plain fmt order, then extra.
    std::vector<uint8_t> body;
    append_le16(body, format_tag);
    append_le16(body, channels);
    append_le32_bytes(body, sample_rate);
    append_le32_bytes(body, byte_rate);
    append_le16(body, block_align);
    append_le16(body, bits_per_sample);
    body.insert(body.end(), extra.begin(), extra.end());
    return body;
}

// 16 bytes: the size field 14, then codec bytes where joint_stereo fills bytes 6..7 and 8..9 and
// frame_factor fills bytes 10..11.
std::vector<uint8_t> make_atrac3_fmt_extra(bool joint_stereo, uint16_t frame_factor) {
    std::vector<uint8_t> extra;
    append_le16(extra, 14);      // extra-size field
    append_le16(extra, 1);       // bytes 0..1: informative only
    append_le32_bytes(extra, 0);  // bytes 2..5: not read
    append_le16(extra, joint_stereo ? 1 : 0);
    append_le16(extra, joint_stereo ? 1 : 0);  // bytes 8..9: informative only
    append_le16(extra, frame_factor);
    append_le16(extra, 0);  // bytes 12..13: informative only
    return extra;
}

std::vector<uint8_t> make_atrac3_wave(uint16_t channels, uint32_t sample_rate, uint16_t block_align,
                                      bool joint_stereo, uint16_t frame_factor,
                                      const std::vector<uint8_t>& data) {
    // Assumes 1024 samples per block: block_align 384 at 44100 Hz gives 384 * 44100 / 1024 = 16537
    // (truncated). The product is formed in 64 bits so it cannot wrap before the division.
    const uint32_t byte_rate = static_cast<uint32_t>(uint64_t{block_align} * sample_rate / 1024);
    // Tag 0x270 with 0 bits per sample; the fmt body is 16 + 16 = 32 bytes.
    return RiffBuilder()
        .chunk("fmt ", make_fmt_body(0x270, channels, sample_rate, byte_rate, block_align, 0,
                                     make_atrac3_fmt_extra(joint_stereo, frame_factor)))
        .chunk("data", data)
        .finish();
}

std::vector<uint8_t> make_format_extension(uint16_t first_field, uint32_t channel_mask, uint32_t data1,
                                           const std::vector<uint8_t>& tail) {
    // 10 bytes before tail: first_field, channel_mask, data1.
    std::vector<uint8_t> extension;
    append_le16(extension, first_field);
    append_le32_bytes(extension, channel_mask);
    append_le32_bytes(extension, data1);
    extension.insert(extension.end(), tail.begin(), tail.end());
    return extension;
}

std::vector<uint8_t> make_atrac3p_wave(uint16_t channels, uint32_t sample_rate, uint16_t block_align,
                                       const std::vector<uint8_t>& data) {
    std::vector<uint8_t> extra;
    append_le16(extra, 22);  // extra-size field
    // Samples per block (unused by the decoder), channel mask, and a sub-format
    // GUID of bytes 0 .. 15 (not of the registered form, so not checked further).
    const std::vector<uint8_t> extension =
        make_format_extension(0, channels == 1 ? 4 : 3, 0x03020100u, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    extra.insert(extra.end(), extension.begin(), extension.end());
    // Assumes 2048 samples per block, so the byte rate equals the rate times block_align / 2048:
    // block_align 2048 at 44100 Hz gives 44100. The extra is 2 + 22 = 24 bytes, so the fmt body is
    // 40.
    const uint32_t byte_rate = static_cast<uint32_t>(uint64_t{block_align} * sample_rate / 2048);
    return RiffBuilder()
        .chunk("fmt ", make_fmt_body(0xFFFE, channels, sample_rate, byte_rate, block_align, 0, extra))
        .chunk("data", data)
        .finish();
}

std::vector<uint8_t> make_fact_body(uint32_t stated_frames, uint32_t start_offset) {
    // 8 bytes: the stated length, then the start offset.
    std::vector<uint8_t> body;
    append_le32_bytes(body, stated_frames);
    append_le32_bytes(body, start_offset);
    return body;
}

std::vector<uint8_t> make_smpl_body(uint32_t sample_rate, const std::vector<SampleLoop>& loops) {
    std::vector<uint8_t> body;
    append_le32_bytes(body, 0);  // manufacturer
    append_le32_bytes(body, 0);  // product
    // Sample period in nanoseconds, rounded to nearest: 44100 Hz gives (1000000000 + 22050) /
    // 44100 = 22676, where plain division would give 22675. A rate of 0 writes 0 instead of
    // dividing by zero.
    const uint64_t period_ns = sample_rate > 0 ? (1000000000ull + sample_rate / 2) / sample_rate : 0;
    append_le32_bytes(body, static_cast<uint32_t>(period_ns));
    append_le32_bytes(body, 60);  // unity note
    append_le32_bytes(body, 0);   // pitch fraction
    append_le32_bytes(body, 0);   // SMPTE format
    append_le32_bytes(body, 0);   // SMPTE offset
    // The header is 36 bytes, and each loop adds 24, so the body is 36 + 24 * loops.size().
    append_le32_bytes(body, static_cast<uint32_t>(loops.size()));
    append_le32_bytes(body, 0);  // sampler data after the loops
    for (std::size_t i = 0; i < loops.size(); ++i) {
        // Cue identifiers are the loop indices 0, 1, 2, and so on.
        append_le32_bytes(body, static_cast<uint32_t>(i));  // cue identifier
        append_le32_bytes(body, 0);                        // forward
        append_le32_bytes(body, loops[i].start);
        append_le32_bytes(body, loops[i].end);
        append_le32_bytes(body, 0);  // fraction
        append_le32_bytes(body, 0);  // played forever
    }
    return body;
}

// Same layout as RiffBuilder::chunk, as a standalone byte run ready to splice.
std::vector<uint8_t> make_chunk(const std::string& id, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out;
    append_id(out, id);
    append_le32_bytes(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2 == 1) out.push_back(0);
    return out;
}

std::vector<uint8_t> insert_before_data(const std::vector<uint8_t>& image, const std::vector<uint8_t>& chunks) {
    // Starts after the 12-byte RIFF header and steps by 8 + declared size, plus 1 for an odd size
    // to skip its pad byte.
    std::size_t pos = 12;
    while (pos + 8 <= image.size() && std::memcmp(&image[pos], "data", 4) != 0) {
        // The top byte is widened to uint32_t so the shift by 24 does not reach the sign bit of an
        // int.
        const uint32_t size = static_cast<uint32_t>(image[pos + 4] | (image[pos + 5] << 8) | (image[pos + 6] << 16) |
                                                    (uint32_t{image[pos + 7]} << 24));
        // A declared size that runs past the end stops the walk, and the check below then throws.
        pos += 8 + std::size_t{size} + (size & 1);
    }
    // Also thrown for images shorter than the RIFF header.
    if (image.size() < 12 || pos + 8 > image.size()) throw std::invalid_argument("WAVE image without a data chunk");
    // The bytes before the data chunk, then the new chunks, then the data chunk and everything
    // after it.
    std::vector<uint8_t> out(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(pos));
    out.insert(out.end(), chunks.begin(), chunks.end());
    out.insert(out.end(), image.begin() + static_cast<std::ptrdiff_t>(pos), image.end());
    // Recomputed from the new length, replacing any value that riff_size() fixed.
    const uint32_t riff_size = static_cast<uint32_t>(out.size() - 8);
    for (int k = 0; k < 4; ++k) out[4 + k] = static_cast<uint8_t>(riff_size >> (8 * k));
    return out;
}

}  // namespace at3dec
