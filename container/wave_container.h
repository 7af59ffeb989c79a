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

enum class WaveParseStatus { ok, not_riff, missing_chunks, read_failed };

// Never reads outside image[0..size). A chunk that claims more bytes than remain
// is cut to the rest of the image; the first data chunk ends the walk; a later
// fmt chunk replaces an earlier one.
WaveParseStatus parse_wave(const uint8_t* image, std::size_t size, WaveInfo& info);

// Random access to the bytes of a file that may not be in memory.
struct ByteSource {
    // Copies size bytes from offset into out; false when the source fails. The
    // walk asks only for ranges inside [0, file_size).
    bool (*read)(void* context, uint64_t offset, uint8_t* out, std::size_t size) = nullptr;
    void* context = nullptr;
    uint64_t file_size = 0;
};

// Where a chunk's body lies in the file, cut to the file's end.
struct ChunkSpan {
    bool found = false;
    uint64_t offset = 0;
    uint32_t size = 0;      // usable size
    uint32_t declared = 0;  // as its header states it
};

// The chunks a reader needs. fmt and data are found as parse_wave finds them;
// fact and smpl are the first of each, before the data chunk or, when the data
// chunk is whole, after it.
struct WaveLayout {
    ChunkSpan fmt;
    ChunkSpan data;
    ChunkSpan fact;
    ChunkSpan smpl;
};

// The chunk walk of parse_wave over a byte source. ok when the file has a fmt
// chunk of at least 16 bytes and a data chunk after it.
WaveParseStatus walk_wave(const ByteSource& source, WaveLayout& layout);

// The format fields at the start of a fmt body of at least 16 bytes.
void read_format_fields(const uint8_t* fmt_body, uint32_t fmt_size, WaveInfo& info);

// A loop of a sampler chunk: first and last frame played, both inclusive.
struct WaveLoop {
    uint32_t start;
    uint32_t end;
};

// The most loops a sampler chunk may state; more make it malformed.
constexpr uint32_t MAX_WAVE_LOOPS = 65536;

// The loop count a sampler chunk of `size` body bytes states, when the chunk
// holds its 36-byte header and that many 24-byte loop records; -1 otherwise.
long long sampler_loop_count(const uint8_t* header, uint32_t size);
constexpr uint32_t SAMPLER_HEADER_SIZE = 36;
constexpr uint32_t SAMPLER_LOOP_SIZE = 24;

// One 24-byte loop record of a sampler chunk.
WaveLoop read_sampler_loop(const uint8_t* record);

// The length in frames a fact chunk states: its first 32-bit field (the body
// must hold at least FACT_LENGTH_SIZE bytes).
constexpr uint32_t FACT_LENGTH_SIZE = 4;
uint32_t read_fact_length(const uint8_t* body);

// The start offset a fact chunk states: its second 32-bit field, the decoded
// frame where the encoder's input begins (the body must hold at least
// FACT_START_OFFSET_SIZE bytes).
constexpr uint32_t FACT_START_OFFSET_SIZE = 8;
uint32_t read_fact_start_offset(const uint8_t* body);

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
