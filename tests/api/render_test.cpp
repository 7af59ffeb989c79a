// Render modes of the file reader and the WAV writer, as a host uses them.
// Every rendered frame is checked against a splice the test builds itself from
// one plain continuous read, the fade against the gain formula the header
// states, and written files with a small RIFF parser of the test's own.
#include "at3dec/at3dec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tests/api/test_host.h"
#include "tests/program/program_runner.h"
#include "tools/atrac3/atrac3_encoder.h"
#include "tools/atrac3p/atrac3p_encoder.h"
#include "tools/common/random_signal.h"
#include "tools/common/riff_builder.h"

using namespace at3dec;

namespace {

using Bytes = std::vector<uint8_t>;
using Loop = std::pair<uint32_t, uint32_t>;

// ----------------------------------------------------------- RIFF, by hand

uint32_t le32(const uint8_t* p) {
    // Assembles four bytes as a little-endian 32-bit value; each byte is widened to uint32_t
    // before shifting, so the top byte shifted by 24 cannot reach an int's sign bit. p must have
    // four readable bytes.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
// The shift happens in int and the result is truncated to 16 bits; callers that want signed
// samples cast it to int16_t, so bytes 0xFF 0xFF read back as -1.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// One chunk as found in an image: its four-character id, a copy of its body, and its size field as
// written, the pad byte after an odd body being part of neither.
struct Chunk {
    std::string id;
    Bytes body;
    uint32_t declared;
};

// The chunks of a well-formed RIFF WAVE image, in order; fails the test on any
// size that does not add up.
std::vector<Chunk> chunks_of(const Bytes& file) {
    // Returning early keeps the header checks below from indexing bytes 4 to 11 of a shorter
    // image; the chunks found so far are what is returned in every case.
    std::vector<Chunk> chunks;
    EXPECT_GE(file.size(), 12u);
    if (file.size() < 12) return chunks;
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    // The RIFF size counts every byte after the 8-byte "RIFF" header, so a 44-byte file must state
    // 36.
    EXPECT_EQ(le32(&file[4]), file.size() - 8) << "RIFF size field";
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 12), "WAVE");
    std::size_t at = 12;
    // The walk stops once fewer than 8 bytes remain for a chunk header; any such leftover is
    // caught by the final check.
    while (at + 8 <= file.size()) {
        const uint32_t size = le32(&file[at + 4]);
        EXPECT_LE(at + 8 + size, file.size()) << "chunk past the end";
        // A chunk whose declared size overruns the image stops the walk instead of copying past
        // the end.
        if (at + 8 + size > file.size()) break;
        chunks.push_back({std::string(file.begin() + static_cast<std::ptrdiff_t>(at),
                                      file.begin() + static_cast<std::ptrdiff_t>(at + 4)),
                          Bytes(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                file.begin() + static_cast<std::ptrdiff_t>(at + 8 + size)),
                          size});
        // A body of odd size is followed by one pad byte, so a 5-byte body moves the cursor 8 + 5
        // + 1 = 14 bytes on.
        at += 8 + size + (size & 1);
    }
    // Only an image tiled exactly by headers, bodies and pads leaves the cursor at its size; a
    // missing pad after an odd last chunk leaves it one past.
    EXPECT_EQ(at, file.size()) << "bytes after the last chunk";
    return chunks;
}

// Returns the first chunk with the id, or null; the pointer is into the vector and stays valid
// only as long as the vector does.
const Chunk* find_chunk(const std::vector<Chunk>& chunks, const std::string& id) {
    for (const Chunk& c : chunks)
        if (c.id == id) return &c;
    return nullptr;
}

// Writes the stated length and the start offset, then cuts or pads to size: 4 keeps the length
// alone, 8 keeps both, 12 adds four zero bytes, since resize fills with zeros.
Bytes fact_body(uint32_t stated, uint32_t offset, std::size_t size = 8) {
    Bytes body;
    append_le32_bytes(body, stated);
    append_le32_bytes(body, offset);
    body.resize(size);
    return body;
}

// Nine header words, then one 24-byte record per loop; 22676 is the period parse_wav derives for
// 44100 Hz, (1000000000 + 22050) / 44100, 60 the unity note it expects, and the loop count goes in
// the eighth word.
Bytes sampler_body(const std::vector<Loop>& loops) {
    Bytes body;
    for (uint32_t v : {0u, 0u, 22676u, 60u, 0u, 0u, 0u, static_cast<uint32_t>(loops.size()), 0u})
        append_le32_bytes(body, v);
    // Cue ids count up from 0 in the order of the loops, the order parse_wav expects them back in.
    uint32_t cue = 0;
    for (auto [start, end] : loops)
        for (uint32_t v : {cue++, 0u, start, end, 0u, 0u}) append_le32_bytes(body, v);
    return body;
}

// The encoder's file again, with a fact chunk (when fact is not empty) and a
// smpl chunk (when loops is not empty) before its data.
Bytes with_chunks(const Bytes& plain, const Bytes& fact, const std::vector<Loop>& loops) {
    // Only the fmt and data bodies of the plain file survive; any other chunk it had is dropped,
    // and plain must hold both, since both lookups are dereferenced unchecked.
    const auto chunks = chunks_of(plain);
    RiffBuilder riff;
    riff.chunk("fmt ", find_chunk(chunks, "fmt ")->body);
    if (!fact.empty()) riff.chunk("fact", fact);
    if (!loops.empty()) riff.chunk("smpl", sampler_body(loops));
    riff.chunk("data", find_chunk(chunks, "data")->body);
    return riff.finish();
}

// ------------------------------------------------------------------ reading

struct Reader {
    // Closes whatever file it holds when the scope ends, so a test that leaves early through
    // ASSERT still closes its reader.
    At3decFile* file = nullptr;
    ~Reader() { at3dec_file_close(file); }
};

using at3dec_test::LogLines;

At3decFile* open_reader(const Bytes& file, LogLines* log = nullptr) {
    At3decSettings settings;
    at3dec_default_settings(&settings);
    // With a log, its settings replace the defaults wholesale, at INFO level so that informational
    // and warning lines are both captured.
    if (log != nullptr) settings = log->settings(AT3DEC_LOG_INFO);
    At3decFile* f = nullptr;
    // On a failed open the expectation fails and null comes back.
    EXPECT_EQ(at3dec_file_open_memory(file.data(), file.size(), &settings, &f), AT3DEC_OK);
    return f;
}

// Reads up to `limit` frames in reads of varying size, until the end.
template <typename Sample, typename Read>
std::vector<Sample> read_all(At3decFile* f, Read read, uint64_t limit = UINT64_MAX) {
    // Reads are made in whole frames and stored interleaved, so frame counts are the sample count
    // divided by the channel count.
    const std::size_t channels = static_cast<std::size_t>(at3dec_file_channels(f));
    std::vector<Sample> out;
    // Sized for the largest read in the list below, 5000 frames of interleaved samples.
    std::vector<Sample> piece(5000 * channels);
    // Cycling through these sizes puts read boundaries at shifting places relative to loop wraps
    // and the fade, so a reader that drops or repeats frames across a boundary shows up.
    const std::size_t sizes[] = {1, 777, 4096, 5000, 2048, 3};
    for (std::size_t k = 0; out.size() / channels < limit; ++k) {
        // With the default limit this is in effect unbounded, so the loop runs until a read
        // returns nothing; a reader without end must be given a limit.
        const uint64_t left = limit - out.size() / channels;
        // Each read is clipped to what is left, so exactly limit frames are taken when the reader
        // has them: with limit 10 the reads ask for 1 and then 9.
        const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(sizes[k % 6], left));
        size_t got = 0;
        EXPECT_EQ(read(f, piece.data(), want, &got), AT3DEC_OK);
        // A read of zero frames means the end, and the loop leaves without treating it as an
        // error.
        if (got == 0) break;
        EXPECT_LE(got, want) << "read more than asked";
        out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got * channels));
    }
    return out;
}

std::vector<float> read_all_float(At3decFile* f, uint64_t limit = UINT64_MAX) {
    return read_all<float>(f, at3dec_file_read_float, limit);
}
std::vector<int16_t> read_all_s16(At3decFile* f, uint64_t limit = UINT64_MAX) {
    return read_all<int16_t>(f, at3dec_file_read_s16, limit);
}

// The 16-bit rule the header states: x * 32767 in single precision, truncated
// toward zero, clamped to +-32767; NaN gives 0.
int16_t to_pcm16(float x) {
    // The rule gives, for example, 0.5 to 16383.5 to 16383, -0.25 to -8191, 1.5 to 32767 and -2.0
    // to -32767, never -32768; the final cast truncates toward zero.
    const float scaled = x * 32767.0f;
    // NaN compares unequal to itself; testing it first matters because NaN would fail both clamps
    // and reach the cast.
    if (!(scaled == scaled)) return 0;
    if (scaled >= 32767.0f) return 32767;
    if (scaled <= -32767.0f) return -32767;
    return static_cast<int16_t>(scaled);
}

// Compares bit patterns, not values, so 0.0 and -0.0 differ and a NaN matches only the same NaN;
// the empty check keeps memcmp away from the data pointers of empty vectors.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// The first rendered frame where two renders differ, for a readable failure.
std::string first_difference(const std::vector<float>& got, const std::vector<float>& want, int channel_count) {
    // A length mismatch is reported in frames before any sample is compared.
    const std::size_t channels = static_cast<std::size_t>(channel_count);
    if (got.size() != want.size())
        return "lengths " + std::to_string(got.size() / channels) + " and " + std::to_string(want.size() / channels);
    // The sample index becomes its frame by dividing by the channel count, so sample 7 of a stereo
    // render is frame 3.
    for (std::size_t i = 0; i < got.size(); ++i)
        if (std::memcmp(&got[i], &want[i], sizeof(float)) != 0)
            return "frame " + std::to_string(i / channels) + ": " + std::to_string(got[i]) + " for " +
                   std::to_string(want[i]);
    return "none";
}

// ------------------------------------------------------- what to expect

// What the render of one case should be, in stream frames and gains, made
// from the rules alone: intro to the loop end, further passes, the tail
// looping on, its last K frames faded by (K - k) / K.
struct Expected {
    std::vector<uint64_t> positions;  // stream frame of each rendered frame
    uint64_t fade_start = UINT64_MAX;  // no fade
    // Frames in the fade; the gain at fade frame k is (fade_frames - k) / fade_frames, so the
    // first fade frame keeps full gain and the last gets 1 / fade_frames.
    uint64_t fade_frames = 0;
};

// Rounds half up for the non-negative inputs used here: 546.84 becomes 547 and 882.5 becomes 883.
uint64_t rounded(double x) { return static_cast<uint64_t>(std::floor(x + 0.5)); }

// Frames first to last - 1 in order; first == last gives an empty render.
Expected expect_straight(uint64_t first, uint64_t last) {
    Expected e;
    for (uint64_t p = first; p < last; ++p) e.positions.push_back(p);
    return e;
}

// Lays out intro, passes and tail as stream frames: loop 0 (3000..9999) from frame 0, two passes,
// no delay and a 0.05 s fade at 44100 Hz give 10000 intro frames, 7000 for the second pass, then a
// 2205-frame tail fading from render frame 17000.
Expected expect_loop(uint64_t first, uint64_t start, uint64_t end, int passes, double delay, double fade,
                     uint32_t rate) {
    Expected e;
    // The intro runs through the loop end inclusive, so it already holds the first pass.
    for (uint64_t p = first; p <= end; ++p) e.positions.push_back(p);
    for (int n = 1; n < passes; ++n)
        for (uint64_t p = start; p <= end; ++p) e.positions.push_back(p);
    // Tail and held part are each rounded from seconds, and the fade is their difference, not the
    // fade time rounded alone: delay 0.0124 and fade 0.0456 give a tail of 2558, 547 held, 2011
    // fade frames.
    const uint64_t tail = rounded((delay + fade) * static_cast<double>(rate));
    const uint64_t held = rounded(delay * static_cast<double>(rate));
    // With no tail, or a fade of 0, fade_start equals the final length, so no frame reaches it and
    // splice never divides by a fade length of 0.
    e.fade_start = e.positions.size() + held;
    e.fade_frames = tail - held;
    // The tail keeps cycling the loop, wrapping from end to start, so a delay longer than the loop
    // wraps more than once.
    for (uint64_t k = 0, p = start; k < tail; ++k, p = p == end ? start : p + 1) e.positions.push_back(p);
    return e;
}

// Builds the expected render from the continuous float read by stream position; the fade is
// applied in double and rounded to float once, and since comparisons are bitwise the render must
// come to the same floats.
std::vector<float> splice(const std::vector<float>& plain, int channels, const Expected& e) {
    std::vector<float> out;
    const std::size_t n = static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i < e.positions.size(); ++i) {
        for (std::size_t c = 0; c < n; ++c) {
            // plain is interleaved, so channel c of frame p sits at p * channels + c.
            float v = plain[e.positions[i] * n + c];
            if (i >= e.fade_start) {
                const uint64_t k = i - e.fade_start;
                const double gain = static_cast<double>(e.fade_frames - k) / static_cast<double>(e.fade_frames);
                v = static_cast<float>(static_cast<double>(v) * gain);
            }
            out.push_back(v);
        }
    }
    return out;
}

// 16-bit: the plain 16-bit read where no fade applies, the faded floats
// converted by the 16-bit rule in the fade.
std::vector<int16_t> splice_s16(const std::vector<int16_t>& plain, const std::vector<float>& faded_floats,
                                int channels, const Expected& e) {
    // faded_floats is indexed by render frame, not stream frame: it is the float splice already
    // made, so in the fade the 16-bit samples come from those same faded values.
    std::vector<int16_t> out;
    const std::size_t n = static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i < e.positions.size(); ++i)
        for (std::size_t c = 0; c < n; ++c)
            out.push_back(i >= e.fade_start ? to_pcm16(faded_floats[i * n + c]) : plain[e.positions[i] * n + c]);
    return out;
}

// ------------------------------------------------------------- the streams

constexpr uint32_t kRate = 44100;
// The start offset written into fact chunks: trimmed renders begin at stream frame 1100.
constexpr uint32_t kOffset = 1100;

// Encoded streams with their plain decode and the facts the files carry.
struct Stream {
    std::string name;
    Bytes plain;
    uint64_t frames = 0;  // decoded
    // The length written into the fact chunk; stream frames kOffset up to kOffset + stated are the
    // stated audio.
    uint32_t stated = 0;
    // Inclusive start and end stream frames, in the order cases refer to them by index.
    std::vector<Loop> loops;
    std::vector<float> floats;   // the continuous read
    std::vector<int16_t> s16;
    int channels = 0;
};

// Opens and reads the plain file once as floats and, after a seek back to 0 on the same reader, as
// 16-bit; every expected render is built from these two reads.
Stream make_stream(const std::string& name, Bytes plain) {
    Stream s;
    s.name = name;
    s.plain = std::move(plain);
    Reader r;
    r.file = open_reader(s.plain);
    s.frames = at3dec_file_frames(r.file);
    s.channels = at3dec_file_channels(r.file);
    s.floats = read_all_float(r.file);
    EXPECT_EQ(at3dec_file_seek(r.file, 0), AT3DEC_OK);
    s.s16 = read_all_s16(r.file);
    // Loud throughout, so that a misplaced frame or a wrong gain shows.
    std::size_t quiet = 0;
    // Counts samples within 99 of zero; more than a tenth of them fails the stream.
    for (int16_t v : s.s16) quiet += (v > -100 && v < 100) ? 1 : 0;
    EXPECT_LT(quiet, s.s16.size() / 10) << name << " decodes mostly quiet";
    // The stated audio ends 300 frames before the decoded end.
    s.stated = static_cast<uint32_t>(s.frames - kOffset - 300);
    const uint32_t f = static_cast<uint32_t>(s.frames);
    const uint32_t stated_end = kOffset + s.stated;  // exclusive
    // Loop 4 ends on the last stated frame, so a trimmed render reaches its last frame on it; loop
    // 1 lies past the stated end and loop 5 before the offset, so trimming leaves both outside the
    // stated audio.
    s.loops = {
        {3000, 9999},                          // 0: inside
        {f - 2000, f - 1},                     // 1: at the very end of the stream
        {5000, 4000},                          // 2: ends before it starts
        {100, f + 50},                         // 3: past the stream
        {stated_end - 1500, stated_end - 1},   // 4: at the very end of the stated audio
        {500, 900},                            // 5: before the start offset
    };
    return s;
}

const Stream& atrac3_stereo() {
    // Encoded and decoded once, on the first call, and shared by every test after.
    static const Stream s = [] {
        Atrac3EncoderSettings settings;
        settings.channels = 2;
        settings.block_align = 384;
        return make_stream("ATRAC3 stereo", atrac3_encode_wave(settings, random_pcm16(2 * 20000, 11, 12000.0f)));
    }();
    return s;
}

constexpr double kPi = 3.14159265358979323846;

// Two tones under a slow swell: no two places in the stream sound alike.
std::vector<int16_t> swelling_tones(int frames) {
    std::vector<int16_t> pcm;
    for (int i = 0; i < frames; ++i) {
        const double t = i / 44100.0;
        // A swell of 0.1 to 0.9 times tones summing to at most 0.7 keeps every sample under 0.63
        // of full scale, so v * 32767 stays in 16-bit range.
        const double v = (0.5 + 0.4 * std::sin(2 * kPi * 1.3 * t)) *
                         (0.4 * std::sin(2 * kPi * 441.7 * t) + 0.3 * std::sin(2 * kPi * 1234.5 * t));
        pcm.push_back(static_cast<int16_t>(std::lround(v * 32767)));
    }
    return pcm;
}

const Stream& atrac3p_mono() {
    static const Stream s = [] {
        Atrac3pEncoderSettings settings;
        settings.channels = 1;
        settings.block_align = 1024;
        return make_stream("ATRAC3+ mono", atrac3p_encode_wave(settings, swelling_tones(24000)));
    }();
    return s;
}

// The file every full case reads: fact with the stated length and kOffset, and all six loops.
Bytes full_file(const Stream& s) { return with_chunks(s.plain, fact_body(s.stated, kOffset), s.loops); }

// ------------------------------------------------------------- the cases

enum class FileKind { full, no_loops, no_fact };

// trim and mode go into the render as they are; loop_index picks from the file's loops; passes,
// delay and fade become loop_count, fade_delay and fade_seconds. When loops is false the reader is
// expected to fall back to a straight render.
struct RenderCase {
    const char* name;
    FileKind kind;
    int trim;
    int mode;
    int loop_index;
    int passes;
    double delay;
    double fade;
    bool loops;            // the render plays loop_index
    const char* log_line;  // a line the log must hold, or null
};

// Rows with loops false expect a straight render of the trimmed or untrimmed frames; rows in
// no-loop mode carry the default count 2 and fade 10 without effect.
const RenderCase kCases[] = {
    {"no loop mode", FileKind::full, 0, AT3DEC_LOOP_NONE, 0, 2, 0, 10, false, nullptr},
    {"no loop mode, trimmed", FileKind::full, 1, AT3DEC_LOOP_NONE, 0, 2, 0, 10, false, nullptr},
    {"loop once, no fade", FileKind::full, 0, AT3DEC_LOOP_RENDER, 0, 1, 0, 0, true, nullptr},
    {"loop twice, fade", FileKind::full, 0, AT3DEC_LOOP_RENDER, 0, 2, 0, 0.05, true, nullptr},
    {"loop three times, delay and fade, trimmed", FileKind::full, 1, AT3DEC_LOOP_RENDER, 0, 3, 0.02, 0.1, true,
     nullptr},
    {"fade times that round", FileKind::full, 0, AT3DEC_LOOP_RENDER, 0, 2, 0.0124, 0.0456, true, nullptr},
    {"a delay longer than the loop", FileKind::full, 0, AT3DEC_LOOP_RENDER, 1, 1, 0.11, 0, true, nullptr},
    {"loop at the very end, tail wrapping", FileKind::full, 0, AT3DEC_LOOP_RENDER, 1, 2, 0.01, 0.1, true, nullptr},
    {"loop at the very end of the stated audio", FileKind::full, 1, AT3DEC_LOOP_RENDER, 4, 2, 0, 0.02, true,
     nullptr},
    {"a loop that ends before it starts", FileKind::full, 0, AT3DEC_LOOP_RENDER, 2, 2, 0, 0.1, false,
     "loop 2 ends (frame 4000) before it starts (frame 5000)"},
    {"a loop past the stream", FileKind::full, 0, AT3DEC_LOOP_RENDER, 3, 2, 0, 0.1, false, "lies outside the frames"},
    {"a loop before the trimmed start", FileKind::full, 1, AT3DEC_LOOP_RENDER, 5, 2, 0, 0.1, false,
     "lies outside the frames"},
    {"a loop the file does not state", FileKind::full, 0, AT3DEC_LOOP_RENDER, 9, 2, 0, 0.1, false,
     "loop 9 asked for, but the file states 6"},
    {"a file without loops", FileKind::no_loops, 1, AT3DEC_LOOP_RENDER, 0, 2, 0, 0.1, false,
     "the file states no loop; rendering straight"},
    {"trim without a fact chunk", FileKind::no_fact, 1, AT3DEC_LOOP_RENDER, 0, 2, 0, 0.03, true,
     "the file states no length ('fact' chunk); rendering untrimmed"},
};

Bytes case_file(const Stream& s, FileKind kind) {
    switch (kind) {
        case FileKind::full: return full_file(s);
        case FileKind::no_loops: return with_chunks(s.plain, fact_body(s.stated, kOffset), {});
        case FileKind::no_fact: return with_chunks(s.plain, {}, s.loops);
    }
    // Reached only for a value outside the enum.
    return {};
}

Expected expect_case(const Stream& s, const RenderCase& c) {
    // A file without a fact chunk cannot be trimmed, so trim 1 there expects the whole stream, as
    // its logged line says.
    const bool trimmed = c.trim == 1 && c.kind != FileKind::no_fact;
    const uint64_t first = trimmed ? kOffset : 0;
    // last is exclusive: kOffset + stated for a trimmed render, the decoded length otherwise.
    const uint64_t last = trimmed ? kOffset + s.stated : s.frames;
    if (!c.loops) return expect_straight(first, last);
    // Loop bounds stay in stream frames, since expect_loop lays them out against the continuous
    // read, not against the trimmed start.
    const Loop loop = s.loops[static_cast<std::size_t>(c.loop_index)];
    return expect_loop(first, loop.first, loop.second, c.passes, c.delay, c.fade, kRate);
}

At3decRender render_of(const RenderCase& c) {
    // Starting from the defaults keeps every field this does not set, the reserved ones included,
    // at its default value.
    At3decRender render;
    at3dec_default_render(&render);
    render.trim = c.trim;
    render.loop_mode = c.mode;
    render.loop_index = c.loop_index;
    render.loop_count = c.passes;
    render.fade_delay = c.delay;
    render.fade_seconds = c.fade;
    return render;
}

void check_case(const Stream& s, const RenderCase& c) {
    SCOPED_TRACE(s.name + ", " + c.name);
    const Bytes file = case_file(s, c.kind);
    LogLines log;
    Reader r;
    // The log records what set_render says, so it has to be attached at open.
    r.file = open_reader(file, &log);
    const At3decRender render = render_of(c);
    ASSERT_EQ(at3dec_file_set_render(r.file, &render), AT3DEC_OK);
    if (c.log_line != nullptr) {
        // The line may come at either level and is matched as part of a logged line.
        EXPECT_TRUE(log.has(AT3DEC_LOG_WARNING, c.log_line) || log.has(AT3DEC_LOG_INFO, c.log_line)) << c.log_line;
    }
    const Expected e = expect_case(s, c);
    // The render's length is known before any read, and the reader starts at render frame 0.
    EXPECT_EQ(at3dec_file_frames(r.file), e.positions.size());
    EXPECT_EQ(at3dec_file_tell(r.file), 0u);

    const std::vector<float> want = splice(s.floats, s.channels, e);
    const std::vector<float> got = read_all_float(r.file);
    EXPECT_TRUE(same_bits(got, want)) << first_difference(got, want, s.channels);
    EXPECT_EQ(at3dec_file_tell(r.file), e.positions.size());

    // Seek 0 returns to the start of the render, not of the stream, so the 16-bit read covers the
    // same frames.
    ASSERT_EQ(at3dec_file_seek(r.file, 0), AT3DEC_OK);
    EXPECT_EQ(read_all_s16(r.file), splice_s16(s.s16, want, s.channels, e));

    uint64_t start = 0;
    uint64_t end = 0;
    // render_loop returns 1 only when the render really loops, with bounds in render frames:
    // trimmed loop 0 comes back as 1900..8899, the stream's 3000..9999 less 1100.
    EXPECT_EQ(at3dec_file_render_loop(r.file, &start, &end), c.loops ? 1 : 0);
    if (c.loops) {
        const Loop loop = s.loops[static_cast<std::size_t>(c.loop_index)];
        const uint64_t first = e.positions[0];
        EXPECT_EQ(start, loop.first - first);
        EXPECT_EQ(end, loop.second - first);
    }
}

TEST(Render, CasesMatchSplicesOfAContinuousRead) {
    for (const RenderCase& c : kCases) check_case(atrac3_stereo(), c);
}

// Only the full-file cases run on the ATRAC3+ stream.
TEST(Render, Atrac3pLoopsMatchSplicesOfAContinuousRead) {
    // ATRAC3+ seeks through checkpoints: the loops go back across them.
    for (const RenderCase& c : kCases)
        if (c.kind == FileKind::full) check_case(atrac3p_mono(), c);
}

TEST(Render, SeekAndTellCountRenderedFrames) {
    const Stream& s = atrac3_stereo();
    const Bytes file = full_file(s);
    // Trimmed, loop 0 three times, 0.02 s delay, 0.1 s fade: 8900 intro frames, two passes of
    // 7000, 882 held and 4410 faded frames, 28192 in all, the fade starting at 23782.
    const RenderCase c = {"", FileKind::full, 1, AT3DEC_LOOP_RENDER, 0, 3, 0.02, 0.1, true, nullptr};
    const Expected e = expect_case(s, c);
    const std::vector<float> want = splice(s.floats, s.channels, e);
    const uint64_t length = e.positions.size();
    const std::size_t n = static_cast<std::size_t>(s.channels);
    Reader r;
    r.file = open_reader(file);
    const At3decRender render = render_of(c);
    ASSERT_EQ(at3dec_file_set_render(r.file, &render), AT3DEC_OK);
    // In the intro, on the loop end and start of each pass, in the delay, in
    // the fade, the last frame, backwards and forwards.
    const uint64_t intro = 9999 + 1 - kOffset;
    // 1234 and length - 40 follow the last frame, so the reader has to go back and then forward
    // again.
    const uint64_t targets[] = {5, intro - 1, intro, intro + 6999, intro + 7000, 2 * 7000 + intro - 3,
                                e.fade_start - 2, e.fade_start + 100, length - 1, 1234, length - 40};
    for (uint64_t t : targets) {
        SCOPED_TRACE(t);
        ASSERT_EQ(at3dec_file_seek(r.file, t), AT3DEC_OK);
        EXPECT_EQ(at3dec_file_tell(r.file), t);
        std::vector<float> got(64 * n);
        size_t count = 0;
        ASSERT_EQ(at3dec_file_read_float(r.file, got.data(), 64, &count), AT3DEC_OK);
        // Near the end the read is cut short: from length - 1 it returns one frame, from length -
        // 40 forty.
        EXPECT_EQ(count, std::min<uint64_t>(64, length - t));
        got.resize(count * n);
        const std::vector<float> expected(want.begin() + static_cast<std::ptrdiff_t>(t * n),
                                          want.begin() + static_cast<std::ptrdiff_t>((t + count) * n));
        EXPECT_TRUE(same_bits(got, expected));
        EXPECT_EQ(at3dec_file_tell(r.file), t + count);
    }
    // Seeking to the length itself is accepted and leaves nothing to read; one past is refused and
    // the position stays at the length.
    ASSERT_EQ(at3dec_file_seek(r.file, length), AT3DEC_OK);
    EXPECT_TRUE(read_all_float(r.file).empty());
    EXPECT_EQ(at3dec_file_seek(r.file, length + 1), AT3DEC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(at3dec_file_tell(r.file), length);
    // Back to the plain stream: its own length, at frame 0.
    ASSERT_EQ(at3dec_file_set_render(r.file, nullptr), AT3DEC_OK);
    EXPECT_EQ(at3dec_file_frames(r.file), s.frames);
    EXPECT_TRUE(same_bits(read_all_float(r.file), s.floats));
}

// The host's file for the callbacks, read in small pieces (without a close:
// the host keeps it).
using at3dec_test::HostFile;
using at3dec_test::host_read;
using at3dec_test::host_seek;
using at3dec_test::host_size;
// Piece size given to the host file, so the reader's callback reads come in small amounts.
constexpr std::size_t kHostPiece = 3000;

TEST(Render, OverCallbacksLoopsExactly) {
    const Stream& s = atrac3_stereo();
    const RenderCase c = {"", FileKind::full, 1, AT3DEC_LOOP_RENDER, 0, 3, 0.02, 0.1, true, nullptr};
    const Expected e = expect_case(s, c);
    const std::vector<float> want = splice(s.floats, s.channels, e);
    // The fourth callback is left null: there is no close, the host keeps its file.
    const At3decFileCallbacks callbacks{host_read, host_seek, host_size, nullptr};
    const At3decRender render = render_of(c);

    HostFile host;
    host.bytes = full_file(s);
    host.piece = kHostPiece;
    Reader r;
    // Opened over callbacks with null settings, unlike open_reader, so no log is attached.
    ASSERT_EQ(at3dec_file_open_callbacks(&callbacks, &host, nullptr, &r.file), AT3DEC_OK);
    ASSERT_EQ(at3dec_file_set_render(r.file, &render), AT3DEC_OK);
    const std::vector<float> got = read_all_float(r.file);
    EXPECT_TRUE(same_bits(got, want)) << first_difference(got, want, s.channels);

}

TEST(Render, AFailedReadAtTheWrapIsReportedAndRecovers) {
    // A file longer than a reader's 64 KB window over callbacks, so that going
    // back to the loop start reads the file again.
    Atrac3EncoderSettings settings;
    settings.channels = 2;
    settings.block_align = 768;
    const Bytes plain = atrac3_encode_wave(settings, random_pcm16(2 * 100000, 13, 12000.0f));
    // One loop, 3000..90000, and no fact chunk; with the default count of 2, render frame 90000 is
    // followed by stream frame 3000.
    const Bytes file = with_chunks(plain, {}, {{3000, 90000}});
    Reader whole;
    whole.file = open_reader(file);
    // Reference read of the whole stream through memory, from which the loop start is taken.
    const std::vector<float> floats = read_all_float(whole.file);
    const At3decFileCallbacks callbacks{host_read, host_seek, host_size, nullptr};
    HostFile failing;
    failing.bytes = file;
    failing.piece = kHostPiece;
    Reader r;
    ASSERT_EQ(at3dec_file_open_callbacks(&callbacks, &failing, nullptr, &r.file), AT3DEC_OK);
    At3decRender render;
    at3dec_default_render(&render);
    render.loop_mode = AT3DEC_LOOP_RENDER;
    ASSERT_EQ(at3dec_file_set_render(r.file, &render), AT3DEC_OK);
    // Frames 0 through 90000: the intro up to and including the loop end.
    const std::size_t intro = 90001;
    std::vector<float> first_pass(intro * 2);
    size_t count = 0;
    ASSERT_EQ(at3dec_file_read_float(r.file, first_pass.data(), intro, &count), AT3DEC_OK);
    ASSERT_EQ(count, intro);
    // From here host reads are set to fail, so the read that needs the loop start again cannot get
    // its bytes.
    failing.fail_after = failing.handed;
    std::vector<float> more(1000 * 2);
    EXPECT_EQ(at3dec_file_read_float(r.file, more.data(), 1000, &count), AT3DEC_ERR_READ_FAILED);
    // A failed read hands back no frames and leaves the position at the loop end, so nothing is
    // skipped.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(at3dec_file_tell(r.file), intro);
    // Once the file reads again, so does the render, on from where it stood:
    // the loop's start.
    failing.fail_after = UINT64_MAX;
    // The same request now returns the loop's first 1000 frames, stream frames 3000..3999.
    ASSERT_EQ(at3dec_file_read_float(r.file, more.data(), 1000, &count), AT3DEC_OK);
    ASSERT_EQ(count, 1000u);
    // Frames 3000..3999 of the stereo read start at sample 6000.
    EXPECT_TRUE(same_bits(more, std::vector<float>(floats.begin() + 3000 * 2, floats.begin() + 4000 * 2)));
    EXPECT_EQ(at3dec_file_tell(r.file), intro + 1000);
}

TEST(Render, ForeverWrapsWithoutEnd) {
    // Both streams; loop 1 is their last 2000 frames, f - 2000 .. f - 1.
    for (const Stream* s : {&atrac3_stereo(), &atrac3p_mono()}) {
        SCOPED_TRACE(s->name);
        const Bytes file = full_file(*s);
        Reader r;
        r.file = open_reader(file);
        At3decRender render;
        at3dec_default_render(&render);
        render.loop_mode = AT3DEC_LOOP_FOREVER;
        render.loop_index = 1;  // the last 2000 frames
        ASSERT_EQ(at3dec_file_set_render(r.file, &render), AT3DEC_OK);
        // Without end the frame count is reported as UINT64_MAX.
        EXPECT_EQ(at3dec_file_frames(r.file), UINT64_MAX);
        const Loop loop = s->loops[1];
        // Past five wraps, in reads of varying size.
        const uint64_t count = s->frames + 5 * 2000 + 321;
        Expected e;
        // Up to the loop end, render frame i is stream frame i; after it, loop.second + 1 maps to
        // loop.first and each 2000 frames start over, so i = f maps to f - 2000.
        for (uint64_t i = 0; i < count; ++i)
            e.positions.push_back(i <= loop.second ? i : loop.first + (i - loop.second - 1) % 2000);
        const std::vector<float> want = splice(s->floats, s->channels, e);
        // The limit is needed: without end, read_all would never get an empty read.
        EXPECT_TRUE(same_bits(read_all_float(r.file, count), want));
        EXPECT_EQ(at3dec_file_tell(r.file), count);
        // Far on: frame r is loop frame (r - intro) mod 2000.
        const uint64_t far = 1000000007ull * 1000;
        ASSERT_EQ(at3dec_file_seek(r.file, far), AT3DEC_OK);
        EXPECT_EQ(at3dec_file_tell(r.file), far);
        // The same mapping as above, for the frame at far.
        const uint64_t at = loop.first + (far - loop.second - 1) % 2000;
        const std::size_t n = static_cast<std::size_t>(s->channels);
        // Only the first of the ten frames read is compared.
        const std::vector<float> got = read_all_float(r.file, 10);
        EXPECT_TRUE(same_bits(std::vector<float>(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(n)),
                              std::vector<float>(s->floats.begin() + static_cast<std::ptrdiff_t>(at * n),
                                                 s->floats.begin() + static_cast<std::ptrdiff_t>((at + 1) * n))));
        // UINT64_MAX itself is expected to be refused as a seek target.
        EXPECT_EQ(at3dec_file_seek(r.file, UINT64_MAX), AT3DEC_ERR_INVALID_ARGUMENT);
        // A reader without end cannot be written as a file.
        EXPECT_EQ(at3dec_file_write_wav(r.file, nullptr, [](void*, const unsigned char*, size_t) { return 0; },
                                        nullptr),
                  AT3DEC_ERR_INVALID_ARGUMENT);
    }
}

TEST(Render, TrimEdgesAndTheStartOffset) {
    const Stream& s = atrac3_stereo();
    // One trim setup: the fact body, whether an offset should be reported, the expected first and
    // last stream frames, and a log substring.
    struct TrimCase {
        const char* name;
        Bytes fact;
        int has_offset;
        uint64_t first, last;  // rendered stream frames with trim on
        const char* log_line;
    };
    // A 4-byte fact gives a length alone, from frame 0; a length of frames from offset 1100 runs
    // past the stream and is cut at its end; an offset at the stream's end falls back to the whole
    // stream; a length of 0 renders nothing; a 12-byte fact reads as an 8-byte one.
    const TrimCase cases[] = {
        {"length and offset", fact_body(s.stated, kOffset), 1, kOffset, kOffset + s.stated, nullptr},
        {"a length alone", fact_body(s.stated, 0, 4), 0, 0, s.stated, "the file states no start offset"},
        {"a length past the stream", fact_body(static_cast<uint32_t>(s.frames), kOffset), 1, kOffset, s.frames,
         "past the"},
        {"an offset past the stream", fact_body(10, static_cast<uint32_t>(s.frames)), 1, 0, s.frames,
         "rendering untrimmed"},
        {"a length of 0", fact_body(0, kOffset), 1, kOffset, kOffset, nullptr},
        {"a 12-byte fact", fact_body(s.stated, kOffset, 12), 1, kOffset, kOffset + s.stated, nullptr},
    };
    for (const TrimCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = with_chunks(s.plain, c.fact, {});
        LogLines log;
        Reader r;
        r.file = open_reader(file, &log);
        uint64_t offset = 99;
        // The offset is reported whenever the fact chunk holds one, even one past the stream that
        // trimming then ignores.
        EXPECT_EQ(at3dec_file_start_offset(r.file, &offset), c.has_offset);
        if (c.has_offset) {
            // Read back from the second word of the fact body.
            EXPECT_EQ(offset, le32(&c.fact[4]));
        }
        At3decRender render;
        at3dec_default_render(&render);
        render.trim = 1;
        ASSERT_EQ(at3dec_file_set_render(r.file, &render), AT3DEC_OK);
        if (c.log_line != nullptr) {
            EXPECT_TRUE(log.has(AT3DEC_LOG_WARNING, c.log_line) || log.has(AT3DEC_LOG_INFO, c.log_line));
        }
        // The trimmed length is last - first: 0 for a length of 0, frames - 1100 for the length
        // past the stream.
        EXPECT_EQ(at3dec_file_frames(r.file), c.last - c.first);
        const std::vector<float> want = splice(s.floats, s.channels, expect_straight(c.first, c.last));
        EXPECT_TRUE(same_bits(read_all_float(r.file), want));
    }
    uint64_t v = 0;
    // Without a file no offset is reported.
    EXPECT_EQ(at3dec_file_start_offset(nullptr, &v), 0);
}

TEST(Render, RefusesWhatItCannotRenderAndKeepsTheMode) {
    const Bytes file = full_file(atrac3_stereo());
    Reader r;
    r.file = open_reader(file);
    At3decRender good;
    at3dec_default_render(&good);
    // The default render: no trim, no loop, two passes, no delay, ten seconds of fade.
    EXPECT_EQ(good.trim, 0);
    EXPECT_EQ(good.loop_mode, AT3DEC_LOOP_NONE);
    EXPECT_EQ(good.loop_count, 2);
    EXPECT_EQ(good.fade_delay, 0.0);
    EXPECT_EQ(good.fade_seconds, 10.0);
    good.trim = 1;
    ASSERT_EQ(at3dec_file_set_render(r.file, &good), AT3DEC_OK);
    const uint64_t frames = at3dec_file_frames(r.file);
    // This position and the trimmed length are what every refused call must leave alone.
    ASSERT_EQ(at3dec_file_seek(r.file, 77), AT3DEC_OK);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (int k = 0; k < 11; ++k) {
        SCOPED_TRACE(k);
        // Each variant starts from the accepted render in loop-render mode, so exactly one field
        // makes it invalid.
        At3decRender bad = good;
        bad.loop_mode = AT3DEC_LOOP_RENDER;
        switch (k) {
            case 0: bad.loop_mode = 3; break;
            case 1: bad.trim = 2; break;
            case 2: bad.loop_index = -1; break;
            case 3: bad.loop_count = 0; break;
            case 4: bad.fade_delay = -0.5; break;
            case 5: bad.fade_seconds = nan; break;
            case 6: bad.fade_seconds = inf; break;
            case 7: bad.fade_delay = 1e300; break;
            case 8: bad.reserved[39] = 1; break;
            case 9: bad.fade_seconds = 9.1e15 / 44100.0; break;  // over 2^53 frames
            case 10: bad.loop_count = -3; break;
        }
        // A refused render keeps the earlier one: the same length and position 77.
        EXPECT_EQ(at3dec_file_set_render(r.file, &bad), AT3DEC_ERR_INVALID_ARGUMENT);
        EXPECT_EQ(at3dec_file_frames(r.file), frames);
        EXPECT_EQ(at3dec_file_tell(r.file), 77u);
    }
    EXPECT_EQ(at3dec_file_set_render(nullptr, &good), AT3DEC_ERR_INVALID_ARGUMENT);
    uint64_t a = 0, b = 0;
    EXPECT_EQ(at3dec_file_render_loop(nullptr, &a, &b), 0);
    EXPECT_EQ(at3dec_file_render_loop(r.file, &a, &b), 0);  // no loop mode
    at3dec_default_render(nullptr);                          // harmless
}

// ---------------------------------------------------------------- WAV files

struct Sink {
    // Everything the writer handed over, in order.
    Bytes bytes;
    // Calls that were accepted; refused calls are not counted.
    int calls = 0;
    int fail_at_call = -1;  // this call and every later one fail
    static int take(void* opaque, const unsigned char* bytes, size_t size) {
        Sink& s = *static_cast<Sink*>(opaque);
        // Non-zero tells the writer the write failed, and the bytes are dropped.
        if (s.fail_at_call >= 0 && s.calls >= s.fail_at_call) return 1;
        ++s.calls;
        s.bytes.insert(s.bytes.end(), bytes, bytes + size);
        return 0;
    }
};

// With no options, a reader on the full file must write exactly the bytes the program writes for
// that file.
TEST(WavWriter, DefaultOutputIsTheProgramsBytes) {
    for (const Stream* s : {&atrac3_stereo(), &atrac3p_mono()}) {
        SCOPED_TRACE(s->name);
        const Bytes file = full_file(*s);  // fact and smpl change nothing by default
        // run_on runs the program on the file; its status must be 0 before the bytes are compared.
        const ScriptOutcome program = run_on(file);
        ASSERT_EQ(program.status, 0);
        Reader r;
        r.file = open_reader(file);
        ASSERT_EQ(at3dec_file_seek(r.file, 1000), AT3DEC_OK);  // written from frame 0 all the same
        Sink out;
        ASSERT_EQ(at3dec_file_write_wav(r.file, nullptr, Sink::take, &out), AT3DEC_OK);
        EXPECT_TRUE(out.bytes == Bytes(program.out.begin(), program.out.end()));
        // After writing, the reader stands at the stream's end.
        EXPECT_EQ(at3dec_file_tell(r.file), s->frames);
        // The plain render (defaults) writes the same.
        At3decRender render;
        at3dec_default_render(&render);
        ASSERT_EQ(at3dec_file_set_render(r.file, &render), AT3DEC_OK);
        At3decWavOptions options;
        at3dec_default_wav_options(&options);
        Sink again;
        // Explicit default options with the default render give the same bytes.
        ASSERT_EQ(at3dec_file_write_wav(r.file, &options, Sink::take, &again), AT3DEC_OK);
        EXPECT_TRUE(again.bytes == out.bytes);
    }
}

// What a written file holds: fmt fields, the fact length, the smpl loops in order and the data
// bytes.
struct ParsedWav {
    int format = 0, channels = 0, bits = 0;
    uint32_t rate = 0, byte_rate = 0, block_align = 0;
    bool has_fact = false;
    uint32_t fact_frames = 0;
    std::vector<Loop> loops;
    bool has_smpl = false;
    Bytes data;
};

ParsedWav parse_wav(const Bytes& file) {
    ParsedWav w;
    const auto chunks = chunks_of(file);
    const Chunk* fmt = find_chunk(chunks, "fmt ");
    const Chunk* data = find_chunk(chunks, "data");
    EXPECT_TRUE(fmt != nullptr && data != nullptr);
    // Without both chunks nothing else can be checked.
    if (fmt == nullptr || data == nullptr) return w;
    // The pointer comparison holds only if the first data chunk is also the last chunk.
    EXPECT_EQ(&chunks.back(), data) << "data comes last";
    // The fmt body holds format tag, channels, rate, byte rate, block align and bits at byte
    // offsets 0, 2, 4, 8, 12 and 14.
    w.format = le16(&fmt->body[0]);
    w.channels = le16(&fmt->body[2]);
    w.rate = le32(&fmt->body[4]);
    w.byte_rate = le32(&fmt->body[8]);
    w.block_align = le16(&fmt->body[12]);
    w.bits = le16(&fmt->body[14]);
    // Format 3 is IEEE float, whose fmt body adds a two-byte extension size, here 0; format 1 PCM
    // has the 16-byte body.
    if (w.format == 3) {
        EXPECT_EQ(fmt->body.size(), 18u);
        EXPECT_EQ(le16(&fmt->body[16]), 0);
    } else {
        EXPECT_EQ(fmt->body.size(), 16u);
    }
    if (const Chunk* fact = find_chunk(chunks, "fact")) {
        // A fact chunk must hold the frame count alone.
        EXPECT_EQ(fact->body.size(), 4u);
        w.has_fact = true;
        w.fact_frames = le32(&fact->body[0]);
    }
    if (const Chunk* smpl = find_chunk(chunks, "smpl")) {
        w.has_smpl = true;
        const uint8_t* b = smpl->body.data();
        EXPECT_GE(smpl->body.size(), 36u);
        EXPECT_EQ(le32(b + 0), 0u);                                  // manufacturer
        EXPECT_EQ(le32(b + 4), 0u);                                  // product
        // Rounded to nearest: 44100 Hz gives 22676 and 48000 Hz gives 20833.
        EXPECT_EQ(le32(b + 8), (1000000000u + w.rate / 2) / w.rate);  // ns per sample
        EXPECT_EQ(le32(b + 12), 60u);                                // unity note
        EXPECT_EQ(le32(b + 16), 0u);                                 // pitch fraction
        EXPECT_EQ(le32(b + 20), 0u);                                 // SMPTE format
        EXPECT_EQ(le32(b + 24), 0u);                                 // SMPTE offset
        const uint32_t count = le32(b + 28);
        EXPECT_EQ(le32(b + 32), 0u);  // sampler data
        // Each loop record is 24 bytes after the 36-byte header.
        EXPECT_EQ(smpl->body.size(), 36u + 24u * count);
        // Bounded by the body size as well, so a count larger than the body holds reads no further
        // than the body.
        for (uint32_t i = 0; i < count && 36 + 24 * (i + 1) <= smpl->body.size(); ++i) {
            const uint8_t* l = b + 36 + 24 * i;
            EXPECT_EQ(le32(l), i);       // cue id
            EXPECT_EQ(le32(l + 4), 0u);  // forward
            EXPECT_EQ(le32(l + 16), 0u);  // fraction
            EXPECT_EQ(le32(l + 20), 0u);  // forever
            // Loop bounds are the third and fourth words of each record.
            w.loops.emplace_back(le32(l + 8), le32(l + 12));
        }
    }
    w.data = data->body;
    EXPECT_EQ(data->declared, data->body.size());
    return w;
}

TEST(WavWriter, FloatAndLoopsParseBack) {
    const Stream& s = atrac3_stereo();
    const Bytes file = full_file(s);
    struct WriteCase {
        const char* name;
        int format;
        int trim;
        int mode;
        std::vector<Loop> written;  // output frames
    };
    const uint32_t f = static_cast<uint32_t>(s.frames);
    const uint32_t stated_end = kOffset + s.stated;
    // Every case drops at least one of the file's six loops, so the warning is expected each time.
    const WriteCase cases[] = {
        // Untrimmed: loops 0, 1 and 5 lie in the stream; 4 does too.
        {"16-bit, loops", AT3DEC_WAV_S16, 0, AT3DEC_LOOP_NONE,
         {{3000, 9999}, {f - 2000, f - 1}, {stated_end - 1500, stated_end - 1}, {500, 900}}},
        // Trimmed: shifted by the offset; the loop at the stream's end and the one before the offset drop out.
        {"float, trimmed", AT3DEC_WAV_FLOAT, 1, AT3DEC_LOOP_NONE,
         {{3000 - kOffset, 9999 - kOffset}, {stated_end - 1500 - kOffset, stated_end - 1 - kOffset}}},
        // Rendered with loop 0 three times and a fade: loops up to its end stay.
        {"float, rendered loop", AT3DEC_WAV_FLOAT, 1, AT3DEC_LOOP_RENDER, {{3000 - kOffset, 9999 - kOffset}}},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        Reader r;
        LogLines log;
        r.file = open_reader(file, &log);
        At3decRender render;
        at3dec_default_render(&render);
        render.trim = c.trim;
        render.loop_mode = c.mode;
        // Count 3 and fade 0.05 take effect only in the rendered case; the no-loop cases ignore
        // them.
        render.loop_count = 3;
        render.fade_seconds = 0.05;
        ASSERT_EQ(at3dec_file_set_render(r.file, &render), AT3DEC_OK);
        const uint64_t frames = at3dec_file_frames(r.file);
        At3decWavOptions options;
        at3dec_default_wav_options(&options);
        options.sample_format = c.format;
        // Asks for the file's loops, in output frames, in a smpl chunk.
        options.write_loops = 1;
        Sink out;
        ASSERT_EQ(at3dec_file_write_wav(r.file, &options, Sink::take, &out), AT3DEC_OK);
        EXPECT_TRUE(log.has(AT3DEC_LOG_WARNING, "does not lie in the output; not written"));
        const ParsedWav w = parse_wav(out.bytes);
        const bool is_float = c.format == AT3DEC_WAV_FLOAT;
        const uint32_t bytes_per_sample = is_float ? 4 : 2;
        EXPECT_EQ(w.format, is_float ? 3 : 1);
        EXPECT_EQ(w.channels, 2);
        EXPECT_EQ(w.rate, kRate);
        EXPECT_EQ(w.bits, static_cast<int>(8 * bytes_per_sample));
        EXPECT_EQ(w.block_align, 2 * bytes_per_sample);
        EXPECT_EQ(w.byte_rate, kRate * 2 * bytes_per_sample);
        // Only float files carry a fact chunk, holding the frame count.
        EXPECT_EQ(w.has_fact, is_float);
        if (is_float) {
            EXPECT_EQ(w.fact_frames, frames);
        }
        EXPECT_TRUE(w.has_smpl);
        EXPECT_EQ(w.loops, c.written);
        // Data is frames times two channels times 2 or 4 bytes.
        ASSERT_EQ(w.data.size(), frames * 2 * bytes_per_sample);
        // The samples are the reader's, little-endian.
        ASSERT_EQ(at3dec_file_seek(r.file, 0), AT3DEC_OK);
        if (is_float) {
            const std::vector<float> want = read_all_float(r.file);
            std::vector<float> got(want.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                // Each float is rebuilt from its little-endian bits, so the comparison is bit for
                // bit.
                const uint32_t bits = le32(&w.data[4 * i]);
                std::memcpy(&got[i], &bits, 4);
            }
            EXPECT_TRUE(same_bits(got, want));
        } else {
            const std::vector<int16_t> want = read_all_s16(r.file);
            std::vector<int16_t> got(want.size());
            // le16 gives the bits unsigned; the cast restores signed samples.
            for (std::size_t i = 0; i < got.size(); ++i) got[i] = static_cast<int16_t>(le16(&w.data[2 * i]));
            EXPECT_EQ(got, want);
        }
    }
}

TEST(WavWriter, StreamsWithTheProgramsSizeLimitAndRefusals) {
    // The largest 16-bit file: RIFF size 36 + data bytes fits 32 bits.
    const uint64_t most_mono = (0xFFFFFFFFull - 36) / 2;
    Sink sink;
    At3decWavWriter* w = nullptr;
    // 36 + 2 * 2147483629 is 4294967294, so the largest mono count opens; one frame more makes
    // 4294967296 and is refused.
    EXPECT_EQ(at3dec_wav_writer_open(44100, 1, most_mono, nullptr, Sink::take, &sink, &w), AT3DEC_OK);
    at3dec_wav_writer_close(w);
    EXPECT_EQ(at3dec_wav_writer_open(44100, 1, most_mono + 1, nullptr, Sink::take, &sink, &w),
              AT3DEC_ERR_OUTPUT_TOO_LARGE);
    // A refused open leaves the handle null.
    EXPECT_EQ(w, nullptr);
    // A stereo count of UINT64_MAX is refused as too large.
    EXPECT_EQ(at3dec_wav_writer_open(44100, 2, UINT64_MAX, nullptr, Sink::take, &sink, &w),
              AT3DEC_ERR_OUTPUT_TOO_LARGE);
    // A loop's 'smpl' chunk that no longer fits.
    At3decWavOptions loops;
    at3dec_default_wav_options(&loops);
    loops.write_loops = 1;
    // Twenty frames fewer leave 41 bytes under 0xFFFFFFFF, less than the 68 bytes a one-loop smpl
    // chunk takes with its header, so adding the loop is refused.
    ASSERT_EQ(at3dec_wav_writer_open(44100, 1, most_mono - 20, &loops, Sink::take, &sink, &w), AT3DEC_OK);
    EXPECT_EQ(at3dec_wav_writer_add_loop(w, 0, 10), AT3DEC_ERR_OUTPUT_TOO_LARGE);
    at3dec_wav_writer_close(w);
    // Opening and closing without writing sends nothing to the sink.
    EXPECT_TRUE(sink.bytes.empty());

    // Refusals.
    At3decWavOptions bad;
    at3dec_default_wav_options(&bad);
    // A sample format outside the defined ones is refused.
    bad.sample_format = 2;
    EXPECT_EQ(at3dec_wav_writer_open(44100, 1, 10, &bad, Sink::take, &sink, &w), AT3DEC_ERR_INVALID_ARGUMENT);
    bad = loops;
    // A non-zero reserved word is refused even with every other option valid.
    bad.reserved[0] = 1;
    EXPECT_EQ(at3dec_wav_writer_open(44100, 1, 10, &bad, Sink::take, &sink, &w), AT3DEC_ERR_INVALID_ARGUMENT);
    // Three channels, and a null write callback, are refused too.
    EXPECT_EQ(at3dec_wav_writer_open(44100, 3, 10, nullptr, Sink::take, &sink, &w), AT3DEC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(at3dec_wav_writer_open(44100, 1, 10, nullptr, nullptr, &sink, &w), AT3DEC_ERR_INVALID_ARGUMENT);

    // A float file of 10 frames written in pieces; too many frames, 16-bit
    // samples, loops after the samples and a short file are refused.
    At3decWavOptions float_loops = loops;
    float_loops.sample_format = AT3DEC_WAV_FLOAT;
    Sink out;
    // Float, stereo, 10 frames at 48000 Hz, with loops on.
    ASSERT_EQ(at3dec_wav_writer_open(48000, 2, 10, &float_loops, Sink::take, &out, &w), AT3DEC_OK);
    // A loop needs start <= end and end below the frame count, so 5..4 and 5..10 are refused and
    // 2..9 is taken.
    EXPECT_EQ(at3dec_wav_writer_add_loop(w, 5, 4), AT3DEC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(at3dec_wav_writer_add_loop(w, 5, 10), AT3DEC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(at3dec_wav_writer_add_loop(w, 2, 9), AT3DEC_OK);
    // Only the first five values are set; the other fifteen are zero.
    const float samples[20] = {0.5f, -0.25f, 1.5f, -2.0f, 0.125f};
    EXPECT_EQ(at3dec_wav_write_float(w, samples, 4), AT3DEC_OK);
    // Once samples are written, no more loops may be added.
    EXPECT_EQ(at3dec_wav_writer_add_loop(w, 0, 1), AT3DEC_ERR_INVALID_ARGUMENT);
    const int16_t pcm[2] = {1, 2};
    // A float file takes no 16-bit samples.
    EXPECT_EQ(at3dec_wav_write_s16(w, pcm, 1), AT3DEC_ERR_INVALID_ARGUMENT);
    // Four written plus seven would be 11 of 10 frames, so the call is refused and writes nothing,
    // since six more from samples + 8 then complete the file.
    EXPECT_EQ(at3dec_wav_write_float(w, samples, 7), AT3DEC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(at3dec_wav_write_float(w, samples + 8, 6), AT3DEC_OK);
    EXPECT_EQ(at3dec_wav_writer_finish(w), AT3DEC_OK);
    at3dec_wav_writer_close(w);
    const ParsedWav parsed = parse_wav(out.bytes);
    EXPECT_EQ(parsed.rate, 48000u);
    EXPECT_EQ(parsed.fact_frames, 10u);
    EXPECT_EQ(parsed.loops, (std::vector<Loop>{{2, 9}}));
    // 10 frames times 2 channels times 4 bytes.
    ASSERT_EQ(parsed.data.size(), 80u);
    float first;
    // Byte 8 is the first sample of frame 1, samples[2] = 1.5.
    const uint32_t bits = le32(&parsed.data[8]);
    std::memcpy(&first, &bits, 4);
    EXPECT_EQ(first, 1.5f);  // floats as they are, beyond full scale too

    // 16-bit from floats: the 16-bit rule; from 16-bit samples as they are.
    Sink pcm_out;
    // 16-bit mono, 6 frames, default options.
    ASSERT_EQ(at3dec_wav_writer_open(8000, 1, 6, nullptr, Sink::take, &pcm_out, &w), AT3DEC_OK);
    const float mono[5] = {0.5f, -0.25f, 1.5f, -2.0f, 0.999999f};
    // Five floats through the 16-bit rule: 16383, -8191, 32767, -32767, and 32766 for 0.999999.
    EXPECT_EQ(at3dec_wav_write_float(w, mono, 5), AT3DEC_OK);
    const int16_t last = -32768;
    // 16-bit samples are written unchanged, so -32768 survives where a float would clamp to
    // -32767.
    EXPECT_EQ(at3dec_wav_write_s16(w, &last, 1), AT3DEC_OK);
    EXPECT_EQ(at3dec_wav_writer_finish(w), AT3DEC_OK);
    at3dec_wav_writer_close(w);
    const ParsedWav pcm_parsed = parse_wav(pcm_out.bytes);
    // A 44-byte header with no fact or smpl, plus 6 times 2 data bytes.
    EXPECT_EQ(pcm_out.bytes.size(), 44u + 12u);
    EXPECT_FALSE(pcm_parsed.has_fact);
    EXPECT_FALSE(pcm_parsed.has_smpl);
    ASSERT_EQ(pcm_parsed.data.size(), 12u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(static_cast<int16_t>(le16(&pcm_parsed.data[2 * i])), to_pcm16(mono[i])) << i;
    EXPECT_EQ(static_cast<int16_t>(le16(&pcm_parsed.data[10])), -32768);

    // A file short of its stated frames is refused at the end.
    Sink short_out;
    ASSERT_EQ(at3dec_wav_writer_open(8000, 1, 6, nullptr, Sink::take, &short_out, &w), AT3DEC_OK);
    EXPECT_EQ(at3dec_wav_write_float(w, mono, 5), AT3DEC_OK);
    // Five of six frames: finish refuses the short file.
    EXPECT_EQ(at3dec_wav_writer_finish(w), AT3DEC_ERR_INVALID_ARGUMENT);
    at3dec_wav_writer_close(w);

    // A stated rate of 0 is written as it is, with a sample period of 0.
    Sink zero_rate;
    ASSERT_EQ(at3dec_wav_writer_open(0, 1, 1, &loops, Sink::take, &zero_rate, &w), AT3DEC_OK);
    EXPECT_EQ(at3dec_wav_writer_add_loop(w, 0, 0), AT3DEC_OK);
    EXPECT_EQ(at3dec_wav_write_float(w, mono, 1), AT3DEC_OK);
    EXPECT_EQ(at3dec_wav_writer_finish(w), AT3DEC_OK);
    at3dec_wav_writer_close(w);
    // Read with chunks_of rather than parse_wav, which divides by the rate when it checks the smpl
    // period.
    const std::vector<Chunk> zero_chunks = chunks_of(zero_rate.bytes);
    ASSERT_NE(find_chunk(zero_chunks, "smpl"), nullptr);
    EXPECT_EQ(le32(&find_chunk(zero_chunks, "fmt ")->body[4]), 0u);
    EXPECT_EQ(le32(&find_chunk(zero_chunks, "smpl")->body[8]), 0u);

    // A file of 0 frames is its header alone.
    Sink empty;
    ASSERT_EQ(at3dec_wav_writer_open(8000, 2, 0, nullptr, Sink::take, &empty, &w), AT3DEC_OK);
    EXPECT_EQ(at3dec_wav_writer_finish(w), AT3DEC_OK);
    at3dec_wav_writer_close(w);
    EXPECT_EQ(empty.bytes.size(), 44u);
    EXPECT_TRUE(parse_wav(empty.bytes).data.empty());

    // Null writers are refused by write and finish; close on null is expected to return without
    // effect.
    EXPECT_EQ(at3dec_wav_write_float(nullptr, mono, 1), AT3DEC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(at3dec_wav_writer_finish(nullptr), AT3DEC_ERR_INVALID_ARGUMENT);
    at3dec_wav_writer_close(nullptr);
}

TEST(WavWriter, AFailedWriteStopsTheFile) {
    const Bytes file = full_file(atrac3_stereo());
    Reader r;
    r.file = open_reader(file);
    Sink out;
    out.fail_at_call = 1;  // the first piece goes through, the second fails
    EXPECT_EQ(at3dec_file_write_wav(r.file, nullptr, Sink::take, &out), AT3DEC_ERR_WRITE_FAILED);
    // One piece was accepted; the failed call is not counted.
    EXPECT_EQ(out.calls, 1);
    // A null file or a null callback is refused.
    EXPECT_EQ(at3dec_file_write_wav(nullptr, nullptr, Sink::take, &out), AT3DEC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(at3dec_file_write_wav(r.file, nullptr, nullptr, &out), AT3DEC_ERR_INVALID_ARGUMENT);

    At3decWavWriter* w = nullptr;
    Sink refusing;
    // Every call fails, the first included.
    refusing.fail_at_call = 0;
    ASSERT_EQ(at3dec_wav_writer_open(8000, 1, 40000, nullptr, Sink::take, &refusing, &w), AT3DEC_OK);
    const std::vector<int16_t> zeros(40000, 0);
    // Once a write fails, the writer keeps reporting the failure on later writes and at finish.
    EXPECT_EQ(at3dec_wav_write_s16(w, zeros.data(), 40000), AT3DEC_ERR_WRITE_FAILED);
    EXPECT_EQ(at3dec_wav_write_s16(w, zeros.data(), 1), AT3DEC_ERR_WRITE_FAILED);
    EXPECT_EQ(at3dec_wav_writer_finish(w), AT3DEC_ERR_WRITE_FAILED);
    at3dec_wav_writer_close(w);
}

}  // namespace
