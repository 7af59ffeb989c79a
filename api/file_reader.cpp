// The file reader: one coded WAVE file, from memory or from the host's
// callbacks, read as interleaved samples from any frame.
//
// Seeking is exact because it rebuilds the decoder state a continuous read
// has at the target:
//  - ATRAC3 keeps nothing for longer than three blocks that decode, so a seek
//    resets the decoder and decodes from the start of the last such run of
//    three before the target (asking a second decoder which blocks decode).
//  - ATRAC3+ blocks leave values in force for later blocks, so the length pass
//    at open, which parses every block anyway, keeps the parse state every
//    kCheckpointInterval blocks. A seek restores the checkpoint before the
//    target and parses forward, then decodes from the second-last block before
//    the target that renews the synthesis (a block may end before its channel
//    units and yield silence, renewing nothing).
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "api/codec.h"
#include "api/host_settings.h"
#include "api/whole_file.h"
#include "at3dec/at3dec.h"
#include "container/wave_container.h"
#include "core/log.h"
#include "dsp/pcm16.h"

using namespace at3dec;

namespace {

// Blocks between two ATRAC3+ checkpoints: a seek parses at most this many
// blocks, at about a tenth of a block's decoding each.
constexpr uint64_t kCheckpointInterval = 128;
// A reader over callbacks holds this much of the data at once (or one block).
constexpr std::size_t kWindowBytes = 65536;
// The most of a fmt chunk the reader keeps: the codec settings a decoder
// accepts are far shorter, and a longer chunk is refused as it is in memory.
constexpr uint32_t kMaxFmtBytes = 18 + 0x10000;
// A seek within this many blocks ahead decodes forward from where it is.
constexpr uint64_t kForwardReach = 4;

struct Checkpoint {
    uint64_t block;          // the state is the one before this block
    uint64_t frames_before;  // frames the blocks before it yield
};

}  // namespace

struct At3decFile {
    HostSettings host;

    // The file: an image in memory, or the host's callbacks.
    const uint8_t* image = nullptr;
    At3decFileCallbacks callbacks{};
    void* opaque = nullptr;
    bool owns_callbacks = false;  // close() is due at the end
    uint64_t file_size = 0;

    // The stream.
    At3decStreamInfo fields{};  // data is null over callbacks
    std::vector<uint8_t> fmt_copy;
    uint32_t sample_rate = 0;
    uint64_t data_offset = 0;
    uint64_t block_count = 0;
    uint64_t frames = 0;
    bool has_stated_frames = false;
    uint64_t stated_frames = 0;
    std::vector<WaveLoop> loops;

    const Codec* codec = nullptr;
    void* decoder = nullptr;
    void* probe = nullptr;  // ATRAC3: asked which blocks decode

    std::vector<Checkpoint> checkpoints;
    std::vector<uint8_t> checkpoint_states;
    std::size_t state_size = 0;

    // Callbacks only: whole blocks [window_first, window_first + window_blocks).
    std::vector<uint8_t> window;
    uint64_t window_first = 0;
    uint64_t window_blocks = 0;

    // The decoder's state is the one before next_block; the blocks before it
    // yielded frames_before_next frames, of which the last `buffered` are in
    // samples, `consumed` of them already read.
    uint64_t next_block = 0;
    uint64_t frames_before_next = 0;
    std::vector<float> samples;  // planar, AT3DEC_MAX_SAMPLES_PER_BLOCK per channel
    int buffered = 0;
    int consumed = 0;
    uint64_t position = 0;

    ~At3decFile() {
        if (decoder != nullptr) codec->close(decoder);
        if (probe != nullptr) codec->close(probe);
        if (owns_callbacks && callbacks.close != nullptr) callbacks.close(opaque);
    }
};

namespace {

// ---------------------------------------------------------------- the bytes

bool read_exactly(At3decFile& f, uint64_t offset, uint8_t* out, std::size_t size) {
    if (f.image != nullptr) {
        std::memcpy(out, f.image + offset, size);
        return true;
    }
    if (f.callbacks.seek(f.opaque, offset) != 0) return false;
    while (size > 0) {
        const int64_t got = f.callbacks.read(f.opaque, out, size);
        if (got <= 0 || static_cast<uint64_t>(got) > size) return false;  // the file is shorter than it said
        out += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool read_from_file(void* context, uint64_t offset, uint8_t* out, std::size_t size) {
    return read_exactly(*static_cast<At3decFile*>(context), offset, out, size);
}

// The bytes of block b, or null when the callbacks fail.
const uint8_t* block_at(At3decFile& f, uint64_t b) {
    const uint64_t align = static_cast<uint64_t>(f.fields.block_align);
    if (f.image != nullptr) return f.image + f.data_offset + b * align;
    if (b < f.window_first || b >= f.window_first + f.window_blocks) {
        const uint64_t capacity = f.window.size() / align;
        // Reading backwards (a seek looking for blocks that decode), the window ends at b.
        const bool backwards = f.window_blocks > 0 && b < f.window_first;
        const uint64_t first = backwards ? b + 1 - std::min(capacity, b + 1) : b;
        const uint64_t count = std::min(capacity, f.block_count - first);
        f.window_blocks = 0;
        if (!read_exactly(f, f.data_offset + first * align, f.window.data(), static_cast<std::size_t>(count * align))) {
            log_message(f.host.log, LOG_LEVEL_ERROR, "couldn't read coded blocks from %llu on",
                        static_cast<unsigned long long>(first));
            return nullptr;
        }
        f.window_first = first;
        f.window_blocks = count;
    }
    return f.window.data() + (b - f.window_first) * align;
}

// ------------------------------------------------------------ the container

// The stated length is optional: a short chunk is ignored; only a failing read fails.
bool read_fact(At3decFile& f, const ChunkSpan& fact) {
    if (!fact.found) return true;
    if (fact.size < FACT_LENGTH_SIZE) {
        log_message(f.host.log, LOG_LEVEL_WARNING, "'fact' chunk of %u bytes is too short to state a length; ignored",
                    fact.size);
        return true;
    }
    uint8_t body[FACT_LENGTH_SIZE];
    if (!read_exactly(f, fact.offset, body, sizeof body)) return false;
    f.has_stated_frames = true;
    f.stated_frames = read_fact_length(body);
    log_message(f.host.log, LOG_LEVEL_INFO, "the file states a length of %llu frames",
                static_cast<unsigned long long>(f.stated_frames));
    return true;
}

// Loops are optional: a malformed chunk is ignored; only a failing read fails.
bool read_loops(At3decFile& f, const ChunkSpan& smpl) {
    if (!smpl.found) return true;
    uint8_t header[SAMPLER_HEADER_SIZE];
    if (smpl.size < SAMPLER_HEADER_SIZE) {
        log_message(f.host.log, LOG_LEVEL_WARNING, "'smpl' chunk of %u bytes is shorter than its header; ignored",
                    smpl.size);
        return true;
    }
    if (!read_exactly(f, smpl.offset, header, sizeof header)) return false;
    const long long count = sampler_loop_count(header, smpl.size);
    if (count < 0) {
        log_message(f.host.log, LOG_LEVEL_WARNING,
                    "'smpl' chunk of %u bytes cannot hold the loops it announces; ignored", smpl.size);
        return true;
    }
    std::vector<uint8_t> records(static_cast<std::size_t>(count) * SAMPLER_LOOP_SIZE);
    if (!records.empty() && !read_exactly(f, smpl.offset + SAMPLER_HEADER_SIZE, records.data(), records.size()))
        return false;
    f.loops.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < f.loops.size(); ++i) f.loops[i] = read_sampler_loop(&records[i * SAMPLER_LOOP_SIZE]);
    log_message(f.host.log, LOG_LEVEL_INFO, "the file states %lld loops", count);
    return true;
}

int read_container(At3decFile& f) {
    ByteSource source;
    source.read = read_from_file;
    source.context = &f;
    source.file_size = f.file_size;
    WaveLayout layout;
    switch (walk_wave(source, layout)) {
        case WaveParseStatus::not_riff: return AT3DEC_ERR_NOT_RIFF_WAVE;
        case WaveParseStatus::missing_chunks: return AT3DEC_ERR_MISSING_CHUNKS;
        case WaveParseStatus::read_failed: return AT3DEC_ERR_READ_FAILED;
        case WaveParseStatus::ok: break;
    }
    const uint8_t* fmt_body = nullptr;
    uint32_t fmt_size = layout.fmt.size;
    if (f.image != nullptr) {
        fmt_body = f.image + layout.fmt.offset;
    } else {
        fmt_size = std::min(fmt_size, kMaxFmtBytes);
        f.fmt_copy.resize(fmt_size);
        if (!read_exactly(f, layout.fmt.offset, f.fmt_copy.data(), fmt_size)) return AT3DEC_ERR_READ_FAILED;
        fmt_body = f.fmt_copy.data();
    }
    const int checked = stream_fields_from_fmt(fmt_body, fmt_size, f.fields);
    if (checked != AT3DEC_OK) return checked;
    WaveInfo format;
    read_format_fields(fmt_body, fmt_size, format);
    f.sample_rate = format.sample_rate;  // whole: the stream fields hold it as an int
    f.data_offset = layout.data.offset;
    f.fields.data = f.image != nullptr ? f.image + layout.data.offset : nullptr;
    f.fields.data_size = layout.data.size;
    if (!read_fact(f, layout.fact) || !read_loops(f, layout.smpl)) return AT3DEC_ERR_READ_FAILED;
    return AT3DEC_OK;
}

// ---------------------------------------------------------------- decoding

void save_checkpoint(At3decFile& f, uint64_t block, uint64_t frames_before) {
    f.checkpoints.push_back(Checkpoint{block, frames_before});
    const std::size_t at = f.checkpoint_states.size();
    f.checkpoint_states.resize(at + f.state_size);
    f.codec->save_parsed_state(f.decoder, f.checkpoint_states.data() + at);
}

// The exact length. ATRAC3+ parses every block, keeping checkpoints on the way.
int measure(At3decFile& f) {
    const uint64_t per_block = static_cast<uint64_t>(f.codec->samples_per_block);
    f.block_count = whole_blocks(f.fields);
    if (f.codec->failed_blocks_yield) {
        f.frames = f.block_count * per_block;
        return AT3DEC_OK;
    }
    f.state_size = f.codec->parsed_state_size(f.decoder);
    uint64_t frames = 0;
    for (uint64_t b = 0; b < f.block_count; ++b) {
        if (b % kCheckpointInterval == 0) save_checkpoint(f, b, frames);
        const uint8_t* block = block_at(f, b);
        if (block == nullptr) return AT3DEC_ERR_READ_FAILED;
        if (f.codec->parse(f.decoder, block, f.fields.block_align) & BLOCK_DECODES) frames += per_block;
    }
    f.frames = frames;
    f.codec->reset(f.decoder);
    return AT3DEC_OK;
}

float* channel_samples(At3decFile& f, int c) { return f.samples.data() + c * AT3DEC_MAX_SAMPLES_PER_BLOCK; }

// Decodes block next_block into the sample buffer (nothing consumed yet).
int decode_next(At3decFile& f) {
    const uint8_t* block = block_at(f, f.next_block);
    if (block == nullptr) return AT3DEC_ERR_READ_FAILED;
    float* const channels[2] = {channel_samples(f, 0), channel_samples(f, 1)};
    bool decoded = false;
    int count = f.codec->decode(f.decoder, block, f.fields.block_align, channels, decoded);
    if (!decoded)
        log_message(f.host.log, LOG_LEVEL_ERROR, "block %llu failed to decode",
                    static_cast<unsigned long long>(f.next_block));
    // The length pass fixed the total; reading never passes it.
    count = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(std::max(count, 0)), f.frames - f.frames_before_next));
    f.buffered = count;
    f.consumed = 0;
    f.frames_before_next += static_cast<uint64_t>(count);
    ++f.next_block;
    return AT3DEC_OK;
}

// Decodes forward until the buffer holds frame `frame` (frames_before_next > frame).
int decode_up_to(At3decFile& f, uint64_t frame) {
    while (f.frames_before_next <= frame) {
        if (f.next_block >= f.block_count) return AT3DEC_ERR_READ_FAILED;  // cannot happen: frame < frames
        const int result = decode_next(f);
        if (result != AT3DEC_OK) return result;
    }
    return AT3DEC_OK;
}

void restart_at(At3decFile& f, uint64_t block, uint64_t frames_before) {
    f.next_block = block;
    f.frames_before_next = frames_before;
    f.buffered = 0;
    f.consumed = 0;
}

// ATRAC3: the first block of the last run of warmup_blocks blocks before
// `target` that decode, or 0 when there is none (a fresh decoder is exact there).
int atrac3_warmup_start(At3decFile& f, uint64_t target, uint64_t& start) {
    if (f.probe == nullptr) {
        f.probe = f.codec->open(f.fields, *f.host.kernels, f.host.log);
        if (f.probe == nullptr) return AT3DEC_ERR_OUT_OF_MEMORY;
    }
    const uint64_t needed = static_cast<uint64_t>(f.codec->warmup_blocks);
    uint64_t run = 0;
    uint64_t b = target;
    while (b > 0 && run < needed) {
        --b;
        const uint8_t* block = block_at(f, b);
        if (block == nullptr) return AT3DEC_ERR_READ_FAILED;
        run = (f.codec->parse(f.probe, block, f.fields.block_align) & BLOCK_RENEWS) ? run + 1 : 0;
    }
    start = b;
    return AT3DEC_OK;
}

int seek_atrac3(At3decFile& f, uint64_t frame) {
    const uint64_t per_block = static_cast<uint64_t>(f.codec->samples_per_block);
    const uint64_t target = frame / per_block;
    uint64_t start = 0;
    const int found = atrac3_warmup_start(f, target, start);
    if (found != AT3DEC_OK) return found;
    f.codec->reset(f.decoder);
    restart_at(f, start, start * per_block);
    return decode_up_to(f, frame);
}

// ATRAC3+: where to start decoding for `frame` to be exact. Parsing from the
// checkpoint to the target notes the blocks that renew the synthesis; the
// decode starts at the warmup_blocks-th of them before the target (at the
// checkpoint itself, or further back, when there are fewer).
struct Atrac3pStart {
    std::size_t checkpoint;  // restore this, then parse up to `block`
    uint64_t block;
    uint64_t frames_before;
};

int atrac3p_start_for(At3decFile& f, uint64_t frame, Atrac3pStart& start) {
    const uint64_t per_block = static_cast<uint64_t>(f.codec->samples_per_block);
    const uint64_t target_start = frame - frame % per_block;  // frames before the target block
    const std::size_t needed = static_cast<std::size_t>(f.codec->warmup_blocks);
    // The last checkpoint before the target block.
    const auto after = std::upper_bound(f.checkpoints.begin(), f.checkpoints.end(), target_start,
                                        [](uint64_t v, const Checkpoint& c) { return v < c.frames_before; });
    std::size_t index = static_cast<std::size_t>(after - f.checkpoints.begin()) - 1;
    std::vector<std::pair<uint64_t, uint64_t>> renewing;  // (block, frames before it), latest last
    for (;;) {
        const Checkpoint& checkpoint = f.checkpoints[index];
        f.codec->restore_parsed_state(f.decoder, f.checkpoint_states.data() + index * f.state_size);
        renewing.clear();
        uint64_t frames_before = checkpoint.frames_before;
        for (uint64_t b = checkpoint.block; b < f.block_count; ++b) {
            const uint8_t* block = block_at(f, b);
            if (block == nullptr) return AT3DEC_ERR_READ_FAILED;
            const int outcome = f.codec->parse(f.decoder, block, f.fields.block_align);
            if ((outcome & BLOCK_DECODES) && frames_before == target_start) break;  // the target
            if (outcome & BLOCK_RENEWS) renewing.emplace_back(b, frames_before);
            if (outcome & BLOCK_DECODES) frames_before += per_block;
        }
        if (renewing.size() >= needed) {
            const auto& first = renewing[renewing.size() - needed];
            start = Atrac3pStart{index, first.first, first.second};
            return AT3DEC_OK;
        }
        if (index == 0) {  // from the start, a fresh decoder is exact
            start = Atrac3pStart{0, 0, 0};
            return AT3DEC_OK;
        }
        --index;
    }
}

int seek_atrac3p(At3decFile& f, uint64_t frame) {
    Atrac3pStart start;
    const int found = atrac3p_start_for(f, frame, start);
    if (found != AT3DEC_OK) return found;
    const Checkpoint& checkpoint = f.checkpoints[start.checkpoint];
    f.codec->restore_parsed_state(f.decoder, f.checkpoint_states.data() + start.checkpoint * f.state_size);
    for (uint64_t b = checkpoint.block; b < start.block; ++b) {
        const uint8_t* block = block_at(f, b);
        if (block == nullptr) return AT3DEC_ERR_READ_FAILED;
        f.codec->parse(f.decoder, block, f.fields.block_align);
    }
    restart_at(f, start.block, start.frames_before);
    return decode_up_to(f, frame);
}

int seek_to(At3decFile& f, uint64_t frame) {
    // Within the decoded block, or a few blocks ahead: continue from here.
    const uint64_t buffer_start = f.frames_before_next - static_cast<uint64_t>(f.buffered);
    const uint64_t reach = kForwardReach * static_cast<uint64_t>(f.codec->samples_per_block);
    if (frame >= buffer_start && frame - buffer_start < static_cast<uint64_t>(f.buffered) + reach) {
        const int result = decode_up_to(f, frame);
        if (result != AT3DEC_OK) return result;
    } else {
        const int result = f.codec->failed_blocks_yield ? seek_atrac3(f, frame) : seek_atrac3p(f, frame);
        if (result != AT3DEC_OK) return result;
    }
    f.consumed = static_cast<int>(frame - (f.frames_before_next - static_cast<uint64_t>(f.buffered)));
    f.position = frame;
    return AT3DEC_OK;
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool kBigEndian = true;
#else
constexpr bool kBigEndian = false;
#endif

void write_s16(const At3decFile& f, const float* const* channels, int count, int16_t* out) {
    interleave_pcm16(*f.host.kernels, channels, f.fields.channels, count, reinterpret_cast<uint8_t*>(out));
    if (kBigEndian)  // the converter writes the file's little-endian bytes; the host wants its own order
        for (int i = 0; i < count * f.fields.channels; ++i)
            out[i] = static_cast<int16_t>(static_cast<uint16_t>((static_cast<uint16_t>(out[i]) >> 8) |
                                                                (static_cast<uint16_t>(out[i]) << 8)));
}

void write_float(const At3decFile& f, const float* const* channels, int count, float* out) {
    const int n = f.fields.channels;
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < n; ++c) out[i * n + c] = channels[c][i];
}

template <typename Sample, typename Write>
int read_frames(At3decFile* f, Sample* interleaved, size_t frames, size_t* got, Write write) {
    if (got != nullptr) *got = 0;
    if (f == nullptr || got == nullptr || (interleaved == nullptr && frames > 0)) return AT3DEC_ERR_INVALID_ARGUMENT;
    const int channels = f->fields.channels;
    size_t done = 0;
    try {
        while (done < frames) {
            if (f->consumed == f->buffered) {
                if (f->next_block >= f->block_count) break;
                const int result = decode_next(*f);
                if (result != AT3DEC_OK) {
                    *got = done;
                    return result;
                }
                continue;
            }
            const int count = static_cast<int>(std::min<size_t>(frames - done, static_cast<size_t>(f->buffered - f->consumed)));
            const float* const from[2] = {channel_samples(*f, 0) + f->consumed, channel_samples(*f, 1) + f->consumed};
            write(*f, from, count, interleaved + done * static_cast<size_t>(channels));
            f->consumed += count;
            f->position += static_cast<uint64_t>(count);
            done += static_cast<size_t>(count);
        }
    } catch (const std::bad_alloc&) {  // not expected: reading allocates nothing
        *got = done;
        return AT3DEC_ERR_OUT_OF_MEMORY;
    }
    *got = done;
    return AT3DEC_OK;
}

int open_file(At3decFile* f, const At3decSettings* settings, At3decFile** out) {
    f->host.configure(settings);  // known: checked by the caller
    int result = read_container(*f);
    if (result == AT3DEC_OK) {
        f->codec = builtin_codec(f->fields.format_tag);
        f->decoder = f->codec->open(f->fields, *f->host.kernels, f->host.log);
        if (f->decoder == nullptr) result = AT3DEC_ERR_DECODER_REFUSED;
    }
    if (result == AT3DEC_OK) {
        f->samples.assign(2 * AT3DEC_MAX_SAMPLES_PER_BLOCK, 0.0f);
        if (f->image == nullptr) {
            const std::size_t align = static_cast<std::size_t>(f->fields.block_align);
            f->window.resize(std::max(align, kWindowBytes / align * align));
        }
        result = measure(*f);
    }
    if (result == AT3DEC_OK && f->frames == 0) result = AT3DEC_ERR_NOTHING_DECODED;
    if (result != AT3DEC_OK) {
        delete f;
        return result;
    }
    log_message(f->host.log, LOG_LEVEL_INFO, "%s, %d channels, %u Hz, %llu frames in %llu blocks of %d bytes",
                f->fields.format_tag == AT3DEC_FORMAT_ATRAC3 ? "ATRAC3" : "ATRAC3+", f->fields.channels,
                f->sample_rate, static_cast<unsigned long long>(f->frames),
                static_cast<unsigned long long>(f->block_count), f->fields.block_align);
    *out = f;
    return AT3DEC_OK;
}

}  // namespace

extern "C" {

int at3dec_file_open_memory(const unsigned char* image, size_t size, const At3decSettings* settings,
                            At3decFile** out) {
    if (out != nullptr) *out = nullptr;
    if (out == nullptr || (image == nullptr && size > 0) || !settings_known(settings))
        return AT3DEC_ERR_INVALID_ARGUMENT;
    static const unsigned char kEmpty[1] = {0};
    At3decFile* f = new (std::nothrow) At3decFile();
    if (f == nullptr) return AT3DEC_ERR_OUT_OF_MEMORY;
    f->image = image != nullptr ? image : kEmpty;
    f->file_size = size;
    try {
        return open_file(f, settings, out);
    } catch (const std::bad_alloc&) {
        delete f;
        return AT3DEC_ERR_OUT_OF_MEMORY;
    }
}

int at3dec_file_open_callbacks(const At3decFileCallbacks* callbacks, void* opaque, const At3decSettings* settings,
                               At3decFile** out) {
    if (out != nullptr) *out = nullptr;
    if (out == nullptr || callbacks == nullptr || callbacks->read == nullptr || callbacks->seek == nullptr ||
        callbacks->size == nullptr || !settings_known(settings))
        return AT3DEC_ERR_INVALID_ARGUMENT;
    const int64_t size = callbacks->size(opaque);
    if (size < 0) return AT3DEC_ERR_READ_FAILED;
    At3decFile* f = new (std::nothrow) At3decFile();
    if (f == nullptr) return AT3DEC_ERR_OUT_OF_MEMORY;
    f->callbacks = *callbacks;
    f->opaque = opaque;
    f->file_size = static_cast<uint64_t>(size);
    try {
        const int result = open_file(f, settings, out);
        if (result == AT3DEC_OK) f->owns_callbacks = true;
        return result;
    } catch (const std::bad_alloc&) {
        delete f;
        return AT3DEC_ERR_OUT_OF_MEMORY;
    }
}

int at3dec_file_format(const At3decFile* f) { return f == nullptr ? 0 : f->fields.format_tag; }

int at3dec_file_channels(const At3decFile* f) { return f == nullptr ? 0 : f->fields.channels; }

uint32_t at3dec_file_sample_rate(const At3decFile* f) { return f == nullptr ? 0 : f->sample_rate; }

uint64_t at3dec_file_frames(const At3decFile* f) { return f == nullptr ? 0 : f->frames; }

int at3dec_file_block_size(const At3decFile* f) { return f == nullptr ? 0 : f->fields.block_align; }

uint32_t at3dec_file_bitrate(const At3decFile* f) {
    if (f == nullptr) return 0;
    const uint64_t bits = static_cast<uint64_t>(f->fields.block_align) * 8 * f->sample_rate;
    const uint64_t per_block = static_cast<uint64_t>(f->codec->samples_per_block);
    return static_cast<uint32_t>(std::min<uint64_t>((bits + per_block / 2) / per_block, UINT32_MAX));
}

int at3dec_file_stated_frames(const At3decFile* f, uint64_t* frames) {
    if (f == nullptr || frames == nullptr || !f->has_stated_frames) return 0;
    *frames = f->stated_frames;
    return 1;
}

int at3dec_file_loop_count(const At3decFile* f) { return f == nullptr ? 0 : static_cast<int>(f->loops.size()); }

int at3dec_file_loop(const At3decFile* f, int index, uint64_t* start, uint64_t* end) {
    if (f == nullptr || start == nullptr || end == nullptr || index < 0 ||
        static_cast<size_t>(index) >= f->loops.size())
        return AT3DEC_ERR_INVALID_ARGUMENT;
    *start = f->loops[static_cast<size_t>(index)].start;
    *end = f->loops[static_cast<size_t>(index)].end;
    return AT3DEC_OK;
}

int at3dec_file_read_s16(At3decFile* f, int16_t* interleaved, size_t frames, size_t* got) {
    return read_frames(f, interleaved, frames, got, write_s16);
}

int at3dec_file_read_float(At3decFile* f, float* interleaved, size_t frames, size_t* got) {
    return read_frames(f, interleaved, frames, got, write_float);
}

int at3dec_file_seek(At3decFile* f, uint64_t frame) {
    if (f == nullptr || frame > f->frames) return AT3DEC_ERR_INVALID_ARGUMENT;
    if (frame == f->frames) {  // the end: nothing more to decode
        restart_at(*f, f->block_count, f->frames);
        f->position = frame;
        return AT3DEC_OK;
    }
    try {
        const int result = seek_to(*f, frame);
        if (result != AT3DEC_OK) {  // reads nothing until a seek succeeds
            restart_at(*f, f->block_count, f->frames);
            f->position = f->frames;
        }
        return result;
    } catch (const std::bad_alloc&) {
        restart_at(*f, f->block_count, f->frames);
        f->position = f->frames;
        return AT3DEC_ERR_OUT_OF_MEMORY;
    }
}

uint64_t at3dec_file_tell(const At3decFile* f) { return f == nullptr ? 0 : f->position; }

void at3dec_file_close(At3decFile* f) { delete f; }

}  // extern "C"
