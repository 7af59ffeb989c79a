// The file reader: one coded WAVE file, from memory or from the host's
// callbacks, read as interleaved samples from any frame.
//
// Opening parses every block once (without synthesising sound): for the
// exact length, the count of damaged blocks, and what a seek needs to rebuild
// the decoder state a continuous read has at the target, as the codec says
// (see Codec::warmup_blocks). Every checkpoint_interval blocks it keeps:
//  - for a codec with a record of state sources (ATRAC3), that record: a seek
//    brings it from the checkpoint before the target up to the target,
//    parsing the blocks between with a second decoder, and decodes the few
//    blocks it names from a reset decoder;
//  - for a codec with checkpoints (ATRAC3+), whose blocks leave values in
//    force for later blocks, the parse state, with the last blocks before
//    each checkpoint that renew the synthesis. A seek decodes those renewing
//    blocks, each from its own parse state (a block that renews nothing
//    leaves the synthesis alone), then restores the parse state before the
//    target.
// Either way a seek's work is bounded whatever lies between.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "api/codec.h"
#include "api/file_reader.h"
#include "api/host_settings.h"
#include "api/render.h"
#include "api/wav_writer.h"
#include "api/whole_file.h"
#include "at3dec/at3dec.h"
#include "container/wave_container.h"
#include "core/log.h"
#include "dsp/pcm16.h"

using namespace at3dec;

namespace {

// Checkpoints are at least this many blocks apart (a seek parses a few such
// stretches, at about a tenth of a block's decoding per block)...
constexpr uint64_t kCheckpointBlocks = 128;
// ...and at least this many times a checkpoint's size in coded bytes, so that
// checkpoints never take more than half the size of the coded data.
constexpr uint64_t kCodedBytesPerCheckpointByte = 2;
// A reader over callbacks holds this much of the data at once (or one block).
constexpr std::size_t kWindowBytes = 65536;
// The most of a fmt chunk the reader keeps: the codec settings a decoder
// accepts are far shorter, and a longer chunk is refused as it is in memory.
constexpr uint32_t kMaxFmtBytes = 18 + 0x10000;
// A seek within this many blocks ahead decodes forward from where it is.
constexpr uint64_t kForwardReach = 4;
// Warm-up blocks at most this many blocks before the target are decoded in
// one run up to it (the blocks between renew nothing and cost a parse each).
constexpr uint64_t kShortRun = 8;

// The last blocks that renew the synthesis before some block, latest last.
struct RenewingBlocks {
    uint64_t block[kMaxWarmupBlocks];
    uint64_t frames_before[kMaxWarmupBlocks];
    int count;
    void push(uint64_t b, uint64_t frames) {
        if (count == kMaxWarmupBlocks) {
            std::memmove(block, block + 1, sizeof block - sizeof block[0]);
            std::memmove(frames_before, frames_before + 1, sizeof frames_before - sizeof frames_before[0]);
            --count;
        }
        block[count] = b;
        frames_before[count] = frames;
        ++count;
    }
};

struct Checkpoint {
    uint64_t block;            // the state kept is the one before this block
    uint64_t frames_before;    // frames the blocks before it yield
    RenewingBlocks renewing;   // the last renewing blocks before it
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
    bool has_start_offset = false;
    uint64_t start_offset = 0;
    std::vector<WaveLoop> loops;

    const Codec* codec = nullptr;
    void* decoder = nullptr;
    void* probe = nullptr;  // parses blocks, silently: at open and in seeks (a block's failure is logged when decoded)

    std::vector<Checkpoint> checkpoints;
    std::vector<uint8_t> checkpoint_states;  // state_size bytes per checkpoint: parse state or record
    // state_size bytes of work: the record of state sources the open pass
    // keeps and a seek brings up to its target, or a parse state on its way
    // from the probe to the decoder.
    std::vector<uint8_t> working_state;
    std::size_t state_size = 0;
    uint64_t checkpoint_interval = 0;

    uint64_t damaged_blocks = 0;

    uint64_t blocks_parsed = 0;
    uint64_t blocks_decoded = 0;

    // Callbacks only: whole blocks [window_first, window_first + window_blocks).
    std::vector<uint8_t> window;
    uint64_t window_first = 0;
    uint64_t window_blocks = 0;

    // The block loop; of the frames the blocks before its next block
    // yielded, the last `buffered` are in samples, `consumed` of them already read.
    BlockCursor cursor;
    std::vector<float> samples;  // planar, AT3DEC_MAX_SAMPLES_PER_BLOCK per channel
    int buffered = 0;
    int consumed = 0;
    uint64_t position = 0;

    RenderState render;  // inactive: the plain stream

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
    uint8_t body[FACT_START_OFFSET_SIZE];
    const bool has_offset = fact.size >= FACT_START_OFFSET_SIZE;
    if (!read_exactly(f, fact.offset, body, has_offset ? FACT_START_OFFSET_SIZE : FACT_LENGTH_SIZE)) return false;
    f.has_stated_frames = true;
    f.stated_frames = read_fact_length(body);
    log_message(f.host.log, LOG_LEVEL_INFO, "the file states a length of %llu frames",
                static_cast<unsigned long long>(f.stated_frames));
    if (has_offset) {
        f.has_start_offset = true;
        f.start_offset = read_fact_start_offset(body);
        log_message(f.host.log, LOG_LEVEL_INFO, "the file states a start offset of %llu frames",
                    static_cast<unsigned long long>(f.start_offset));
    }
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

float* channel_samples(At3decFile& f, int c) { return f.samples.data() + c * AT3DEC_MAX_SAMPLES_PER_BLOCK; }

// Parses blocks [from, to) with the silent decoder.
int parse_blocks(At3decFile& f, uint64_t from, uint64_t to) {
    for (uint64_t b = from; b < to; ++b) {
        const uint8_t* block = block_at(f, b);
        if (block == nullptr) return AT3DEC_ERR_READ_FAILED;
        f.codec->parse(f.probe, block, f.fields.block_align);
        ++f.blocks_parsed;
    }
    return AT3DEC_OK;
}

// A checkpoint's parse state, into the silent decoder.
void restore_checkpoint(At3decFile& f, std::size_t index) {
    f.codec->restore_parsed_state(f.probe, f.checkpoint_states.data() + index * f.state_size);
}

// The silent decoder's parse state, into the decoder that decodes.
void hand_over_parse_state(At3decFile& f) {
    f.codec->save_parsed_state(f.probe, f.working_state.data());
    f.codec->restore_parsed_state(f.decoder, f.working_state.data());
}

// The last checkpoint at or before block b.
std::size_t checkpoint_for_block(const At3decFile& f, uint64_t b) {
    const auto after = std::upper_bound(f.checkpoints.begin(), f.checkpoints.end(), b,
                                        [](uint64_t v, const Checkpoint& c) { return v < c.block; });
    return static_cast<std::size_t>(after - f.checkpoints.begin()) - 1;
}

// The length pass over every block: the exact length, the damaged blocks,
// and the checkpoints.
int measure(At3decFile& f) {
    f.block_count = whole_blocks(f.fields);
    const bool keeps_parse_state = f.codec->save_parsed_state != nullptr;
    const bool keeps_sources = f.codec->note_block != nullptr;
    const uint64_t per_block = static_cast<uint64_t>(f.codec->samples_per_block);
    const uint64_t align = static_cast<uint64_t>(f.fields.block_align);
    // The pass runs on a decoder of its own that says nothing, as the seeks'
    // parsing does later: a block's failure is reported once, when the block
    // is decoded.
    f.probe = open_decoder(*f.codec, f.fields, *f.host.kernels, Log{});
    if (f.probe == nullptr) return AT3DEC_ERR_OUT_OF_MEMORY;
    if (keeps_sources) f.working_state.assign(f.codec->sources_size, 0);
    RenewingBlocks renewing{};
    auto save_checkpoint = [&](uint64_t block, uint64_t frames_before) {
        f.checkpoints.push_back(Checkpoint{block, frames_before, renewing});
        const std::size_t at = f.checkpoint_states.size();
        f.checkpoint_states.resize(at + f.state_size);
        if (keeps_parse_state)
            f.codec->save_parsed_state(f.probe, f.checkpoint_states.data() + at);
        else
            std::memcpy(f.checkpoint_states.data() + at, f.working_state.data(), f.state_size);
    };
    if ((keeps_parse_state || keeps_sources) && f.block_count > 0) {
        f.state_size = keeps_parse_state ? f.codec->parsed_state_size(f.probe) : f.codec->sources_size;
        const uint64_t by_size =
            (kCodedBytesPerCheckpointByte * (f.state_size + sizeof(Checkpoint)) + align - 1) / align;
        f.checkpoint_interval = std::max(kCheckpointBlocks, by_size);
        const uint64_t count = (f.block_count + f.checkpoint_interval - 1) / f.checkpoint_interval;
        f.checkpoints.reserve(static_cast<std::size_t>(count));
        f.checkpoint_states.reserve(static_cast<std::size_t>(count) * f.state_size);
        save_checkpoint(0, 0);
    }
    const bool counted = count_frames(
        *f.codec, f.probe, f.block_count, f.fields.block_align, [&](uint64_t b) { return block_at(f, b); },
        [&](uint64_t b, int outcome, uint64_t frames_before) {
            ++f.blocks_parsed;
            if (!(outcome & BLOCK_DECODES)) ++f.damaged_blocks;
            if (keeps_sources) f.codec->note_block(f.working_state.data(), b, outcome);
            if (outcome & BLOCK_RENEWS) renewing.push(b, frames_before);
            const uint64_t next = b + 1;
            const bool yields = f.codec->failed_blocks_yield || (outcome & BLOCK_DECODES);
            if (f.checkpoint_interval != 0 && next % f.checkpoint_interval == 0 && next < f.block_count)
                save_checkpoint(next, frames_before + (yields ? per_block : 0));
        },
        f.frames, true);
    if (!counted) return AT3DEC_ERR_READ_FAILED;
    if (keeps_parse_state) f.working_state.resize(f.state_size);
    return AT3DEC_OK;
}

// Decodes the cursor's next block into the sample buffer (nothing consumed yet).
int decode_next(At3decFile& f) {
    const uint8_t* block = block_at(f, f.cursor.next_block);
    if (block == nullptr) return AT3DEC_ERR_READ_FAILED;
    float* const channels[2] = {channel_samples(f, 0), channel_samples(f, 1)};
    bool decoded = false;
    const int count = f.cursor.step(block, channels, AT3DEC_MAX_SAMPLES_PER_BLOCK, decoded);
    ++f.blocks_decoded;
    if (!decoded)
        log_message(f.host.log, LOG_LEVEL_ERROR, "block %llu failed to decode",
                    static_cast<unsigned long long>(f.cursor.next_block - 1));
    f.buffered = count;
    f.consumed = 0;
    return AT3DEC_OK;
}

// Decodes forward until the buffer holds frame `frame` (frames_before_next > frame).
int decode_up_to(At3decFile& f, uint64_t frame) {
    while (f.cursor.frames_before_next <= frame) {
        if (f.cursor.next_block >= f.block_count) return AT3DEC_ERR_READ_FAILED;  // cannot happen: frame < frames
        const int result = decode_next(f);
        if (result != AT3DEC_OK) return result;
    }
    return AT3DEC_OK;
}

void restart_at(At3decFile& f, uint64_t block, uint64_t frames_before) {
    f.cursor.restart(block, frames_before);
    f.buffered = 0;
    f.consumed = 0;
}

// A codec with a record of state sources. Usually the last few blocks
// before the target decode, and a record from a fresh decoder names only
// them: they are decoded in one run up to the target. Otherwise the record
// at the checkpoint before the target block, brought up to it (at most
// checkpoint_interval blocks parsed), names the blocks to decode first (at
// most kMaxSourceBlocks), from a reset decoder.
int seek_from_sources(At3decFile& f, uint64_t frame) {
    const uint64_t per_block = static_cast<uint64_t>(f.codec->samples_per_block);
    const uint64_t target = frame / per_block;
    const uint64_t reach = static_cast<uint64_t>(f.codec->decoded_run_sources);
    uint64_t first = target;
    while (first > 0 && target - first < reach) {
        const uint8_t* block = block_at(f, first - 1);
        if (block == nullptr) return AT3DEC_ERR_READ_FAILED;
        const int outcome = f.codec->parse(f.probe, block, f.fields.block_align);
        ++f.blocks_parsed;
        if (!(outcome & BLOCK_DECODES)) break;
        --first;
    }
    if (first == 0 || target - first == reach) {
        f.codec->reset(f.decoder);
        restart_at(f, first, first * per_block);
        return decode_up_to(f, frame);
    }
    const std::size_t index = checkpoint_for_block(f, target);
    std::memcpy(f.working_state.data(), f.checkpoint_states.data() + index * f.state_size, f.state_size);
    for (uint64_t b = f.checkpoints[index].block; b < target; ++b) {
        const uint8_t* block = block_at(f, b);
        if (block == nullptr) return AT3DEC_ERR_READ_FAILED;
        f.codec->note_block(f.working_state.data(), b, f.codec->parse(f.probe, block, f.fields.block_align));
        ++f.blocks_parsed;
    }
    uint64_t sources[kMaxSourceBlocks];
    const int count = f.codec->source_blocks(f.working_state.data(), sources);
    f.codec->reset(f.decoder);
    float* const channels[2] = {channel_samples(f, 0), channel_samples(f, 1)};
    for (int k = 0; k < count; ++k) {
        const uint8_t* block = block_at(f, sources[k]);
        if (block == nullptr) return AT3DEC_ERR_READ_FAILED;
        bool decoded = false;
        f.codec->decode(f.decoder, block, f.fields.block_align, channels, decoded);  // samples dropped
        ++f.blocks_decoded;
    }
    restart_at(f, target, target * per_block);
    return decode_up_to(f, frame);
}

// A codec with checkpoints. The target block is the one that yields frame
// `frame`; the warm-up decodes the last warmup_blocks renewing blocks before
// it, from a reset decoder, each from its own parse state (the checkpoint
// before it restored and the blocks from there parsed); those close to the
// target are decoded in one run up to it. Renewing blocks before the target's
// checkpoint come from that checkpoint's record. The work: at most
// warmup_blocks + 2 stretches of checkpoint_interval blocks parsed, and at
// most warmup_blocks + kShortRun + 1 blocks decoded.
int seek_from_checkpoints(At3decFile& f, uint64_t frame) {
    const uint64_t per_block = static_cast<uint64_t>(f.codec->samples_per_block);
    const uint64_t target_start = frame - frame % per_block;  // frames before the target block
    const int needed = std::min(f.codec->warmup_blocks, kMaxWarmupBlocks);
    // The last checkpoint before the target block.
    const auto after = std::upper_bound(f.checkpoints.begin(), f.checkpoints.end(), target_start,
                                        [](uint64_t v, const Checkpoint& c) { return v < c.frames_before; });
    const std::size_t index = static_cast<std::size_t>(after - f.checkpoints.begin()) - 1;
    const Checkpoint& checkpoint = f.checkpoints[index];

    // Parse from the checkpoint to the target, noting the renewing blocks.
    restore_checkpoint(f, index);
    RenewingBlocks renewing = checkpoint.renewing;
    uint64_t frames_before = checkpoint.frames_before;
    uint64_t target = checkpoint.block;
    for (;; ++target) {
        if (target >= f.block_count) return AT3DEC_ERR_READ_FAILED;  // cannot happen: frame < frames
        const uint8_t* block = block_at(f, target);
        if (block == nullptr) return AT3DEC_ERR_READ_FAILED;
        const int outcome = f.codec->parse(f.probe, block, f.fields.block_align);
        ++f.blocks_parsed;
        if ((outcome & BLOCK_DECODES) && frames_before == target_start) break;
        if (outcome & BLOCK_RENEWS) renewing.push(target, frames_before);
        if (outcome & BLOCK_DECODES) frames_before += per_block;
    }

    // Renewing blocks within a short run before the target are decoded in
    // that run; the others each from its own parse state.
    f.codec->reset(f.decoder);
    const int first = std::max(renewing.count - needed, 0);
    int run = renewing.count;
    while (run > first && renewing.block[run - 1] >= checkpoint.block && target - renewing.block[run - 1] <= kShortRun)
        --run;
    float* const channels[2] = {channel_samples(f, 0), channel_samples(f, 1)};
    for (int k = first; k < run; ++k) {
        const uint64_t b = renewing.block[k];
        const std::size_t own = checkpoint_for_block(f, b);
        restore_checkpoint(f, own);
        const int parsed = parse_blocks(f, f.checkpoints[own].block, b);
        if (parsed != AT3DEC_OK) return parsed;
        const uint8_t* block = block_at(f, b);
        if (block == nullptr) return AT3DEC_ERR_READ_FAILED;
        hand_over_parse_state(f);
        bool decoded = false;
        f.codec->decode(f.decoder, block, f.fields.block_align, channels, decoded);  // samples dropped
        ++f.blocks_decoded;
    }
    restore_checkpoint(f, index);
    const bool from_renewing = run < renewing.count;
    const uint64_t start = from_renewing ? renewing.block[run] : target;
    const int parsed = parse_blocks(f, checkpoint.block, start);
    if (parsed != AT3DEC_OK) return parsed;
    hand_over_parse_state(f);
    restart_at(f, start, from_renewing ? renewing.frames_before[run] : target_start);
    return decode_up_to(f, frame);
}

int seek_to(At3decFile& f, uint64_t frame) {
    // Within the decoded block, or a few blocks ahead: continue from here.
    const uint64_t buffer_start = f.cursor.frames_before_next - static_cast<uint64_t>(f.buffered);
    const uint64_t reach = kForwardReach * static_cast<uint64_t>(f.codec->samples_per_block);
    if (frame >= buffer_start && frame - buffer_start < static_cast<uint64_t>(f.buffered) + reach) {
        const int result = decode_up_to(f, frame);
        if (result != AT3DEC_OK) return result;
    } else {
        const int result = f.codec->save_parsed_state != nullptr ? seek_from_checkpoints(f, frame)
                                                                 : seek_from_sources(f, frame);
        if (result != AT3DEC_OK) return result;
    }
    f.consumed = static_cast<int>(frame - (f.cursor.frames_before_next - static_cast<uint64_t>(f.buffered)));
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
                if (f->cursor.next_block >= f->block_count) break;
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
        f->decoder = open_decoder(*f->codec, f->fields, *f->host.kernels, f->host.log);
        if (f->decoder == nullptr) result = AT3DEC_ERR_DECODER_REFUSED;
    }
    if (result == AT3DEC_OK) {
        f->samples.assign(2 * AT3DEC_MAX_SAMPLES_PER_BLOCK, 0.0f);
        if (f->image == nullptr) {
            const std::size_t align = static_cast<std::size_t>(f->fields.block_align);
            f->window.resize(std::max(align, kWindowBytes / align * align));
        }
        result = measure(*f);
        f->cursor = BlockCursor{f->codec, f->decoder, f->fields.block_align, f->block_count, f->frames};
    }
    if (result == AT3DEC_OK && f->frames == 0) result = AT3DEC_ERR_NOTHING_DECODED;
    if (result != AT3DEC_OK) {
        delete f;
        return result;
    }
    log_message(f->host.log, LOG_LEVEL_INFO, "%s, %d channels, %u Hz, %llu frames in %llu blocks of %d bytes",
                f->codec->name, f->fields.channels, f->sample_rate, static_cast<unsigned long long>(f->frames),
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

uint64_t at3dec_file_frames(const At3decFile* f) {
    if (f == nullptr) return 0;
    return f->render.active ? f->render.length : f->frames;
}

int at3dec_file_block_size(const At3decFile* f) { return f == nullptr ? 0 : f->fields.block_align; }

uint32_t at3dec_file_bitrate(const At3decFile* f) {
    if (f == nullptr) return 0;
    const uint64_t bits = static_cast<uint64_t>(f->fields.block_align) * 8 * f->sample_rate;
    const uint64_t per_block = static_cast<uint64_t>(f->codec->samples_per_block);
    return static_cast<uint32_t>(std::min<uint64_t>((bits + per_block / 2) / per_block, UINT32_MAX));
}

uint64_t at3dec_file_block_count(const At3decFile* f) { return f == nullptr ? 0 : f->block_count; }

uint64_t at3dec_file_damaged_blocks(const At3decFile* f) { return f == nullptr ? 0 : f->damaged_blocks; }

int at3dec_file_stated_frames(const At3decFile* f, uint64_t* frames) {
    if (f == nullptr || frames == nullptr || !f->has_stated_frames) return 0;
    *frames = f->stated_frames;
    return 1;
}

int at3dec_file_start_offset(const At3decFile* f, uint64_t* frames) {
    if (f == nullptr || frames == nullptr || !f->has_start_offset) return 0;
    *frames = f->start_offset;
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
    if (f != nullptr && f->render.active) {
            return render_read_s16(*f, interleaved, frames, got);
    }
    return read_frames(f, interleaved, frames, got, write_s16);
}

int at3dec_file_read_float(At3decFile* f, float* interleaved, size_t frames, size_t* got) {
    if (f != nullptr && f->render.active) {
            return render_read_float(*f, interleaved, frames, got);
    }
    return read_frames(f, interleaved, frames, got, write_float);
}

int at3dec_file_seek(At3decFile* f, uint64_t frame) {
    if (f == nullptr) return AT3DEC_ERR_INVALID_ARGUMENT;
    return f->render.active ? render_seek(*f, frame) : stream_seek(*f, frame);
}

uint64_t at3dec_file_tell(const At3decFile* f) {
    if (f == nullptr) return 0;
    return f->render.active ? f->render.position : f->position;
}

int at3dec_file_set_render(At3decFile* f, const At3decRender* render) {
    if (f == nullptr) return AT3DEC_ERR_INVALID_ARGUMENT;
    return set_render(*f, render);
}

int at3dec_file_render_loop(const At3decFile* f, uint64_t* start, uint64_t* end) {
    if (f == nullptr || start == nullptr || end == nullptr) return 0;
    return render_loop(*f, *start, *end);
}

int at3dec_file_write_wav(At3decFile* f, const At3decWavOptions* options, At3decWriteFn write, void* opaque) {
    if (f == nullptr || write == nullptr) return AT3DEC_ERR_INVALID_ARGUMENT;
    try {
        return write_reader_wav(*f, options, write, opaque);
    } catch (const std::bad_alloc&) {
        return AT3DEC_ERR_OUT_OF_MEMORY;
    }
}

void at3dec_file_close(At3decFile* f) { delete f; }

}  // extern "C"

// ------------------------------------------------- the plain stream, inside

namespace at3dec {

uint64_t stream_frames(const At3decFile& f) { return f.frames; }

uint64_t stream_tell(const At3decFile& f) { return f.position; }

int stream_read_float(At3decFile& f, float* interleaved, std::size_t frames, std::size_t* got) {
    return read_frames(&f, interleaved, frames, got, write_float);
}

int stream_read_s16(At3decFile& f, int16_t* interleaved, std::size_t frames, std::size_t* got) {
    return read_frames(&f, interleaved, frames, got, write_s16);
}

void reader_log(const At3decFile& f, int level, const char* format, ...) {
    if (f.host.log.write == nullptr || level > f.host.log.max_level) return;  // silent: nothing to format
    char message[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    log_message(f.host.log, level, "%s", message);
}

RenderState& render_state(At3decFile& f) { return f.render; }

const RenderState& render_state(const At3decFile& f) { return f.render; }

int stream_seek(At3decFile& f, uint64_t frame) {
    if (frame > f.frames) return AT3DEC_ERR_INVALID_ARGUMENT;
    if (frame == f.frames) {  // the end: nothing more to decode
        restart_at(f, f.block_count, f.frames);
        f.position = frame;
        return AT3DEC_OK;
    }
    try {
        const int result = seek_to(f, frame);
        if (result != AT3DEC_OK) {  // reads nothing until a seek succeeds
            restart_at(f, f.block_count, f.frames);
            f.position = f.frames;
        }
        return result;
    } catch (const std::bad_alloc&) {
        restart_at(f, f.block_count, f.frames);
        f.position = f.frames;
        return AT3DEC_ERR_OUT_OF_MEMORY;
    }
}

FileReaderWork file_reader_work(const At3decFile* f) {
    return FileReaderWork{f->blocks_parsed, f->blocks_decoded,
                          f->checkpoints.capacity() * sizeof(Checkpoint) + f->checkpoint_states.capacity(),
                          f->checkpoint_interval};
}

}  // namespace at3dec
