/*
 * Implements the reader's render modes. set_render checks an At3decRender, works out the played
 * stream range (trimmed to the file's stated length and start offset when asked), picks a usable
 * loop, and stores only a few numbers in the reader's RenderState. render_read walks rendered
 * frames in runs that never cross a loop wrap or the fade start, maps each run's first frame to a
 * stream frame with stream_frame, seeks the plain stream only when the two disagree, and scales
 * frames from fade_start on by a linear fade. set_render ends with render_seek(f, 0), so reads
 * after it start at rendered frame 0.
 */
#include "api/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "api/file_reader.h"
#include "core/log.h"
#include "dsp/pcm16.h"

namespace at3dec {

namespace {

// The longest tail a render takes: round() of larger values loses whole frames
// in double precision.
constexpr double kMaxTailFrames = 9007199254740992.0;  // 2^53
// Fading 16-bit reads goes through floats in pieces of this many frames.
constexpr std::size_t kFadePieceFrames = 256;

// Lets uint64_t values be printed with %llu, since uint64_t need not be unsigned long long.
unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

// floor(x + 0.5), as the header states the rounding of the tail's lengths.
uint64_t round_frames(double x) { return static_cast<uint64_t>(std::floor(x + 0.5)); }

// Any nonzero reserved byte makes set_render refuse the whole render with
// AT3DEC_ERR_INVALID_ARGUMENT.
bool reserved_zero(const At3decRender& render) {
    for (unsigned char byte : render.reserved)
        if (byte != 0) return false;
    return true;
}

// NaN and infinities fail isfinite and negatives fail the second test; 0.0 passes, meaning no
// delay or no fade.
bool fade_time_valid(double seconds) { return std::isfinite(seconds) && seconds >= 0.0; }

// The stream frames [first, last) a render plays from; trim applies when it can.
void trimmed_range(const At3decFile& f, bool trim, uint64_t& first, uint64_t& last) {
    // Without trim, or whenever trim cannot apply, the range stays the whole decoded stream [0,
    // frames).
    const uint64_t frames = stream_frames(f);
    first = 0;
    last = frames;
    if (!trim) return;
    uint64_t stated = 0;
    if (!at3dec_file_stated_frames(&f, &stated)) {
        reader_log(f, LOG_LEVEL_WARNING, "the file states no length ('fact' chunk); rendering untrimmed");
        return;
    }
    uint64_t offset = 0;
    // A missing offset leaves offset at 0, so trimming still applies from the stream's start.
    if (!at3dec_file_start_offset(&f, &offset))
        reader_log(f, LOG_LEVEL_INFO, "the file states no start offset; the stated audio starts at frame 0");
    // The offset must leave at least one decoded frame, so first < frames holds whenever trim
    // applies.
    if (offset >= frames) {
        reader_log(f, LOG_LEVEL_WARNING,
                 "the start offset %llu lies at or past the %llu decoded frames; rendering untrimmed", ull(offset),
                 ull(frames));
        return;
    }
    first = offset;
    // Example: offset 1024, stated 44100 and 46000 decoded frames give [1024, 45124); with only
    // 45000 decoded frames, last is cut to 45000.
    last = offset + stated;
    if (last > frames) {
        reader_log(f, LOG_LEVEL_WARNING, "the stated audio ends at frame %llu, past the %llu decoded frames; cut there",
                 ull(last), ull(frames));
        last = frames;
    }
}

// The loop a render plays, when the file has a usable one at `index`.
bool usable_loop(const At3decFile& f, int index, uint64_t first, uint64_t last, uint64_t& start, uint64_t& end) {
    const int count = at3dec_file_loop_count(&f);
    if (count == 0) {
        reader_log(f, LOG_LEVEL_INFO, "the file states no loop; rendering straight");
        return false;
    }
    // A negative index never reaches here: set_render refuses it.
    if (index >= count) {
        reader_log(f, LOG_LEVEL_WARNING, "loop %d asked for, but the file states %d; rendering straight", index, count);
        return false;
    }
    // The loop's end is inclusive, as the loop length end - start + 1 in set_render shows.
    at3dec_file_loop(&f, index, &start, &end);
    if (end < start) {
        reader_log(f, LOG_LEVEL_WARNING,
                 "loop %d ends (frame %llu) before it starts (frame %llu); ignored, rendering straight", index,
                 ull(end), ull(start));
        return false;
    }
    // The loop must lie wholly in [first, last), with an inclusive end: for first 0 and last 1000,
    // frames 100 to 999 are usable but 100 to 1000 are not.
    if (start < first || end >= last) {
        reader_log(f, LOG_LEVEL_WARNING,
                 "loop %d (frames %llu to %llu) lies outside the frames played, %llu to %llu; ignored, rendering "
                 "straight",
                 index, ull(start), ull(end), ull(first), ull(last == 0 ? 0 : last - 1));
        return false;
    }
    return true;
}

// The stream frame rendered frame r stands for (r below the length).
uint64_t stream_frame(const RenderState& s, uint64_t r) {
    // Example: first 1000, a loop of stream frames 1200 to 1499 (loop_length 300, straight 500): r
    // 499 maps to 1499, r 500 wraps to 1200, r 850 to 1200 + 350 % 300 = 1250. Without a loop,
    // length equals straight, so the modulo by a zero loop_length is never reached.
    if (r < s.straight) return s.first + r;
    return s.loop_start + (r - s.straight) % s.loop_length;
}

// Rendered frames from r that read on from one stream position at one gain
// rule: up to the loop's end, the fade's start, or the end.
uint64_t run_from(const RenderState& s, uint64_t r) {
    // With the numbers above, r 850 is 50 frames into a pass, so the run ends at 850 + 250 = 1100,
    // exactly where stream frame 1499 wraps back to 1200.
    uint64_t end = s.length;
    if (r < s.straight) {
        end = std::min(end, s.straight);
    } else if (s.looping) {
        end = std::min(end, r + (s.loop_length - (r - s.straight) % s.loop_length));
    }
    // Cutting runs at fade_start lets render_read choose faded or plain reading once per run.
    if (s.fade_frames > 0 && r < s.fade_start) end = std::min(end, s.fade_start);
    return end - r;
}

// Multiplies count frames from rendered frame r (in the fade) by the fade's gain.
void apply_fade(const RenderState& s, uint64_t r, float* interleaved, std::size_t count, int channels) {
    // k counts from 0 at fade_start, so the gain (K - k) / K falls linearly from 1: for K = 4 the
    // gains are 1, 0.75, 0.5 and 0.25. It is computed in double and each sample narrowed back to
    // float.
    const double total = static_cast<double>(s.fade_frames);
    for (std::size_t i = 0; i < count; ++i) {
        const uint64_t k = r + i - s.fade_start;
        const double gain = static_cast<double>(s.fade_frames - k) / total;
        float* frame = interleaved + i * static_cast<std::size_t>(channels);
        for (int c = 0; c < channels; ++c) frame[c] = static_cast<float>(static_cast<double>(frame[c]) * gain);
    }
}

// Reads count faded frames at rendered frame r: floats in place.
int read_faded(At3decFile& f, uint64_t r, float* out, std::size_t count, std::size_t& got) {
    // Only the got frames actually read are faded, even when the read stops short.
    const int result = stream_read_float(f, out, count, &got);
    apply_fade(render_state(f), r, out, got, at3dec_file_channels(&f));
    return result;
}

// 16-bit: through floats, converted by the library's rule.
int read_faded(At3decFile& f, uint64_t r, int16_t* out, std::size_t count, std::size_t& got) {
    const int channels = at3dec_file_channels(&f);
    // Room for kFadePieceFrames frames of at most two channels.
    float piece[kFadePieceFrames * 2];
    got = 0;
    while (got < count) {
        const std::size_t want = std::min(count - got, kFadePieceFrames);
        std::size_t now = 0;
        // Each piece is faded at its own rendered frame r + got, so the gain carries on across
        // pieces.
        const int result = read_faded(f, r + got, piece, want, now);
        for (std::size_t i = 0; i < now * static_cast<std::size_t>(channels); ++i)
            out[got * static_cast<std::size_t>(channels) + i] = pcm16_from_float(piece[i]);
        got += now;
        // Frames read before a failure are still converted and counted in got before the error
        // returns.
        if (result != AT3DEC_OK) return result;
        // A short piece means the stream has ended, so reading stops.
        if (now < want) break;
    }
    return AT3DEC_OK;
}

int read_plain(At3decFile& f, float* out, std::size_t count, std::size_t& got) {
    return stream_read_float(f, out, count, &got);
}

int read_plain(At3decFile& f, int16_t* out, std::size_t count, std::size_t& got) {
    return stream_read_s16(f, out, count, &got);
}

template <typename Sample>
int render_read(At3decFile& f, Sample* interleaved, std::size_t frames, std::size_t* got) {
    // got is cleared first so a non-null got reads 0 whenever the arguments are refused.
    if (got != nullptr) *got = 0;
    if (got == nullptr || (interleaved == nullptr && frames > 0)) return AT3DEC_ERR_INVALID_ARGUMENT;
    RenderState& s = render_state(f);
    const std::size_t channels = static_cast<std::size_t>(at3dec_file_channels(&f));
    std::size_t done = 0;
    // A forever render has length UINT64_MAX, so only frames bounds the loop.
    while (done < frames && s.position < s.length) {
        const uint64_t r = s.position;
        const uint64_t at = stream_frame(s, r);
        // Within a run the stream's own reads advance in step with position, so a seek is needed
        // only where the mapping jumps.
        if (stream_tell(f) != at) {  // the loop goes back: an exact seek
            const int sought = stream_seek(f, at);
            if (sought != AT3DEC_OK) {
                *got = done;
                return sought;
            }
        }
        // Bounding want by run_from keeps one read from crossing a loop wrap, the fade start or
        // the end.
        const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(frames - done, run_from(s, r)));
        std::size_t now = 0;
        Sample* out = interleaved + done * channels;
        const bool fading = s.fade_frames > 0 && r >= s.fade_start;
        const int result = fading ? read_faded(f, r, out, want, now) : read_plain(f, out, want, now);
        // position moves by the frames delivered even on failure, so it always matches what the
        // caller got.
        s.position += now;
        done += now;
        if (result != AT3DEC_OK) {
            *got = done;
            return result;
        }
        if (now < want) break;  // the stream ended early: not expected, as the length pass fixed it
    }
    *got = done;
    return AT3DEC_OK;
}

}  // namespace

// A null render turns rendering off (active false) and rewinds the plain stream to frame 0.
int set_render(At3decFile& f, const At3decRender* render) {
    RenderState& s = render_state(f);
    if (render == nullptr) {
        s = RenderState{};
        return stream_seek(f, 0);
    }
    // All checks come before any change, so a refused render leaves the previous RenderState in
    // place.
    const bool known_mode = render->loop_mode == AT3DEC_LOOP_NONE || render->loop_mode == AT3DEC_LOOP_RENDER ||
                            render->loop_mode == AT3DEC_LOOP_FOREVER;
    if (!known_mode || (render->trim != 0 && render->trim != 1) || render->loop_index < 0 || render->loop_count < 1 ||
        !fade_time_valid(render->fade_delay) || !fade_time_valid(render->fade_seconds) || !reserved_zero(*render))
        return AT3DEC_ERR_INVALID_ARGUMENT;
    const double rate = static_cast<double>(at3dec_file_sample_rate(&f));
    // The delay plus fade as exact frames: no delay and 10 s at 44100 Hz give 441000.
    const double tail_exact = (render->fade_delay + render->fade_seconds) * rate;
    // The negated comparison also refuses a product that overflows to infinity from huge but
    // finite times.
    if (!(tail_exact + 0.5 < kMaxTailFrames)) return AT3DEC_ERR_INVALID_ARGUMENT;

    RenderState next;
    next.active = true;
    uint64_t last = 0;
    trimmed_range(f, render->trim == 1, next.first, last);
    uint64_t loop_start = 0;
    uint64_t loop_end = 0;
    if (render->loop_mode != AT3DEC_LOOP_NONE &&
        usable_loop(f, render->loop_index, next.first, last, loop_start, loop_end)) {
        next.looping = true;
        next.loop_start = loop_start;
        // With an inclusive end, a loop of 1200 to 1499 is 300 frames long; straight, with first
        // 1000, runs 500 frames up to and including the loop's end.
        next.loop_length = loop_end - loop_start + 1;
        next.straight = loop_end + 1 - next.first;
        if (render->loop_mode == AT3DEC_LOOP_FOREVER) {
            // A forever render has no fade: fade_frames stays 0 and length UINT64_MAX stands for
            // no end.
            next.forever = true;
            next.length = UINT64_MAX;
        } else {
            // tail and delay are rounded from values where the tail's is never smaller, and
            // floor(x + 0.5) keeps that order, so tail - delay cannot wrap below zero.
            const uint64_t tail = round_frames(tail_exact);
            const uint64_t delay = round_frames(render->fade_delay * rate);
            // The straight run already plays the loop once, so loop_count - 1 more passes follow:
            // straight 500, loop 300, loop_count 2 give 800; with no delay and a tail of 441000,
            // the fade starts at 800 and length is 441800, looping on through the fade.
            const uint64_t passes = next.straight + static_cast<uint64_t>(render->loop_count - 1) * next.loop_length;
            next.fade_start = passes + delay;
            next.fade_frames = tail - delay;
            next.length = passes + tail;
        }
        reader_log(f, LOG_LEVEL_INFO, "rendering from frame %llu, loop %d (frames %llu to %llu)%s, %llu frames",
                 ull(next.first), render->loop_index, ull(loop_start), ull(loop_end),
                 next.forever ? " forever" : "", ull(next.length));
    } else {
        // Plays the range once: with first 1024 and last 45124, 44100 frames.
        next.straight = last - next.first;
        next.length = next.straight;
        reader_log(f, LOG_LEVEL_INFO, "rendering frames %llu to %llu straight, %llu frames", ull(next.first),
                 ull(last == 0 ? 0 : last - 1), ull(next.length));
    }
    // The new state is committed only once fully worked out, then rendered frame 0 is sought.
    s = next;
    return render_seek(f, 0);
}

// Reports the loop in rendered frames: with first 1000 and loop 1200 to 1499 it gives 200 to 499;
// returns 0 when no render or no loop is active.
int render_loop(const At3decFile& f, uint64_t& start, uint64_t& end) {
    const RenderState& s = render_state(f);
    if (!s.active || !s.looping) return 0;
    start = s.loop_start - s.first;
    end = start + s.loop_length - 1;
    return 1;
}

int render_seek(At3decFile& f, uint64_t frame) {
    RenderState& s = render_state(f);
    // Seeking to length itself is allowed as the end; a forever render has no end, so UINT64_MAX
    // is refused there.
    if (frame > s.length || (s.forever && frame == UINT64_MAX)) return AT3DEC_ERR_INVALID_ARGUMENT;
    s.position = frame;
    if (frame == s.length) return AT3DEC_OK;  // the end: nothing more to read
    const int result = stream_seek(f, stream_frame(s, frame));
    // After a failed seek, position equals length, so render_read reads nothing.
    if (result != AT3DEC_OK) s.position = s.length;  // reads nothing until a seek succeeds
    return result;
}

int render_read_float(At3decFile& f, float* interleaved, std::size_t frames, std::size_t* got) {
    return render_read(f, interleaved, frames, got);
}

int render_read_s16(At3decFile& f, int16_t* interleaved, std::size_t frames, std::size_t* got) {
    return render_read(f, interleaved, frames, got);
}

}  // namespace at3dec

// The memset zeroes the reserved bytes so the defaults pass set_render's checks: no trim, no loop,
// and for a loop mode set later, two passes and a 10 s fade with no delay.
extern "C" void at3dec_default_render(At3decRender* render) {
    if (render == nullptr) return;
    std::memset(render, 0, sizeof *render);
    render->trim = 0;
    render->loop_mode = AT3DEC_LOOP_NONE;
    render->loop_index = 0;
    render->loop_count = 2;
    render->fade_delay = 0.0;
    render->fade_seconds = 10.0;
}
