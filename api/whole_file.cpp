/*
 * Decodes a whole in-memory WAVE stream into a 16-bit PCM WAVE file. WholeFileDecode::prepare
 * parses and checks the stream, opens the codec's decoder, counts the output frames with that
 * decoder and resets it, so the header's size is fixed before run() decodes block by block,
 * interleaves to 16-bit and hands pieces of about 64 KiB to a write callback.
 * decode_wave_stream_with streams to the host's writer; decode_wave_with allocates exactly
 * output_size() bytes and fills them through write_to_memory. check_stream_fields,
 * stream_fields_from_fmt and parse_stream turn the 'fmt ' and 'data' chunks into At3decStreamInfo.
 */
#include "api/whole_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "container/wave_container.h"
#include "dsp/pcm16.h"

namespace at3dec {

namespace {

// Room per channel for one block: more than any decoder writes (a faulty one is clamped to it).
constexpr int kChannelBufferSamples = 4096;
// Output is handed to the writer in pieces of about this size.
constexpr std::size_t kOutputPieceBytes = 65536;

// One file from the checks to the last byte. prepare() makes every check that
// can fail and takes every buffer; run() then only decodes and writes.
class WholeFileDecode {
public:
    // host is held by reference and must outlive the decode.
    WholeFileDecode(CodecLookup codecs, const HostSettings& host) : codecs_(codecs), host_(host) {}
    // decoder_ stays null when prepare fails before opening it, and then nothing is closed.
    ~WholeFileDecode() {
        if (decoder_ != nullptr) codec_->close(decoder_);
    }
    WholeFileDecode(const WholeFileDecode&) = delete;
    WholeFileDecode& operator=(const WholeFileDecode&) = delete;

    int prepare(const uint8_t* image, std::size_t size) {
        const int checked = parse_stream(image, size, info_);
        if (checked != AT3DEC_OK) return checked;

        codec_ = codecs_(info_.format_tag);
        if (codec_ == nullptr) return AT3DEC_ERR_UNKNOWN_FORMAT;
        decoder_ = open_decoder(*codec_, info_, *host_.kernels, host_.log);
        if (decoder_ == nullptr) return AT3DEC_ERR_DECODER_REFUSED;

        block_size_ = static_cast<uint64_t>(info_.block_align);
        block_count_ = whole_blocks(info_);

        // The count parses with the decoder that then decodes, from a fresh state.
        frames_ = count_stream_frames(*codec_, decoder_, info_);
        // Without the reset, run would decode starting from the state the count left behind.
        codec_->reset(decoder_);
        if (frames_ == 0) return AT3DEC_ERR_NOTHING_DECODED;
        // Two bytes per sample: 1000 stereo frames make 4000 bytes.
        sample_bytes_ = frames_ * static_cast<uint64_t>(info_.channels) * 2;
        if (sample_bytes_ > MAX_WAVE_SAMPLE_BYTES) return AT3DEC_ERR_OUTPUT_TOO_LARGE;

        channel_storage_.assign(2 * kChannelBufferSamples, 0.0f);
        // The piece holds 64 KiB, the header and one full stereo block (2 channels × 2 bytes ×
        // 4096), so after a flush any block fits.
        piece_.resize(kOutputPieceBytes + WAVE_HEADER_SIZE + 2 * 2 * kChannelBufferSamples);
        return AT3DEC_OK;
    }

    // Header plus samples; decode_wave_with allocates exactly this.
    uint64_t output_size() const { return WAVE_HEADER_SIZE + sample_bytes_; }

    int run(At3decWriteFn write, void* opaque) {
        write_ = write;
        opaque_ = opaque;
        // The header goes into the piece first and leaves with the first flush.
        write_wave_header(piece_.data(), static_cast<unsigned>(info_.channels),
                          static_cast<uint32_t>(info_.sample_rate), sample_bytes_);
        filled_ = WAVE_HEADER_SIZE;

        // Two buffers of kChannelBufferSamples floats; mono uses only the first.
        float* const channel_buffers[2] = {channel_storage_.data(), channel_storage_.data() + kChannelBufferSamples};
        const int channels = info_.channels;
        const std::size_t frame_bytes = static_cast<std::size_t>(channels) * 2;
        // The count pass fixed the header; the body never disagrees with it.
        BlockCursor cursor{codec_, decoder_, info_.block_align, block_count_, frames_};
        while (!cursor.at_end()) {
            bool decoded = false;
            const uint8_t* block = info_.data + cursor.next_block * block_size_;
            const int count = cursor.step(block, channel_buffers, kChannelBufferSamples, decoded);
            // A block that yields no samples adds nothing to the output.
            if (count <= 0) continue;
            // Flushes when this block's bytes would overflow the piece; the piece's size leaves
            // room for them afterward.
            if (!make_room(static_cast<std::size_t>(count) * frame_bytes)) return AT3DEC_ERR_WRITE_FAILED;
            interleave_pcm16(*host_.kernels, channel_buffers, channels, count, piece_.data() + filled_);
            filled_ += static_cast<std::size_t>(count) * frame_bytes;
        }
        // Pads with zero samples so the body reaches the frames_ announced in the header.
        uint64_t remaining = frames_ - cursor.frames_before_next;
        while (remaining > 0) {  // only if a decoder yielded fewer samples than counted
            const std::size_t frames_now = static_cast<std::size_t>(std::min<uint64_t>(remaining, kChannelBufferSamples));
            if (!make_room(frames_now * frame_bytes)) return AT3DEC_ERR_WRITE_FAILED;
            std::memset(piece_.data() + filled_, 0, frames_now * frame_bytes);
            filled_ += frames_now * frame_bytes;
            remaining -= frames_now;
        }
        // Hands over whatever is left in the piece.
        return flush() ? AT3DEC_OK : AT3DEC_ERR_WRITE_FAILED;
    }

private:
    bool flush() {
        if (filled_ == 0) return true;
        // The writer returns 0 on success; filled_ resets either way.
        const bool ok = write_(opaque_, piece_.data(), filled_) == 0;
        filled_ = 0;
        return ok;
    }

    // Hands over the full piece when `bytes` more would not fit in it.
    bool make_room(std::size_t bytes) { return filled_ + bytes <= piece_.size() ? true : flush(); }

    CodecLookup codecs_;
    const HostSettings& host_;
    At3decStreamInfo info_{};
    const Codec* codec_ = nullptr;
    void* decoder_ = nullptr;
    uint64_t block_size_ = 0;
    uint64_t block_count_ = 0;
    uint64_t frames_ = 0;
    uint64_t sample_bytes_ = 0;
    std::vector<float> channel_storage_;
    std::vector<uint8_t> piece_;
    std::size_t filled_ = 0;
    At3decWriteFn write_ = nullptr;
    void* opaque_ = nullptr;
};

// Where the next byte goes in the malloc'd buffer, and its end.
struct MemoryOutput {
    uint8_t* next;
    uint8_t* end;
};

int write_to_memory(void* opaque, const unsigned char* bytes, std::size_t size) {
    MemoryOutput& out = *static_cast<MemoryOutput*>(opaque);
    // A write past the buffer's end returns nonzero, which makes run fail.
    if (size > static_cast<std::size_t>(out.end - out.next)) return 1;
    std::memcpy(out.next, bytes, size);
    out.next += size;
    return 0;
}

}  // namespace

int check_stream_fields(const At3decStreamInfo& info) {
    // One or two channels and a positive block size, then the built-in codec's own check of its
    // fields.
    if ((info.channels != 1 && info.channels != 2) || info.block_align <= 0) return AT3DEC_ERR_UNSUPPORTED_LAYOUT;
    const Codec* codec = builtin_codec(info.format_tag);
    return codec == nullptr ? AT3DEC_ERR_UNKNOWN_FORMAT : codec->check_fields(info);
}

int stream_fields_from_fmt(const uint8_t* fmt_body, uint32_t fmt_size, At3decStreamInfo& info) {
    WaveInfo wave;
    read_format_fields(fmt_body, fmt_size, wave);
    At3decStreamInfo found{};
    found.format_tag = wave.format_tag;
    found.channels = wave.channels;
    found.sample_rate = static_cast<int>(wave.sample_rate);
    found.block_align = wave.block_align;
    // Codec data follows the 18 bytes of the common format fields; a body of 18 bytes or fewer has
    // none.
    found.codec_data = fmt_body + 18;
    found.codec_data_size = fmt_size > 18 ? fmt_size - 18 : 0;
    const int checked = check_stream_fields(found);
    if (checked != AT3DEC_OK) return checked;
    // A stream whose codec takes an extensible tag is refused as an unknown format when
    // has_registered_subformat holds.
    if (builtin_codec(found.format_tag)->extensible_tag && has_registered_subformat(fmt_body, fmt_size))
        return AT3DEC_ERR_UNKNOWN_FORMAT;
    // info is written only on success.
    info = found;
    return AT3DEC_OK;
}

int parse_stream(const uint8_t* image, std::size_t size, At3decStreamInfo& info) {
    WaveInfo wave;
    switch (parse_wave(image, size, wave)) {
        case WaveParseStatus::not_riff: return AT3DEC_ERR_NOT_RIFF_WAVE;
        case WaveParseStatus::missing_chunks: return AT3DEC_ERR_MISSING_CHUNKS;
        case WaveParseStatus::read_failed: return AT3DEC_ERR_READ_FAILED;  // not from memory
        case WaveParseStatus::ok: break;
    }
    At3decStreamInfo found{};
    const int checked = stream_fields_from_fmt(wave.fmt_body, wave.fmt_size, found);
    if (checked != AT3DEC_OK) return checked;
    // data points into the image, so the info is valid only while the image lives.
    found.data = wave.data_bytes;
    found.data_size = wave.data_size;
    info = found;
    return AT3DEC_OK;
}

int decode_wave_stream_with(const uint8_t* image, std::size_t size, CodecLookup codecs, const HostSettings& host,
                            At3decWriteFn write, void* opaque) {
    // Every check and allocation happens in prepare, so a failure there writes nothing.
    WholeFileDecode decode(codecs, host);
    const int prepared = decode.prepare(image, size);
    if (prepared != AT3DEC_OK) return prepared;
    return decode.run(write, opaque);
}

int decode_wave_with(const uint8_t* image, std::size_t size, CodecLookup codecs, const HostSettings& host,
                     uint8_t** pcm_wave, std::size_t* pcm_wave_size) {
    *pcm_wave = nullptr;
    *pcm_wave_size = 0;
    WholeFileDecode decode(codecs, host);
    const int prepared = decode.prepare(image, size);
    if (prepared != AT3DEC_OK) return prepared;
    const uint64_t total = decode.output_size();
    // Guards a size_t narrower than 64 bits.
    if (total > SIZE_MAX) return AT3DEC_ERR_OUT_OF_MEMORY;
    auto* buffer = static_cast<uint8_t*>(std::malloc(static_cast<std::size_t>(total)));
    if (buffer == nullptr) return AT3DEC_ERR_OUT_OF_MEMORY;
    MemoryOutput out{buffer, buffer + total};
    const int result = decode.run(write_to_memory, &out);  // fills the buffer exactly
    if (result != AT3DEC_OK) {
        // On failure the buffer is freed and the outputs stay null and 0.
        std::free(buffer);
        return result;
    }
    *pcm_wave = buffer;
    *pcm_wave_size = static_cast<std::size_t>(total);
    return AT3DEC_OK;
}

}  // namespace at3dec
