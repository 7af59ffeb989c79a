/*
 * Writes a WAVE file to the host's write callback. Opening fixes sample format, channel count,
 * rate and the total frame count, so every size in the header is known before any sample; loops
 * may be added only until the header is produced. Each write converts frames into a byte piece
 * handed to write() once about 64 KiB gather, with the header put in front of the first frames.
 * finish emits the header if nothing was written, flushes, and succeeds only if exactly the
 * announced frames arrived. write_reader_wav drives the writer from a file reader, copying its
 * plain or rendered output and, when asked, its loops shifted into output frames.
 */
#include "api/wav_writer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "api/file_reader.h"
#include "api/render.h"
#include "container/wave_container.h"
#include "core/log.h"
#include "dsp/pcm16.h"

using namespace at3dec;

namespace {

// Bytes handed to the host's write() at once (the last piece may be shorter).
constexpr std::size_t kPieceBytes = 65536;
// Frames a whole-reader write reads at once.
constexpr std::size_t kReadFrames = 4096;
// The RIFF size field is 32 bits.
constexpr uint64_t kMaxRiffSize = 0xFFFFFFFFull;
// The most loops a 'smpl' chunk gets, as the reader accepts.
constexpr std::size_t kMaxLoops = MAX_WAVE_LOOPS;

// Format tags of the 'fmt ' chunk: 1 integer PCM, 3 IEEE float; 60 is the MIDI unity note written
// into 'smpl'.
constexpr uint32_t kFormatPcm = 1;
constexpr uint32_t kFormatFloat = 3;
constexpr uint32_t kUnityNote = 60;

// Applied to both caller options and the defaults; nonzero reserved bytes are refused.
bool options_known(const At3decWavOptions& options) {
    if (options.sample_format != AT3DEC_WAV_S16 && options.sample_format != AT3DEC_WAV_FLOAT) return false;
    if (options.write_loops != 0 && options.write_loops != 1) return false;
    for (unsigned char byte : options.reserved)
        if (byte != 0) return false;
    return true;
}

// Null takes the library defaults; otherwise the caller's options are copied as given.
At3decWavOptions options_or_defaults(const At3decWavOptions* options) {
    At3decWavOptions chosen;
    if (options != nullptr) return *options;
    at3dec_default_wav_options(&chosen);
    return chosen;
}

// RIFF fields are little-endian, low byte first.
void put_le16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_le32(std::vector<uint8_t>& out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

void put_id(std::vector<uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }

}  // namespace

// The fields set by at3dec_wav_writer_open stay fixed; header_written flips when the header is
// built, after which the loops and so the header's sizes can no longer change.
struct At3decWavWriter {
    At3decWriteFn write = nullptr;
    void* opaque = nullptr;
    bool is_float = false;
    bool write_loops = false;
    int channels = 0;
    uint32_t sample_rate = 0;
    uint64_t frames = 0;
    std::vector<WaveLoop> loops;

    bool header_written = false;
    bool failed = false;
    uint64_t frames_written = 0;
    std::vector<uint8_t> piece;  // bytes not yet handed over

    // Example: stereo float is 8 bytes per frame, mono 16-bit is 2.
    uint64_t bytes_per_frame() const { return static_cast<uint64_t>(channels) * (is_float ? 4u : 2u); }

    // Every byte before the samples but the data chunk's 8.
    uint64_t chunks_before_data() const {
        // 'WAVE' (4), the fmt chunk's 8-byte head and 16-byte body (18 for float, with its
        // extension size), a 12-byte 'fact' chunk for float, and the 'smpl' chunk with its loops.
        // For 16-bit without loops this is 28, plus 8 for the data head, giving the 36 + data of a
        // 44-byte header.
        uint64_t size = 4 + 8 + (is_float ? 18 : 16);
        if (is_float) size += 8 + 4;
        if (!loops.empty()) size += 8 + SAMPLER_HEADER_SIZE + SAMPLER_LOOP_SIZE * loops.size();
        return size;
    }

    // The RIFF size field's value, or more than kMaxRiffSize when it would not fit.
    uint64_t riff_size() const {
        const uint64_t per_frame = bytes_per_frame();
        // Comparing frames with the quotient avoids overflowing frames * per_frame; per_frame is
        // at least 2 because open refuses fewer than one channel.
        if (frames > kMaxRiffSize / per_frame) return kMaxRiffSize + 1;
        return chunks_before_data() + 8 + frames * per_frame;
    }

    // Nanoseconds per sample, rounded; 0 for a file that states a rate of 0.
    uint32_t sample_period_ns() const {
        // Example: 44100 Hz gives (1000000000 + 22050) / 44100 = 22676 ns.
        return sample_rate == 0 ? 0 : static_cast<uint32_t>((1000000000ull + sample_rate / 2) / sample_rate);
    }

    void header(std::vector<uint8_t>& out) const {
        // Fits 32 bits because open and add_loop keep riff_size within kMaxRiffSize.
        const uint32_t data_bytes = static_cast<uint32_t>(frames * bytes_per_frame());
        const unsigned channel_count = static_cast<unsigned>(channels);
        // 16-bit audio without loops gets the same header as a whole-file decode.
        if (!is_float && loops.empty()) {  // the program's own 44 bytes
            out.resize(WAVE_HEADER_SIZE);
            write_wave_header(out.data(), channel_count, sample_rate, data_bytes);
            return;
        }
        const uint32_t sample_bytes = is_float ? 4u : 2u;
        put_id(out, "RIFF");
        put_le32(out, static_cast<uint32_t>(riff_size()));
        put_id(out, "WAVE");
        put_id(out, "fmt ");
        put_le32(out, is_float ? 18 : 16);
        put_le16(out, is_float ? kFormatFloat : kFormatPcm);
        put_le16(out, channel_count);
        put_le32(out, sample_rate);
        // Bytes per second, then bytes per frame.
        put_le32(out, sample_rate * channel_count * sample_bytes);
        put_le16(out, channel_count * sample_bytes);
        put_le16(out, sample_bytes * 8);
        if (is_float) {
            put_le16(out, 0);  // no extension
            put_id(out, "fact");
            put_le32(out, 4);
            // The 'fact' chunk states the frame count.
            put_le32(out, static_cast<uint32_t>(frames));
        }
        if (!loops.empty()) {
            put_id(out, "smpl");
            put_le32(out, static_cast<uint32_t>(SAMPLER_HEADER_SIZE + SAMPLER_LOOP_SIZE * loops.size()));
            put_le32(out, 0);  // manufacturer
            put_le32(out, 0);  // product
            put_le32(out, sample_period_ns());
            put_le32(out, kUnityNote);
            put_le32(out, 0);  // pitch fraction
            put_le32(out, 0);  // SMPTE format
            put_le32(out, 0);  // SMPTE offset
            put_le32(out, static_cast<uint32_t>(loops.size()));
            put_le32(out, 0);  // sampler data
            for (std::size_t i = 0; i < loops.size(); ++i) {
                // Each loop's cue id is its index.
                put_le32(out, static_cast<uint32_t>(i));  // cue id
                put_le32(out, 0);                         // forward
                put_le32(out, loops[i].start);
                put_le32(out, loops[i].end);
                put_le32(out, 0);  // fraction
                put_le32(out, 0);  // play count: forever
            }
        }
        put_id(out, "data");
        put_le32(out, data_bytes);
    }

    // piece is cleared even on failure; failed then makes later appends and finish return
    // AT3DEC_ERR_WRITE_FAILED without calling write() again.
    bool flush() {
        if (piece.empty()) return true;
        const bool ok = write(opaque, piece.data(), piece.size()) == 0;
        piece.clear();
        if (!ok) failed = true;
        return ok;
    }

    // The header is appended to piece rather than written, so it goes out with the first frames in
    // one call.
    bool start() {
        if (header_written) return true;
        header(piece);
        header_written = true;
        return true;
    }

    // Appends the bytes of count frames, made by `convert`, in pieces.
    template <typename Convert>
    int append(std::size_t count, Convert convert) {
        // Checking against the frames left keeps frames_written within frames, so the subtraction
        // never wraps.
        if (failed) return AT3DEC_ERR_WRITE_FAILED;
        if (count > frames - frames_written) return AT3DEC_ERR_INVALID_ARGUMENT;
        start();
        const std::size_t per_frame = static_cast<std::size_t>(bytes_per_frame());
        std::size_t done = 0;
        while (done < count) {
            // Flushes before a frame would push the piece past 64 KiB.
            if (piece.size() + per_frame > kPieceBytes && !flush()) return AT3DEC_ERR_WRITE_FAILED;
            // Example: stereo 16-bit (4 bytes per frame) behind the 44-byte header leaves room for
            // (65536 - 44) / 4 = 16373 frames.
            const std::size_t room = std::max<std::size_t>(1, (kPieceBytes - piece.size()) / per_frame);
            const std::size_t now = std::min(count - done, room);
            const std::size_t at = piece.size();
            piece.resize(at + now * per_frame);
            // convert fills exactly now frames' bytes, starting at frame done of this call's
            // input.
            convert(done, now, piece.data() + at);
            done += now;
        }
        frames_written += count;
        return AT3DEC_OK;
    }
};

namespace {

// Unlike put_le16 and put_le32, these store into bytes already sized rather than appending.
void store_le16(uint8_t* out, uint16_t v) {
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
}

void store_le32(uint8_t* out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>(v >> (8 * k));
}

}  // namespace

extern "C" {

// The memset zeroes the reserved bytes so the defaults pass options_known.
void at3dec_default_wav_options(At3decWavOptions* options) {
    if (options == nullptr) return;
    std::memset(options, 0, sizeof *options);
    options->sample_format = AT3DEC_WAV_S16;
    options->write_loops = 0;
}

int at3dec_wav_writer_open(uint32_t sample_rate, int channels, uint64_t frames, const At3decWavOptions* options,
                           At3decWriteFn write, void* opaque, At3decWavWriter** out) {
    // *out is cleared first so a failed open never leaves a stale pointer.
    if (out != nullptr) *out = nullptr;
    const At3decWavOptions chosen = options_or_defaults(options);
    // Any sample rate is taken, 0 included, which sample_period_ns allows for.
    if (out == nullptr || write == nullptr || channels < 1 || channels > 2 || !options_known(chosen))
        return AT3DEC_ERR_INVALID_ARGUMENT;
    At3decWavWriter* w = new (std::nothrow) At3decWavWriter();
    if (w == nullptr) return AT3DEC_ERR_OUT_OF_MEMORY;
    w->write = write;
    w->opaque = opaque;
    w->is_float = chosen.sample_format == AT3DEC_WAV_FLOAT;
    w->write_loops = chosen.write_loops == 1;
    w->channels = channels;
    w->sample_rate = sample_rate;
    w->frames = frames;
    // Refuses a file whose RIFF size would not fit 32 bits before any byte is written; stereo
    // float, at 8 bytes per frame, allows about 536 million frames.
    if (w->riff_size() > kMaxRiffSize) {
        delete w;
        return AT3DEC_ERR_OUTPUT_TOO_LARGE;
    }
    try {
        // Reserving the full piece up front keeps appends from reallocating and lets an allocation
        // failure show here.
        w->piece.reserve(kPieceBytes);
    } catch (const std::bad_alloc&) {
        delete w;
        return AT3DEC_ERR_OUT_OF_MEMORY;
    }
    *out = w;
    return AT3DEC_OK;
}

int at3dec_wav_writer_add_loop(At3decWavWriter* w, uint64_t start, uint64_t end) {
    // Loops are refused once the header is built; end is inclusive and must name a frame inside
    // the file. These checks apply even when loops are not written.
    if (w == nullptr || w->header_written || end < start || end >= w->frames) return AT3DEC_ERR_INVALID_ARGUMENT;
    // With write_loops off, a valid loop is accepted but not recorded.
    if (!w->write_loops) return AT3DEC_OK;
    if (w->loops.size() >= kMaxLoops) return AT3DEC_ERR_INVALID_ARGUMENT;
    try {
        // end < frames, and frames fit a 32-bit RIFF size: both fit 32 bits.
        w->loops.push_back(WaveLoop{static_cast<uint32_t>(start), static_cast<uint32_t>(end)});
    } catch (const std::bad_alloc&) {
        return AT3DEC_ERR_OUT_OF_MEMORY;
    }
    // The loop is dropped again if it would push the RIFF size past 32 bits, leaving the writer as
    // it was.
    if (w->riff_size() > kMaxRiffSize) {
        w->loops.pop_back();
        return AT3DEC_ERR_OUTPUT_TOO_LARGE;
    }
    return AT3DEC_OK;
}

// A float file gets each sample's bits as stored; a 16-bit file gets them through
// pcm16_from_float.
int at3dec_wav_write_float(At3decWavWriter* w, const float* interleaved, size_t frames) {
    if (w == nullptr || (interleaved == nullptr && frames > 0)) return AT3DEC_ERR_INVALID_ARGUMENT;
    const std::size_t channels = static_cast<std::size_t>(w->channels);
    if (w->is_float)
        return w->append(frames, [&](std::size_t first, std::size_t count, uint8_t* out) {
            for (std::size_t i = 0; i < count * channels; ++i) {
                uint32_t bits;
                // memcpy reads the float's bits without aliasing it as an integer.
                std::memcpy(&bits, &interleaved[first * channels + i], 4);
                store_le32(out + 4 * i, bits);
            }
        });
    return w->append(frames, [&](std::size_t first, std::size_t count, uint8_t* out) {
        for (std::size_t i = 0; i < count * channels; ++i)
            store_le16(out + 2 * i, static_cast<uint16_t>(pcm16_from_float(interleaved[first * channels + i])));
    });
}

int at3dec_wav_write_s16(At3decWavWriter* w, const int16_t* interleaved, size_t frames) {
    // 16-bit input goes only into 16-bit files.
    if (w == nullptr || (interleaved == nullptr && frames > 0) || w->is_float) return AT3DEC_ERR_INVALID_ARGUMENT;
    const std::size_t channels = static_cast<std::size_t>(w->channels);
    return w->append(frames, [&](std::size_t first, std::size_t count, uint8_t* out) {
        for (std::size_t i = 0; i < count * channels; ++i)
            store_le16(out + 2 * i, static_cast<uint16_t>(interleaved[first * channels + i]));
    });
}

int at3dec_wav_writer_finish(At3decWavWriter* w) {
    if (w == nullptr) return AT3DEC_ERR_INVALID_ARGUMENT;
    // A failed write() stays failed; nothing more is handed over.
    if (w->failed) return AT3DEC_ERR_WRITE_FAILED;
    try {
        // Produces the header when no frames were appended, as for a file announced with 0 frames.
        w->start();
    } catch (const std::bad_alloc&) {
        return AT3DEC_ERR_OUT_OF_MEMORY;
    }
    if (!w->flush()) return AT3DEC_ERR_WRITE_FAILED;
    // Success only when exactly the announced frames were appended; a shortfall returns
    // AT3DEC_ERR_INVALID_ARGUMENT after the bytes have already gone out.
    return w->frames_written == w->frames ? AT3DEC_OK : AT3DEC_ERR_INVALID_ARGUMENT;
}

// Deleting discards any bytes still in piece; only finish hands them over.
void at3dec_wav_writer_close(At3decWavWriter* w) { delete w; }

}  // extern "C"

namespace at3dec {

namespace {

// Closes the writer on every return path of write_reader_wav; closing null deletes nothing.
struct WriterCloser {
    At3decWavWriter* writer = nullptr;
    ~WriterCloser() { at3dec_wav_writer_close(writer); }
};

// The file's loops that lie in the output as plain stream frames, shifted to
// output frames; the others are logged and left out.
int add_reader_loops(const At3decFile& f, At3decWavWriter& w) {
    // With a render active, output frame 0 is stream frame render.first and only the first
    // straight output frames are plain stream frames; without one, the whole stream is.
    const RenderState& render = render_state(f);
    const uint64_t first = render.active ? render.first : 0;
    const uint64_t straight = render.active ? render.straight : stream_frames(f);
    const int count = at3dec_file_loop_count(&f);
    for (int i = 0; i < count; ++i) {
        uint64_t start = 0;
        uint64_t end = 0;
        at3dec_file_loop(&f, i, &start, &end);
        // end < start and start < first are tested first, so end - first cannot wrap. Example:
        // first 1000, straight 500: loop 1200 to 1499 is written as 200 to 499, loop 1200 to 1500
        // is left out.
        if (end < start || start < first || end - first >= straight) {
            reader_log(f, LOG_LEVEL_WARNING, "loop %d (frames %llu to %llu) does not lie in the output; not written", i,
                     static_cast<unsigned long long>(start), static_cast<unsigned long long>(end));
            continue;
        }
        // A refusal from the writer, such as too many loops or too large a file, ends the whole
        // write.
        const int added = at3dec_wav_writer_add_loop(&w, start - first, end - first);
        if (added != AT3DEC_OK) return added;
    }
    return AT3DEC_OK;
}

// Reads through the public reader functions, so an active render's loops and fade reach the file.
template <typename Sample, typename Read, typename Write>
int copy_samples(At3decFile& f, At3decWavWriter& w, uint64_t frames, Read read, Write write) {
    const std::size_t channels = static_cast<std::size_t>(at3dec_file_channels(&f));
    std::vector<Sample> buffer(kReadFrames * channels);
    uint64_t left = frames;
    while (left > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(left, kReadFrames));
        std::size_t got = 0;
        const int result = read(&f, buffer.data(), want, &got);
        if (result != AT3DEC_OK) return result;
        // A reader that yields nothing stops the copy; finish then reports the frame shortfall.
        if (got == 0) break;  // not expected: the reader's length is exact
        const int written = write(&w, buffer.data(), got);
        if (written != AT3DEC_OK) return written;
        left -= got;
    }
    return AT3DEC_OK;
}

}  // namespace

int write_reader_wav(At3decFile& f, const At3decWavOptions* options, At3decWriteFn write, void* opaque) {
    const At3decWavOptions chosen = options_or_defaults(options);
    // A forever render has no end, so there is no frame count to announce.
    if (!options_known(chosen) || render_state(f).forever) return AT3DEC_ERR_INVALID_ARGUMENT;
    const uint64_t frames = at3dec_file_frames(&f);
    WriterCloser writer;
    int result = at3dec_wav_writer_open(at3dec_file_sample_rate(&f), at3dec_file_channels(&f), frames, &chosen, write,
                                        opaque, &writer.writer);
    if (result != AT3DEC_OK) return result;
    if (chosen.write_loops == 1) {
        result = add_reader_loops(f, *writer.writer);
        if (result != AT3DEC_OK) return result;
    }
    // Starts from the output's first frame wherever the reader stood.
    result = render_state(f).active ? render_seek(f, 0) : stream_seek(f, 0);
    if (result != AT3DEC_OK) return result;
    result = chosen.sample_format == AT3DEC_WAV_FLOAT
                 ? copy_samples<float>(f, *writer.writer, frames, at3dec_file_read_float, at3dec_wav_write_float)
                 : copy_samples<int16_t>(f, *writer.writer, frames, at3dec_file_read_s16, at3dec_wav_write_s16);
    if (result != AT3DEC_OK) return result;
    // finish flushes the last piece and checks that every announced frame was written.
    return at3dec_wav_writer_finish(writer.writer);
}

}  // namespace at3dec
