// The ATRAC3 decoder as the driver sees it: set-up from the codec settings,
// one call per coded block, release; and the road of one block.
#include "atrac3/atrac3_decoder.h"

#include <cstring>
#include <new>

#include "atrac3/atrac3_tables.h"
#include "core/aligned_memory.h"
#include "core/log.h"
#include "dsp/atrac_common_tables.h"
#include "dsp/gain_compensation.h"
#include "dsp/mdct.h"

namespace at3dec {

namespace {

// The fmt chunk from byte 18 on is accepted only at exactly 14 bytes; create reads little-endian
// 16-bit fields at offsets 0, 6, 8, 10 and 12 of it.
constexpr int kExtradataSize = 14;
constexpr int kMdctLog2Size = 9;
// The MDCT plan is made at 2^9 = 512 points with this output scale.
constexpr double kMdctScale = 1.0 / 32768.0;
// Zero bytes kept past the block copy in work_bytes, added after block_align is rounded up to a
// multiple of 4.
constexpr int kSlackBytes = 32;

// Little-endian: bytes {0x10, 0x01} give 0x110 = 272.
int read_le16(const uint8_t* bytes) { return bytes[0] | (bytes[1] << 8); }

// Frees whatever create has set up so far and returns null. Fields not yet set are still zero from
// alloc_zeroed and value-initialisation.
Atrac3Decoder* reject(Atrac3Decoder* decoder) {
    atrac3_destroy(decoder);
    return nullptr;
}

// Writes 1024 zero floats into each channel's output array.
void silence(float* const* output, int channels) {
    for (int c = 0; c < channels; ++c) std::memset(output[c], 0, ATRAC3_OUTPUT_SAMPLES * sizeof(float));
}

}  // namespace

void atrac3_prepare_tables() {
    atrac3_build_static_tables();
    build_atrac_common_tables();
}

Atrac3Decoder* atrac3_create(int channels, int block_align, const uint8_t* extradata, int extradata_size,
                             const DspKernels& kernels, const Log& log) {
    // The decoder lives in zeroed memory with placement new; destroy releases it with free_aligned
    // and runs no destructor.
    void* memory = alloc_zeroed(sizeof(Atrac3Decoder));
    if (memory == nullptr) return nullptr;
    Atrac3Decoder* decoder = new (memory) Atrac3Decoder();
    decoder->channels = channels;
    decoder->block_align = block_align;
    decoder->kernels = &kernels;
    decoder->log = log;

    atrac3_prepare_tables();  // builds each shared table once per process

    // Rejected before any byte of extradata is read, so a null pointer or a wrong size never
    // reaches read_le16.
    if (extradata_size != kExtradataSize || extradata == nullptr) {
        log_message(log, LOG_LEVEL_ERROR, "Unknown extradata size %d.", extradata_size);
        return reject(decoder);
    }
    // These three fields are only logged; nothing below uses them.
    log_message(log, LOG_LEVEL_DEBUG, "[0-1] %d", read_le16(extradata + 0));
    log_message(log, LOG_LEVEL_DEBUG, "[8-9] %d", read_le16(extradata + 8));
    log_message(log, LOG_LEVEL_DEBUG, "[12-13] %d", read_le16(extradata + 12));

    // Any nonzero value at bytes 6-7 selects joint stereo.
    decoder->coding_mode = read_le16(extradata + 6) != 0 ? CODING_MODE_JOINT_STEREO : CODING_MODE_STEREO;

    // Every accepted block holds channels x frame_factor units of 96, 152 or 192 bytes.
    const int frame_factor = read_le16(extradata + 10);
    // Widened so that channels x frame_factor x 192 cannot overflow int. Example: 2 channels,
    // frame_factor 1 accept block_align 192, 304 or 384 only.
    const long long unit_bytes = static_cast<long long>(channels) * frame_factor;
    const long long align = block_align;
    if (channels < 1 || channels > 2 ||
        (align != unit_bytes * 96 && align != unit_bytes * 152 && align != unit_bytes * 192)) {
        log_message(log, LOG_LEVEL_ERROR, "Unknown frame/channel/frame_factor configuration %d/%d/%d", block_align,
                 channels, frame_factor);
        return reject(decoder);
    }

    // Joint stereo needs two channels, so a mono stream in that mode is rejected.
    if (decoder->coding_mode == CODING_MODE_STEREO) {
        log_message(log, LOG_LEVEL_DEBUG, "Normal stereo detected.");
    } else if (channels == 1) {
        log_message(log, LOG_LEVEL_ERROR, "Invalid coding mode");
        return reject(decoder);
    } else {
        log_message(log, LOG_LEVEL_DEBUG, "Joint stereo detected.");
    }

    // Example: block_align 384 gives 384 + 32 = 416 bytes; 385 rounds to 388, giving 420.
    const std::size_t work_size = ((static_cast<std::size_t>(block_align) + 3) & ~std::size_t{3}) + kSlackBytes;
    decoder->work_bytes = static_cast<uint8_t*>(alloc_zeroed(work_size));
    if (decoder->work_bytes == nullptr) return reject(decoder);

    if (mdct_plan_init(decoder->mdct, kMdctLog2Size, 1, kMdctScale) < 0) {
        log_message(log, LOG_LEVEL_ERROR, "Error initializing MDCT");
        return reject(decoder);
    }

    // One compensator, shared by the synthesis of every unit.
    gain_compensator_init(decoder->gain_compensator, 4, 3);

    // One unit per channel. Zeroed here, then constructed by atrac3_reset.
    void* units = alloc_zeroed(sizeof(SoundUnit) * static_cast<std::size_t>(channels));
    if (units == nullptr) return reject(decoder);
    decoder->units = static_cast<SoundUnit*>(units);
    // A new decoder starts from the same state that atrac3_reset gives a used one.
    atrac3_reset(decoder);
    return decoder;
}

// Value-initialises each unit and restores every history row and the QMF scratch. The next block
// then blends and filters from the same starting values as a fresh decoder.
void atrac3_reset(Atrac3Decoder* decoder) {
    for (int c = 0; c < decoder->channels; ++c) new (&decoder->units[c]) SoundUnit();
    for (auto& row : decoder->matrix_history)
        for (int32_t& selector : row) selector = 3;
    for (auto& row : decoder->weighting_history) {
        row[0] = 0;
        row[1] = 7;
    }
    std::memset(decoder->qmf_scratch, 0, sizeof decoder->qmf_scratch);
}

// A missing or short block yields 0, because decode fails before parsing anything and so changes
// no state. Otherwise the block is parsed without spectra. On success all units, the filters and
// possibly the joint parameters are renewed. On failure the first unit is renewed only if at least
// one unit was read in full, matching the partial synthesis in atrac3_decode_whole_block.
int atrac3_block_effect(Atrac3Decoder* decoder, const uint8_t* block, int block_size) {
    if (block == nullptr || block_size < decoder->block_align) return 0;
    BlockParse parsed;
    if (atrac3_parse_block_units(*decoder, block, parsed, false) == 0)
        return ATRAC3_DECODES | ATRAC3_RENEWS_FIRST_UNIT | (parsed.joint_parameters ? ATRAC3_READS_JOINT : 0);
    return (parsed.units > 0 ? ATRAC3_RENEWS_FIRST_UNIT : 0) | (parsed.joint_parameters ? ATRAC3_READS_JOINT : 0);
}

// Numbers are block + 1, so 0 means no block. Example: blocks 0 and 1 both decode and read joint.
// After block 0: last_decoded 1, last_first_unit 1, last_joint {0, 1}. After block 1:
// decoded_before 1, first_unit_before 1, joint_before {0, 1}, last_decoded 2, last_first_unit 2,
// last_joint {1, 2}.
void atrac3_note_block(Atrac3StateSources& s, uint64_t block, int effect) {
    const uint64_t number = block + 1;
    if (effect & ATRAC3_DECODES) {
        // What this block's synthesis starts from.
        s.decoded_before = s.last_decoded;
        s.first_unit_before = s.last_first_unit;
        s.joint_before[0] = s.last_joint[0];
        s.joint_before[1] = s.last_joint[1];
        s.last_decoded = number;
    }
    if (effect & ATRAC3_RENEWS_FIRST_UNIT) s.last_first_unit = number;
    if (effect & ATRAC3_READS_JOINT) {
        s.last_joint[0] = s.last_joint[1];
        s.last_joint[1] = number;
    }
}

// Insertion sort with duplicates dropped, turning numbers back into block indexes. blocks needs
// room for 8. Example: named {3,2,2,1,2,3,2,3} gives blocks {0,1,2} and a count of 3.
int atrac3_source_blocks(const Atrac3StateSources& s, uint64_t* blocks) {
    const uint64_t named[ATRAC3_MAX_SOURCE_BLOCKS] = {
        s.last_decoded,    s.decoded_before, s.first_unit_before, s.joint_before[0], s.joint_before[1],
        s.last_first_unit, s.last_joint[0],  s.last_joint[1]};
    int count = 0;
    for (const uint64_t number : named) {
        if (number == 0) continue;
        int at = count;
        while (at > 0 && blocks[at - 1] > number - 1) --at;
        // Larger entries were stepped over above, so an equal entry can only sit just before the
        // insertion point.
        if (at > 0 && blocks[at - 1] == number - 1) continue;
        for (int k = count; k > at; --k) blocks[k] = blocks[k - 1];
        blocks[at] = number - 1;
        ++count;
    }
    return count;
}

int atrac3_decode_whole_block(Atrac3Decoder& decoder, const uint8_t* block, float* const* output) {
    BlockParse parsed;
    const int result = atrac3_parse_block_units(decoder, block, parsed);

    // A unit read in full advances its overlap and gain history even when a
    // later unit of the same block is damaged.
    for (int c = 0; c < parsed.units; ++c)
        atrac3_synthesise_sound_unit(*decoder.kernels, decoder.mdct, decoder.gain_compensator, decoder.units[c],
                                     output[c]);
    // A failed block returns before unmixing and the QMF tree, so the joint-stereo blend and the
    // band filters' history stay as they were.
    if (result < 0) return result;

    // Runs on the band signals before they are merged, using the histories the parse moved on.
    if (decoder.coding_mode == CODING_MODE_JOINT_STEREO) {
        atrac3_unmix_bands(*decoder.kernels, output[0], output[1], decoder.matrix_history[0],
                           decoder.matrix_history[1]);
        atrac3_weight_bands(output[0], output[1], decoder.weighting_history[0], decoder.weighting_history[1]);
    }
    // Each channel's merge goes through the decoder's one qmf_scratch, so channels are merged one
    // after another.
    for (int c = 0; c < decoder.channels; ++c) atrac3_qmf_tree(decoder, decoder.units[c], output[c]);
    return 0;
}

int atrac3_decode_block(Atrac3Decoder* decoder, float* const* out, int& out_samples, const uint8_t* block,
                        int block_size) {
    // Every block, decoded or not, stands for 1024 samples per channel.
    out_samples = ATRAC3_OUTPUT_SAMPLES;

    // A short or missing block cannot be read in place without running off its end.
    int result = ERROR_INVALID_DATA;
    if (block != nullptr && block_size >= decoder->block_align)
        result = atrac3_decode_whole_block(*decoder, block, out);

    if (result < 0) {
        log_message(decoder->log, LOG_LEVEL_ERROR, "Frame decoding error!");
        // Whatever the failed block had written is half-finished band data or a
        // stale block, not audio: the block's samples become silence.
        silence(out, decoder->channels);
        return result;
    }
    // Reports block_align bytes consumed, even when block_size is larger.
    return decoder->block_align;
}

// Null is allowed. Frees the units, the work buffer and the MDCT plan, then the decoder memory
// itself.
void atrac3_destroy(Atrac3Decoder* decoder) {
    if (decoder == nullptr) return;
    free_and_clear(decoder->units);
    free_and_clear(decoder->work_bytes);
    mdct_plan_free(decoder->mdct);
    free_aligned(decoder);
}

}  // namespace at3dec
