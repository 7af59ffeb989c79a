// Builds RIFF WAVE images chunk by chunk, including malformed ones: any
// identifier, declared sizes that lie, odd sizes with or without a pad byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace at3dec {

class RiffBuilder {
public:
    // Starts with "RIFF", a size field (patched by finish() unless fixed), "WAVE".
    RiffBuilder();
    // Appends a chunk whose declared size is the body's size; a pad byte follows an odd body.
    RiffBuilder& chunk(const std::string& id, const std::vector<uint8_t>& body);
    // Appends a chunk with an arbitrary declared size and explicit control of the pad byte.
    RiffBuilder& chunk_raw(const std::string& id, uint32_t declared_size, const std::vector<uint8_t>& body,
                           bool pad_byte);
    // Appends raw bytes as they stand.
    RiffBuilder& bytes(const std::vector<uint8_t>& raw);
    // Makes finish() write this value into the RIFF size field instead of the true size.
    RiffBuilder& riff_size(uint32_t value);
    std::vector<uint8_t> finish() const;

private:
    std::vector<uint8_t> image_;
    bool riff_size_fixed_ = false;
    uint32_t riff_size_ = 0;
};

void append_le16(std::vector<uint8_t>& out, uint16_t value);
void append_le32_bytes(std::vector<uint8_t>& out, uint32_t value);

// A plain fmt chunk body: tag, channels, rate, byte rate, block align, bits per
// sample, then `extra` as it stands (for ATRAC3 the size field and the 14 codec bytes).
std::vector<uint8_t> make_fmt_body(uint16_t format_tag, uint16_t channels, uint32_t sample_rate,
                                   uint32_t byte_rate, uint16_t block_align, uint16_t bits_per_sample,
                                   const std::vector<uint8_t>& extra = {});

// The 14 codec bytes of an ATRAC3 fmt chunk, preceded by the extra-size field (14).
std::vector<uint8_t> make_atrac3_fmt_extra(bool joint_stereo, uint16_t frame_factor);

// A complete ATRAC3 WAVE image: fmt (32-byte body) and data.
std::vector<uint8_t> make_atrac3_wave(uint16_t channels, uint32_t sample_rate, uint16_t block_align,
                                      bool joint_stereo, uint16_t frame_factor,
                                      const std::vector<uint8_t>& data);

// An extensible fmt extension after its size field: a 16-bit field (valid bits
// or samples per block), the channel mask, then a sub-format GUID whose first
// four bytes are `data1` (little-endian) and whose rest is `tail` as it stands.
std::vector<uint8_t> make_format_extension(uint16_t first_field, uint32_t channel_mask, uint32_t data1,
                                           const std::vector<uint8_t>& tail);

// A complete ATRAC3+ WAVE image: extensible fmt chunk (tag 0xFFFE, 40-byte body) and data.
std::vector<uint8_t> make_atrac3p_wave(uint16_t channels, uint32_t sample_rate, uint16_t block_align,
                                       const std::vector<uint8_t>& data);

// A 'fact' chunk body: the length of the audio the encoder was given, in
// frames, and the number of decoded frames that come before its first frame.
std::vector<uint8_t> make_fact_body(uint32_t stated_frames, uint32_t start_offset);

// One forward loop of a 'smpl' chunk, in frames of the decoded stream, end inclusive.
struct SampleLoop {
    uint32_t start = 0;
    uint32_t end = 0;
};

// A 'smpl' chunk body: the sampler header (sample period from the rate, unity
// note 60) and one forward loop played forever per entry.
std::vector<uint8_t> make_smpl_body(uint32_t sample_rate, const std::vector<SampleLoop>& loops);

// The image with `chunks` (whole chunks: identifier, size, body, pad byte)
// inserted in front of its first 'data' chunk, and the RIFF size updated.
// Throws std::invalid_argument when the image has no 'data' chunk.
std::vector<uint8_t> insert_before_data(const std::vector<uint8_t>& image, const std::vector<uint8_t>& chunks);

// One whole chunk: identifier, size, body and a pad byte after an odd body.
std::vector<uint8_t> make_chunk(const std::string& id, const std::vector<uint8_t>& body);

}  // namespace at3dec
