// The file reader as a host uses it: what it reads against the program's
// bytes, seeking against a continuous read, loops and the stated length,
// callbacks and their failures, and its errors.
#include "at3dec/at3dec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "api/file_reader.h"
#include "tests/api/test_host.h"
#include "tests/program/program_runner.h"
#include "tools/atrac3/atrac3_encoder.h"
#include "tools/atrac3p/atrac3p_encoder.h"
#include "tools/common/random_signal.h"
#include "tools/common/riff_builder.h"

using namespace at3dec;

namespace {

using Bytes = std::vector<uint8_t>;

// ------------------------------------------------------------------ streams

struct Layout {
    int format_tag;
    int channels;
    int block_align;
    Bytes codec_data;  // ATRAC3's 14 settings bytes
    bool operator<(const Layout& o) const {
        return std::tie(format_tag, channels, block_align, codec_data) <
               std::tie(o.format_tag, o.channels, o.block_align, o.codec_data);
    }
};

Bytes wave_for(const Layout& layout, const Bytes& data) {
    if (layout.format_tag == AT3DEC_FORMAT_ATRAC3P)
        return make_atrac3p_wave(static_cast<uint16_t>(layout.channels), 44100,
                                 static_cast<uint16_t>(layout.block_align), data);
    Bytes extra = {14, 0};
    extra.insert(extra.end(), layout.codec_data.begin(), layout.codec_data.end());
    return RiffBuilder()
        .chunk("fmt ", make_fmt_body(AT3DEC_FORMAT_ATRAC3, static_cast<uint16_t>(layout.channels), 44100, 0,
                                     static_cast<uint16_t>(layout.block_align), 0, extra))
        .chunk("data", data)
        .finish();
}

// The blocks of our own writers' streams and of the fuzzing corpus (which
// holds damaged and unusual blocks of every kind), by stream layout.
std::map<Layout, std::vector<Bytes>> block_pools() {
    std::vector<Bytes> files;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(AT3DEC_SOURCE_DIR) + "/fuzz/corpus/decode_fuzz")) {
        const std::string bytes = slurp_file(entry.path().string());
        files.emplace_back(bytes.begin(), bytes.end());
    }
    for (auto& seed : atrac3p_seed_files()) files.push_back(seed.second);
    std::map<Layout, std::vector<Bytes>> pools;
    for (const Bytes& file : files) {
        At3decStreamInfo info;
        if (at3dec_parse_wave(file.data(), file.size(), &info) != AT3DEC_OK || info.block_align > 2048) continue;
        Layout layout{info.format_tag, info.channels, info.block_align, {}};
        if (info.format_tag == AT3DEC_FORMAT_ATRAC3) {
            if (info.codec_data_size != 14) continue;
            layout.codec_data.assign(info.codec_data, info.codec_data + 14);
        }
        auto& pool = pools[layout];
        for (std::size_t at = 0; at + info.block_align <= info.data_size; at += info.block_align)
            pool.emplace_back(info.data + at, info.data + at + info.block_align);
    }
    return pools;
}

// A long stream of blocks drawn at random from the pool, with runs of
// repeated blocks (values left in force) and runs of garbage blocks.
Bytes random_stream(const Layout& layout, const std::vector<Bytes>& pool, int blocks, unsigned seed) {
    std::mt19937 random(seed);
    Bytes data;
    while (static_cast<int>(data.size()) < blocks * layout.block_align) {
        const unsigned kind = random() % 16;
        const int run = 1 + static_cast<int>(random() % 6);
        for (int k = 0; k < run; ++k) {
            if (kind == 0) {
                for (int i = 0; i < layout.block_align; ++i) data.push_back(static_cast<uint8_t>(random()));
            } else {
                const Bytes& block = pool[random() % pool.size()];
                data.insert(data.end(), block.begin(), block.end());
            }
        }
    }
    data.resize(static_cast<std::size_t>(blocks) * layout.block_align);
    return wave_for(layout, data);
}

// Tones under a slow swell, a different pair per channel: our ATRAC3+ test
// encoder codes noise as silence, tones as sound.
std::vector<int16_t> swelling_tones(int frames, int channels) {
    constexpr double kPi = 3.14159265358979323846;
    std::vector<int16_t> pcm;
    for (int i = 0; i < frames; ++i) {
        const double t = i / 44100.0;
        for (int c = 0; c < channels; ++c) {
            const double v = (0.5 + 0.4 * std::sin(2 * kPi * (1.3 + c) * t)) *
                             (0.4 * std::sin(2 * kPi * (441.7 + 97 * c) * t) + 0.3 * std::sin(2 * kPi * 1234.5 * t));
            pcm.push_back(static_cast<int16_t>(std::lround(v * 32767)));
        }
    }
    return pcm;
}

// Encoder-made files: real-looking audio, clean and with flipped bits.
std::vector<std::pair<std::string, Bytes>> encoded_files() {
    const std::vector<int16_t> mono = random_pcm16(40 * 1024, 7, 12000.0f);
    const std::vector<int16_t> stereo = random_pcm16(2 * 40 * 1024, 8, 12000.0f);
    const std::vector<int16_t> tones_mono = swelling_tones(40 * 1024, 1);
    const std::vector<int16_t> tones_stereo = swelling_tones(40 * 1024, 2);
    auto atrac3 = [&](int channels, bool joint, int align) {
        Atrac3EncoderSettings s;
        s.channels = channels;
        s.joint_stereo = joint;
        s.block_align = align;
        return atrac3_encode_wave(s, channels == 1 ? mono : stereo);
    };
    auto atrac3p = [&](int channels, int align) {
        Atrac3pEncoderSettings s;
        s.channels = channels;
        s.block_align = align;
        return atrac3p_encode_wave(s, channels == 1 ? tones_mono : tones_stereo);
    };
    std::vector<std::pair<std::string, Bytes>> files = {
        {"ATRAC3 mono", atrac3(1, false, 192)},
        {"ATRAC3 stereo", atrac3(2, false, 384)},
        {"ATRAC3 joint stereo", atrac3(2, true, 304)},
        {"ATRAC3+ mono", atrac3p(1, 600)},
        {"ATRAC3+ stereo", atrac3p(2, 1024)},
    };
    const std::size_t count = files.size();
    // Damaged copies: flipped bits, and two blocks of zeros that cannot decode.
    for (std::size_t i = 0; i < count; ++i) {
        Bytes damaged = files[i].second;
        At3decStreamInfo info;
        EXPECT_EQ(at3dec_parse_wave(damaged.data(), damaged.size(), &info), AT3DEC_OK);
        const std::size_t data_at = static_cast<std::size_t>(info.data - damaged.data());
        const std::size_t align = static_cast<std::size_t>(info.block_align);
        std::mt19937 random(static_cast<unsigned>(i));
        for (int k = 0; k < 40; ++k) damaged[data_at + random() % info.data_size] ^= 1u << (random() % 8);
        for (const std::size_t block : {std::size_t{4}, std::size_t{9}})
            std::fill_n(damaged.begin() + static_cast<std::ptrdiff_t>(data_at + block * align), align, 0);
        files.push_back({files[i].first + ", damaged", damaged});
    }
    return files;
}

// Blocks that end at once (start bit 0, kind 3): each decodes to silence and
// renews nothing, and leaves every value in force.
Bytes idle_blocks(int align, std::size_t count) {
    Bytes data(static_cast<std::size_t>(align) * count, 0);
    for (std::size_t b = 0; b < count; ++b) data[b * static_cast<std::size_t>(align)] = 0x60;
    return data;
}

Bytes idle_stream(int channels, int align, std::size_t count) {
    return make_atrac3p_wave(static_cast<uint16_t>(channels), 44100, static_cast<uint16_t>(align),
                             idle_blocks(align, count));
}

// An encoded ATRAC3+ file's blocks in groups, with a run of idle blocks after
// each group: a seek past a run must warm up from blocks far before it.
Bytes with_idle_runs(const Bytes& file, std::size_t group, std::size_t run) {
    At3decStreamInfo info;
    EXPECT_EQ(at3dec_parse_wave(file.data(), file.size(), &info), AT3DEC_OK);
    const std::size_t align = static_cast<std::size_t>(info.block_align);
    Bytes data;
    for (std::size_t at = 0; at + align <= info.data_size; at += align) {
        data.insert(data.end(), info.data + at, info.data + at + align);
        if ((at / align) % group == group - 1) {
            const Bytes idle = idle_blocks(info.block_align, run);
            data.insert(data.end(), idle.begin(), idle.end());
        }
    }
    return make_atrac3p_wave(static_cast<uint16_t>(info.channels), 44100, static_cast<uint16_t>(align), data);
}

// ATRAC3 blocks that fail in each way a block can, made from a decodable
// block of the layout: the state a failed block leaves differs with how far
// its decoding got.
enum class Atrac3Damage {
    at_once,          // the first unit's id is wrong: nothing is decoded
    second_unit,      // the first unit decodes, the second's id is wrong
    joint_padding,    // joint stereo: a first unit, then nothing but padding
    joint_second_unit // joint stereo: the first unit and the mixing parameters, then a wrong id
};

Bytes damaged_atrac3_block(Bytes block, Atrac3Damage damage) {
    const std::size_t align = block.size();
    switch (damage) {
        case Atrac3Damage::at_once: block[0] = 0; break;
        case Atrac3Damage::second_unit: block[align / 2] = 0; break;
        case Atrac3Damage::joint_padding:
            // Id 0x28, one band, no gain points, no tonal groups; padding from byte 3 to the end.
            std::fill(block.begin(), block.end(), 0xF8);
            block[0] = 0xA0;
            block[1] = block[2] = 0;
            break;
        case Atrac3Damage::joint_second_unit: {
            // Read backwards from the last byte: mixing parameters (12 bits, varied
            // with the block, never a padding byte first), then an id of 0.
            const uint8_t varied = static_cast<uint8_t>(block[0] ^ block[align / 3]);
            block[align - 1] = varied == 0xF8 ? 0x5A : varied;
            block[align - 2] = static_cast<uint8_t>((block[align / 2] & 0xF0) | (varied & 0x03));
            break;
        }
    }
    return block;
}

// An encoded ATRAC3 file's blocks, over and over, with runs of damaged
// blocks of the given kinds (one kind per run, in turn, or mixed at random
// within a run), long and short in turn, between stretches of one to six
// good blocks. Also gives how many damaged blocks it holds.
// Joint stereo: the mixing parameters (the first 12 bits read backwards after
// the padding) set at random, so that a block's sound depends on which
// parameters the blocks before it sent (our encoder always sends the same).
void vary_mixing(Bytes& block, std::mt19937& random) {
    std::size_t last = block.size() - 1;
    while (block[last] == 0xF8) --last;
    uint8_t first = static_cast<uint8_t>(random());
    block[last] = first == 0xF8 ? 0x0F : first;
    block[last - 1] = static_cast<uint8_t>((random() & 0xF0) | (block[last - 1] & 0x0F));
}

Bytes atrac3_with_damaged_runs(const Bytes& file, const std::vector<Atrac3Damage>& kinds, bool mixed,
                               std::size_t run, uint64_t& damaged) {
    At3decStreamInfo info;
    EXPECT_EQ(at3dec_parse_wave(file.data(), file.size(), &info), AT3DEC_OK);
    const std::size_t align = static_cast<std::size_t>(info.block_align);
    const std::size_t count = info.data_size / align;
    const bool joint = info.codec_data[6] != 0 || info.codec_data[7] != 0;
    std::mt19937 random(static_cast<unsigned>(run));
    auto clean = [&](std::size_t b) {
        Bytes block(info.data + (b % count) * align, info.data + (b % count + 1) * align);
        if (joint) vary_mixing(block, random);
        return block;
    };
    Bytes data;
    std::size_t b = 0;
    damaged = 0;
    for (std::size_t stretch = 0; stretch < 16; ++stretch) {
        for (std::size_t k = 0, good = 1 + random() % 6; k < good; ++k) {
            const Bytes block = clean(b++);
            data.insert(data.end(), block.begin(), block.end());
        }
        const std::size_t length = stretch % 2 == 0 ? run : 1 + random() % 3;
        for (std::size_t k = 0; k < length; ++k) {
            const Atrac3Damage kind = kinds[mixed ? random() % kinds.size() : stretch / 2 % kinds.size()];
            const Bytes block = damaged_atrac3_block(clean(b++), kind);
            data.insert(data.end(), block.begin(), block.end());
            ++damaged;
        }
    }
    if (joint) {
        // A block that decodes right after one that read mixing parameters and
        // one that failed on padding, then one more set of parameters before a
        // run: the block after the run starts from the band filters' history
        // that block left, which came of mixing with the parameters two blocks
        // back.
        using D = Atrac3Damage;
        const D finale[] = {D::joint_second_unit, D::joint_padding, D::joint_second_unit};
        auto add = [&](const Bytes& block) { data.insert(data.end(), block.begin(), block.end()); };
        add(clean(b++));
        add(damaged_atrac3_block(clean(b++), finale[0]));
        add(damaged_atrac3_block(clean(b++), finale[1]));
        add(clean(b++));
        add(damaged_atrac3_block(clean(b++), finale[2]));
        for (std::size_t k = 0; k < run; ++k) add(damaged_atrac3_block(clean(b++), D::at_once));
        for (int k = 0; k < 3; ++k) add(clean(b++));
        damaged += 3 + run;
    }
    Layout layout{AT3DEC_FORMAT_ATRAC3, info.channels, info.block_align,
                  Bytes(info.codec_data, info.codec_data + 14)};
    return wave_for(layout, data);
}

// The ATRAC3 streams with damaged runs, by layout: mono fails only at once;
// stereo also after the first unit; joint stereo also on padding or after
// the mixing parameters.
std::vector<std::tuple<std::string, Bytes, uint64_t>> atrac3_damaged_run_streams(std::size_t run) {
    using D = Atrac3Damage;
    const auto files = encoded_files();
    const std::vector<std::tuple<std::string, std::size_t, std::vector<D>>> layouts = {
        {"ATRAC3 mono", 0, {D::at_once}},
        {"ATRAC3 stereo", 1, {D::second_unit, D::at_once}},
        {"ATRAC3 joint stereo", 2, {D::joint_second_unit, D::joint_padding, D::at_once}},
    };
    std::vector<std::tuple<std::string, Bytes, uint64_t>> streams;
    for (const auto& [name, index, kinds] : layouts) {
        for (const bool mixed : {false, true}) {
            uint64_t damaged = 0;
            Bytes stream = atrac3_with_damaged_runs(files[index].second, kinds, mixed, run, damaged);
            streams.emplace_back(name + (mixed ? ", mixed damaged runs of " : ", damaged runs of ") +
                                     std::to_string(run),
                                 std::move(stream), damaged);
        }
    }
    return streams;
}

// ------------------------------------------------------------------ reading

struct Reader {
    At3decFile* file = nullptr;
    ~Reader() { at3dec_file_close(file); }
};

using at3dec_test::HostFile;
using at3dec_test::kHostCallbacks;

std::vector<float> read_floats(At3decFile* f, std::size_t frames) {
    std::vector<float> out(frames * static_cast<std::size_t>(at3dec_file_channels(f)));
    size_t got = 0;
    EXPECT_EQ(at3dec_file_read_float(f, out.data(), frames, &got), AT3DEC_OK);
    out.resize(got * static_cast<std::size_t>(at3dec_file_channels(f)));
    return out;
}

// Every frame in reads of varying size.
Bytes read_all_s16(At3decFile* f) {
    const int channels = at3dec_file_channels(f);
    Bytes out;
    std::vector<int16_t> piece(5000 * 2);
    const std::size_t sizes[] = {1, 777, 4096, 5000, 2048, 3};
    for (std::size_t k = 0;; ++k) {
        size_t got = 0;
        EXPECT_EQ(at3dec_file_read_s16(f, piece.data(), sizes[k % 6], &got), AT3DEC_OK);
        if (got == 0) break;
        for (std::size_t i = 0; i < got * static_cast<std::size_t>(channels); ++i) {
            out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(piece[i]) & 0xFF));
            out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(piece[i]) >> 8));
        }
    }
    return out;
}

Bytes program_samples(const Bytes& file) {
    const ScriptOutcome run = run_on(file);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out.size() >= 44 ? Bytes(run.out.begin() + 44, run.out.end()) : Bytes();
}

TEST(FileReader, ReadsExactlyWhatTheProgramWrites) {
    for (const auto& [name, file] : encoded_files()) {
        SCOPED_TRACE(name);
        const Bytes expected = program_samples(file);
        ASSERT_FALSE(expected.empty());
        // The streams carry sound (exactness over silence would prove little):
        // at least a tenth of the 16-bit samples are far from zero.
        std::size_t loud = 0;
        for (std::size_t i = 0; i + 1 < expected.size(); i += 2) {
            const int16_t v = static_cast<int16_t>(expected[i] | (expected[i + 1] << 8));
            if (v > 256 || v < -256) ++loud;
        }
        EXPECT_GT(loud, expected.size() / 2 / 10);
        for (const bool callbacks : {false, true}) {
            SCOPED_TRACE(callbacks ? "callbacks" : "memory");
            HostFile host{file};
            host.piece = 1000;  // short reads must be completed
            Reader r;
            ASSERT_EQ(callbacks ? at3dec_file_open_callbacks(&kHostCallbacks, &host, nullptr, &r.file)
                                : at3dec_file_open_memory(file.data(), file.size(), nullptr, &r.file),
                      AT3DEC_OK);
            EXPECT_EQ(at3dec_file_frames(r.file) * static_cast<uint64_t>(at3dec_file_channels(r.file)) * 2,
                      expected.size());
            EXPECT_EQ(read_all_s16(r.file), expected);
            EXPECT_EQ(at3dec_file_tell(r.file), at3dec_file_frames(r.file));
            if (callbacks) {
                EXPECT_LE(host.largest_read, 65536u);
            }
        }
    }
}

TEST(FileReader, DescribesTheStream) {
    Atrac3EncoderSettings s;
    s.channels = 2;
    s.block_align = 384;
    s.sample_rate = 48000;
    const Bytes file = atrac3_encode_wave(s, random_pcm16(2 * 4096, 1, 9000.0f));
    Reader r;
    ASSERT_EQ(at3dec_file_open_memory(file.data(), file.size(), nullptr, &r.file), AT3DEC_OK);
    EXPECT_EQ(at3dec_file_format(r.file), AT3DEC_FORMAT_ATRAC3);
    EXPECT_EQ(at3dec_file_channels(r.file), 2);
    EXPECT_EQ(at3dec_file_sample_rate(r.file), 48000u);
    EXPECT_EQ(at3dec_file_block_size(r.file), 384);
    EXPECT_EQ(at3dec_file_bitrate(r.file), 144000u);  // 384 bytes per 1024 frames at 48 kHz
    EXPECT_EQ(at3dec_file_frames(r.file) % 1024, 0u);

    // A rate above INT_MAX comes back whole.
    if (at3dec_supports(AT3DEC_FORMAT_ATRAC3P)) {
        Atrac3pEncoderSettings plus;
        plus.sample_rate = 0x80000000u;
        const Bytes odd = atrac3p_encode_wave(plus, random_pcm16(4096, 2, 9000.0f));
        Reader p;
        ASSERT_EQ(at3dec_file_open_memory(odd.data(), odd.size(), nullptr, &p.file), AT3DEC_OK);
        EXPECT_EQ(at3dec_file_sample_rate(p.file), 0x80000000u);
        EXPECT_EQ(at3dec_file_format(p.file), AT3DEC_FORMAT_ATRAC3P);
        EXPECT_EQ(at3dec_file_frames(p.file) % 2048, 0u);
    }
}

// ------------------------------------------------------------------ seeking

struct SeekCase {
    std::string name;
    Bytes file;
};

std::vector<SeekCase> seek_cases() {
    std::vector<SeekCase> cases;
    unsigned seed = 1;
    for (const auto& [layout, pool] : block_pools()) {
        if (pool.size() < 4) continue;
        if (layout.format_tag == AT3DEC_FORMAT_ATRAC3P && !at3dec_supports(AT3DEC_FORMAT_ATRAC3P)) continue;
        const int blocks = layout.format_tag == AT3DEC_FORMAT_ATRAC3P ? 700 : 300;
        cases.push_back({"pool of " + std::to_string(pool.size()) + " blocks, tag " +
                             std::to_string(layout.format_tag) + ", " + std::to_string(layout.channels) +
                             " channels, " + std::to_string(layout.block_align) + " bytes",
                         random_stream(layout, pool, blocks, seed++)});
    }
    for (auto& [name, file] : encoded_files())
        if (name.find("ATRAC3+") == std::string::npos || at3dec_supports(AT3DEC_FORMAT_ATRAC3P))
            cases.push_back({name, file});
    for (auto& [name, file, damaged] : atrac3_damaged_run_streams(20)) cases.push_back({name, file});
    // Values change from block to block, and the warm-up blocks lie checkpoints
    // before the target: a value a checkpoint misses shows after these seeks.
    if (at3dec_supports(AT3DEC_FORMAT_ATRAC3P)) {
        const auto files = encoded_files();
        for (const std::size_t i : {std::size_t{4}, std::size_t{9}})  // ATRAC3+ stereo, clean and damaged
            cases.push_back({files[i].first + ", long silent runs", with_idle_runs(files[i].second, 3, 150)});
    }
    return cases;
}

// Random seeks per stream. Under an emulator (the cross builds) a quarter of
// them: the layouts and edge cases stay, and the run stays within minutes.
#if defined(AT3DEC_EMULATED)
constexpr int kRandomSeekShare = 4;
#else
constexpr int kRandomSeekShare = 1;
#endif

// After any seek, reading gives exactly what reading from the start gives there.
TEST(FileReader, SeekReadsExactlyWhatAContinuousReadGives) {
    const std::vector<SeekCase> cases = seek_cases();
    ASSERT_GE(cases.size(), 8u);
    int pool_streams = 0;
    for (const SeekCase& c : cases) {
        SCOPED_TRACE(c.name);
        Reader r;
        const int opened = at3dec_file_open_memory(c.file.data(), c.file.size(), nullptr, &r.file);
        // Pools from layouts the decoder refuses, or of blocks that never decode.
        if (opened == AT3DEC_ERR_NOTHING_DECODED || opened == AT3DEC_ERR_DECODER_REFUSED) continue;
        ASSERT_EQ(opened, AT3DEC_OK);
        pool_streams += c.name.rfind("pool", 0) == 0;
        const uint64_t frames = at3dec_file_frames(r.file);
        const std::size_t channels = static_cast<std::size_t>(at3dec_file_channels(r.file));
        const std::vector<float> whole = read_floats(r.file, static_cast<std::size_t>(frames));
        ASSERT_EQ(whole.size(), frames * channels);

        std::mt19937_64 random(frames);
        std::vector<uint64_t> targets = {0, 1, frames - 1, frames, frames / 2, 1023, 1024, 2047, 2048, 2049};
        for (int k = 0; k < 60 / kRandomSeekShare; ++k) targets.push_back(random() % (frames + 1));
        for (int k = 0; k < 20 / kRandomSeekShare; ++k) targets.push_back(targets.back() + random() % 3000);  // short hops ahead
        for (int k = 0; k < 12 / kRandomSeekShare; ++k)
            targets.push_back(targets.back() - std::min<uint64_t>(targets.back(), random() % 3000));
        for (uint64_t target : targets) {
            if (target > frames) continue;
            ASSERT_EQ(at3dec_file_seek(r.file, target), AT3DEC_OK) << target;
            EXPECT_EQ(at3dec_file_tell(r.file), target);
            const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(frames - target, 1 + random() % 5000));
            const std::vector<float> got = read_floats(r.file, want + 1);  // one past: must stop at the end
            const std::size_t expected_frames = std::min<std::size_t>(want + 1, static_cast<std::size_t>(frames - target));
            ASSERT_EQ(got.size(), expected_frames * channels) << target;
            ASSERT_EQ(0, std::memcmp(got.data(), whole.data() + target * channels, got.size() * sizeof(float)))
                << "seek to " << target << " of " << frames;
        }
    }
    EXPECT_GE(pool_streams, 3);
}

// The same through callbacks, whose window of the file moves with the seeks.
TEST(FileReader, SeekOverCallbacksMatchesMemory) {
    for (const SeekCase& c : seek_cases()) {
        SCOPED_TRACE(c.name);
        Reader in_memory;
        if (at3dec_file_open_memory(c.file.data(), c.file.size(), nullptr, &in_memory.file) != AT3DEC_OK) continue;
        HostFile host{c.file};
        Reader over_callbacks;
        ASSERT_EQ(at3dec_file_open_callbacks(&kHostCallbacks, &host, nullptr, &over_callbacks.file), AT3DEC_OK);
        const uint64_t frames = at3dec_file_frames(in_memory.file);
        ASSERT_EQ(at3dec_file_frames(over_callbacks.file), frames);
        std::mt19937_64 random(7);
        for (int k = 0; k < 16 / kRandomSeekShare; ++k) {
            const uint64_t target = random() % frames;
            ASSERT_EQ(at3dec_file_seek(in_memory.file, target), AT3DEC_OK);
            ASSERT_EQ(at3dec_file_seek(over_callbacks.file, target), AT3DEC_OK);
            EXPECT_EQ(read_floats(over_callbacks.file, 3000), read_floats(in_memory.file, 3000)) << target;
        }
        EXPECT_LE(host.largest_read, 65536u);
    }
}

// A seek parses a few stretches between checkpoints and decodes a handful of
// blocks, however many blocks lie before the target and whatever they hold:
// counted through the reader's own tally, on streams of tiny blocks that
// renew nothing (which once took a pass over every block before the target)
// and on audio with long silent runs, at two lengths each.
TEST(FileReader, SeekWorkIsBoundedWhateverLiesBefore) {
    if (!at3dec_supports(AT3DEC_FORMAT_ATRAC3P)) GTEST_SKIP() << "this build does not decode ATRAC3+";
    const Bytes stereo = encoded_files()[4].second;
    const std::vector<SeekCase> cases = {
        {"one-byte blocks, 60000", idle_stream(2, 1, 60000)},
        {"one-byte blocks, 240000", idle_stream(2, 1, 240000)},
        {"seven-byte mono blocks, 100000", idle_stream(1, 7, 100000)},
        {"audio, runs of 400 silent blocks", with_idle_runs(stereo, 4, 400)},
        {"audio, runs of 1600 silent blocks", with_idle_runs(stereo, 4, 1600)},
    };
    for (const SeekCase& c : cases) {
        SCOPED_TRACE(c.name);
        Reader r;
        ASSERT_EQ(at3dec_file_open_memory(c.file.data(), c.file.size(), nullptr, &r.file), AT3DEC_OK);
        const uint64_t frames = at3dec_file_frames(r.file);
        const uint64_t align = static_cast<uint64_t>(at3dec_file_block_size(r.file));
        const uint64_t interval = file_reader_work(r.file).checkpoint_interval;
        // The header's promise: a checkpoint per 128 blocks, or per 20 KB of blocks when that is more.
        EXPECT_LE(interval, std::max<uint64_t>(128, (20480 + align - 1) / align));
        std::mt19937_64 random(frames);
        std::vector<uint64_t> targets = {frames - 1, frames / 2, 0, frames - 2048 * 3, 2048 * 5 + 7};
        for (int k = 0; k < 10; ++k) targets.push_back(random() % frames);
        for (const uint64_t target : targets) {
            const FileReaderWork before = file_reader_work(r.file);
            ASSERT_EQ(at3dec_file_seek(r.file, target), AT3DEC_OK);
            const FileReaderWork after = file_reader_work(r.file);
            EXPECT_LE(after.blocks_parsed - before.blocks_parsed, 4 * interval) << target;
            EXPECT_LE(after.blocks_decoded - before.blocks_decoded, 12u) << target;
        }
    }
}

// ATRAC3 the same: long runs of blocks that fail, each kind of failure
// leaving other state, cost a seek no more than a stretch between
// checkpoints parsed and a handful of blocks decoded, and the seek stays
// exact at every place around the runs.
TEST(FileReader, Atrac3SeekWorkIsBoundedAcrossDamagedRuns) {
    for (const auto& [name, file, damaged] : atrac3_damaged_run_streams(700)) {
        SCOPED_TRACE(name);
        Reader r;
        ASSERT_EQ(at3dec_file_open_memory(file.data(), file.size(), nullptr, &r.file), AT3DEC_OK);
        EXPECT_EQ(at3dec_file_damaged_blocks(r.file), damaged);
        const uint64_t frames = at3dec_file_frames(r.file);
        const std::size_t channels = static_cast<std::size_t>(at3dec_file_channels(r.file));
        const std::vector<float> whole = read_floats(r.file, static_cast<std::size_t>(frames));
        const uint64_t interval = file_reader_work(r.file).checkpoint_interval;
        EXPECT_EQ(interval, 128u);
        // Where the state shows: in each block that decodes (each good block
        // after a run above all), from its start and from within, and a few
        // places anywhere.
        std::vector<uint64_t> targets = {frames - 1, 0};
        std::mt19937_64 random(frames);
        for (int k = 0; k < 10; ++k) targets.push_back(random() % frames);
        At3decStreamInfo info;
        ASSERT_EQ(at3dec_parse_wave(file.data(), file.size(), &info), AT3DEC_OK);
        At3decDecoder* d = nullptr;
        ASSERT_EQ(at3dec_open(&info, &d), AT3DEC_OK);
        std::vector<float> left(AT3DEC_MAX_SAMPLES_PER_BLOCK), right(AT3DEC_MAX_SAMPLES_PER_BLOCK);
        float* out[2] = {left.data(), right.data()};
        for (uint64_t b = 0; b < at3dec_file_block_count(r.file); ++b) {
            int samples = 0;
            const std::size_t align = static_cast<std::size_t>(info.block_align);
            if (at3dec_decode_block(d, info.data + b * align, align, out, &samples) != AT3DEC_OK) continue;
            targets.push_back(b * 1024);  // the band filters' history shows in a block's first samples
            targets.push_back(b * 1024 + random() % 1024);
        }
        at3dec_close(d);
        EXPECT_GE(targets.size(), 30u);
        for (const uint64_t target : targets) {
            const FileReaderWork before = file_reader_work(r.file);
            ASSERT_EQ(at3dec_file_seek(r.file, target), AT3DEC_OK) << target;
            const FileReaderWork after = file_reader_work(r.file);
            EXPECT_LE(after.blocks_parsed - before.blocks_parsed, interval + 3) << target;
            EXPECT_LE(after.blocks_decoded - before.blocks_decoded, 10u) << target;
            const std::vector<float> got = read_floats(r.file, 2100);
            ASSERT_EQ(got.size(), std::min<uint64_t>(2100, frames - target) * channels) << target;
            ASSERT_EQ(0, std::memcmp(got.data(), whole.data() + target * channels, got.size() * sizeof(float)))
                << "seek to " << target;
        }
    }
}

// The damaged-block count opening gives is what decoding block by block finds.
TEST(FileReader, CountsTheBlocksThatFailToDecode) {
    for (const SeekCase& c : seek_cases()) {
        SCOPED_TRACE(c.name);
        Reader r;
        if (at3dec_file_open_memory(c.file.data(), c.file.size(), nullptr, &r.file) != AT3DEC_OK) continue;
        At3decStreamInfo info;
        ASSERT_EQ(at3dec_parse_wave(c.file.data(), c.file.size(), &info), AT3DEC_OK);
        At3decDecoder* d = nullptr;
        ASSERT_EQ(at3dec_open(&info, &d), AT3DEC_OK);
        std::vector<float> left(AT3DEC_MAX_SAMPLES_PER_BLOCK), right(AT3DEC_MAX_SAMPLES_PER_BLOCK);
        float* channels[2] = {left.data(), right.data()};
        const std::size_t align = static_cast<std::size_t>(info.block_align);
        uint64_t blocks = 0, failed = 0;
        for (std::size_t at = 0; at + align <= info.data_size; at += align, ++blocks) {
            int samples = 0;
            failed += at3dec_decode_block(d, info.data + at, align, channels, &samples) == AT3DEC_ERR_BAD_BLOCK;
        }
        at3dec_close(d);
        EXPECT_EQ(at3dec_file_block_count(r.file), blocks);
        EXPECT_EQ(at3dec_file_damaged_blocks(r.file), failed);
    }
    EXPECT_EQ(at3dec_file_block_count(nullptr), 0u);
    EXPECT_EQ(at3dec_file_damaged_blocks(nullptr), 0u);
}

// The checkpoints take at most half the coded data's size (plus one), and
// about 8.8 KB per 128 blocks of ordinary blocks.
TEST(FileReader, CheckpointsTakeAtMostHalfTheCodedData) {
    if (!at3dec_supports(AT3DEC_FORMAT_ATRAC3P)) GTEST_SKIP() << "this build does not decode ATRAC3+";
    const Bytes stereo = encoded_files()[4].second;
    const std::vector<SeekCase> cases = {
        {"one-byte blocks", idle_stream(2, 1, 300000)},
        {"one-byte mono blocks", idle_stream(1, 1, 100000)},
        {"five-byte blocks", idle_stream(2, 5, 100000)},
        {"100-byte blocks", idle_stream(2, 100, 20000)},
        {"audio with silent runs", with_idle_runs(stereo, 4, 400)},
    };
    for (const SeekCase& c : cases) {
        SCOPED_TRACE(c.name);
        Reader r;
        ASSERT_EQ(at3dec_file_open_memory(c.file.data(), c.file.size(), nullptr, &r.file), AT3DEC_OK);
        At3decStreamInfo info;
        ASSERT_EQ(at3dec_parse_wave(c.file.data(), c.file.size(), &info), AT3DEC_OK);
        const FileReaderWork work = file_reader_work(r.file);
        const uint64_t blocks = info.data_size / static_cast<uint64_t>(info.block_align);
        EXPECT_LE(work.checkpoint_bytes, info.data_size / 2 + 10240);
        EXPECT_LE(work.checkpoint_bytes, (blocks / 128 + 1) * 9 * 1024);
        EXPECT_GT(work.checkpoint_bytes, 0u);
    }
}

TEST(FileReader, SeekPastTheEndIsRefusedAndChangesNothing) {
    const auto file = encoded_files()[0].second;
    Reader r;
    ASSERT_EQ(at3dec_file_open_memory(file.data(), file.size(), nullptr, &r.file), AT3DEC_OK);
    const uint64_t frames = at3dec_file_frames(r.file);
    ASSERT_EQ(at3dec_file_seek(r.file, 5000), AT3DEC_OK);
    const std::vector<float> expected = read_floats(r.file, 10);
    ASSERT_EQ(at3dec_file_seek(r.file, 5000), AT3DEC_OK);
    EXPECT_EQ(at3dec_file_seek(r.file, frames + 1), AT3DEC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(at3dec_file_seek(nullptr, 0), AT3DEC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(at3dec_file_tell(r.file), 5000u);
    EXPECT_EQ(read_floats(r.file, 10), expected);
    ASSERT_EQ(at3dec_file_seek(r.file, frames), AT3DEC_OK);
    EXPECT_TRUE(read_floats(r.file, 10).empty());
}

// ------------------------------------------------------- loops and length

Bytes sampler_chunk(const std::vector<std::pair<uint32_t, uint32_t>>& loops, int announced, std::size_t cut = 0) {
    Bytes body;
    for (int i = 0; i < 7; ++i) append_le32_bytes(body, i == 2 ? 22675u : 0u);  // manufacturer .. SMPTE offset
    append_le32_bytes(body, static_cast<uint32_t>(announced));
    append_le32_bytes(body, 0);  // sampler data bytes
    uint32_t cue = 1;
    for (auto [start, end] : loops) {
        for (uint32_t v : {cue++, 0u, start, end, 0u, 0u}) append_le32_bytes(body, v);
    }
    body.resize(body.size() - cut);
    return body;
}

Bytes fact_chunk(uint32_t frames, std::size_t size = 4) {
    Bytes body;
    append_le32_bytes(body, frames);
    append_le32_bytes(body, 1024);
    body.resize(size);
    return body;
}

struct ChunkCase {
    const char* name;
    Bytes file;
    std::vector<std::pair<uint64_t, uint64_t>> loops;
    int stated;  // -1: none
    const char* warning;  // logged, or null
};

using at3dec_test::LogLines;

TEST(FileReader, LoopsAndStatedLengthAsTheFileStatesThem) {
    Atrac3EncoderSettings s;
    s.channels = 1;
    s.block_align = 192;
    const Bytes plain = atrac3_encode_wave(s, random_pcm16(6000, 4, 9000.0f));
    At3decStreamInfo info;
    ASSERT_EQ(at3dec_parse_wave(plain.data(), plain.size(), &info), AT3DEC_OK);
    const Bytes fmt(plain.begin() + 20, plain.begin() + 20 + 32);
    const Bytes data(info.data, info.data + info.data_size);
    const auto two_loops = sampler_chunk({{100, 4999}, {7, 7}}, 2);
    const ChunkCase cases[] = {
        {"loops and length before the data",
         RiffBuilder().chunk("fmt ", fmt).chunk("fact", fact_chunk(6000)).chunk("smpl", two_loops).chunk("data", data).finish(),
         {{100, 4999}, {7, 7}}, 6000, nullptr},
        {"loops after the data, an 8-byte fact",
         RiffBuilder().chunk("fmt ", fmt).chunk("fact", fact_chunk(5999, 8)).chunk("data", data).chunk("smpl", two_loops).finish(),
         {{100, 4999}, {7, 7}}, 5999, nullptr},
        {"a loop beyond the stream, as stated",
         RiffBuilder().chunk("fmt ", fmt).chunk("data", data).chunk("smpl", sampler_chunk({{0, 0xFFFFFFFFu}}, 1)).finish(),
         {{0, 0xFFFFFFFFu}}, -1, nullptr},
        {"no loops",
         RiffBuilder().chunk("fmt ", fmt).chunk("smpl", sampler_chunk({}, 0)).chunk("data", data).finish(), {}, -1, nullptr},
        {"a loop record cut short",
         RiffBuilder().chunk("fmt ", fmt).chunk("smpl", sampler_chunk({{1, 2}}, 1, 4)).chunk("data", data).finish(),
         {}, -1, "'smpl' chunk of 56 bytes cannot hold the loops it announces; ignored"},
        {"more loops announced than held",
         RiffBuilder().chunk("fmt ", fmt).chunk("smpl", sampler_chunk({{1, 2}}, 1000000)).chunk("data", data).finish(),
         {}, -1, "cannot hold the loops it announces"},
        {"a sampler header cut short",
         RiffBuilder().chunk("fmt ", fmt).chunk("smpl", Bytes(20, 0)).chunk("data", data).finish(),
         {}, -1, "'smpl' chunk of 20 bytes is shorter than its header; ignored"},
        {"a 2-byte fact",
         RiffBuilder().chunk("fmt ", fmt).chunk("fact", Bytes{1, 2}).chunk("data", data).finish(),
         {}, -1, "'fact' chunk of 2 bytes is too short to state a length; ignored"},
        {"chunks after a data chunk cut by the file's end are not read",
         RiffBuilder().chunk("fmt ", fmt).chunk_raw("data", static_cast<uint32_t>(data.size() + 100), data, false)
             .bytes({'s', 'm', 'p', 'l', 36, 0, 0, 0}).finish(),
         {}, -1, nullptr},
    };
    const Bytes expected = program_samples(plain);
    for (const ChunkCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogLines log;
        const At3decSettings settings = log.settings();
        Reader r;
        ASSERT_EQ(at3dec_file_open_memory(c.file.data(), c.file.size(), &settings, &r.file), AT3DEC_OK);
        ASSERT_EQ(at3dec_file_loop_count(r.file), static_cast<int>(c.loops.size()));
        for (std::size_t i = 0; i < c.loops.size(); ++i) {
            uint64_t start = 1, end = 1;
            ASSERT_EQ(at3dec_file_loop(r.file, static_cast<int>(i), &start, &end), AT3DEC_OK);
            EXPECT_EQ(std::make_pair(start, end), c.loops[i]) << i;
        }
        uint64_t start = 42, end = 42;
        EXPECT_EQ(at3dec_file_loop(r.file, static_cast<int>(c.loops.size()), &start, &end), AT3DEC_ERR_INVALID_ARGUMENT);
        EXPECT_EQ(at3dec_file_loop(r.file, -1, &start, &end), AT3DEC_ERR_INVALID_ARGUMENT);
        EXPECT_EQ(start, 42u);
        uint64_t stated = 0;
        EXPECT_EQ(at3dec_file_stated_frames(r.file, &stated), c.stated >= 0 ? 1 : 0);
        if (c.stated >= 0) {
            EXPECT_EQ(stated, static_cast<uint64_t>(c.stated));
        }
        if (c.warning != nullptr) {
            EXPECT_TRUE(log.has(AT3DEC_LOG_WARNING, c.warning));
        } else {
            EXPECT_TRUE(log.lines.empty()) << log.lines.front().second;
        }
        // Neither the reader's samples nor the program's output change.
        EXPECT_EQ(read_all_s16(r.file), expected);
        EXPECT_EQ(program_samples(c.file), expected);
    }
}

// ------------------------------------------------------------------ errors

TEST(FileReader, ContainerFailuresHaveTheProgramsCodes) {
    const Bytes block(384, 0);
    const Bytes extra = make_atrac3_fmt_extra(false, 1);
    const std::pair<Bytes, int> cases[] = {
        {{}, AT3DEC_ERR_NOT_RIFF_WAVE},
        {Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'X'}, AT3DEC_ERR_NOT_RIFF_WAVE},
        {RiffBuilder().chunk("data", block).finish(), AT3DEC_ERR_MISSING_CHUNKS},
        {RiffBuilder().chunk("fmt ", make_fmt_body(0x270, 3, 44100, 0, 384, 0, extra)).chunk("data", block).finish(),
         AT3DEC_ERR_UNSUPPORTED_LAYOUT},
        {RiffBuilder().chunk("fmt ", make_fmt_body(0x270, 2, 44100, 0, 384, 0)).chunk("data", block).finish(),
         AT3DEC_ERR_MISSING_SETTINGS},
        {RiffBuilder().chunk("fmt ", make_fmt_body(1, 2, 44100, 0, 4, 16)).chunk("data", block).finish(),
         AT3DEC_ERR_UNKNOWN_FORMAT},
        {RiffBuilder().chunk("fmt ", make_fmt_body(0x270, 2, 44100, 0, 385, 0, extra)).chunk("data", block).finish(),
         AT3DEC_ERR_DECODER_REFUSED},
        {make_atrac3_wave(2, 44100, 384, false, 1, Bytes(383, 0)), AT3DEC_ERR_NOTHING_DECODED},
    };
    for (const auto& [file, code] : cases) {
        SCOPED_TRACE(at3dec_strerror(code));
        At3decStreamInfo info;
        const int parsed = at3dec_parse_wave(file.data(), file.size(), &info);
        if (code >= AT3DEC_ERR_UNKNOWN_FORMAT) {  // the container's own checks
            EXPECT_EQ(parsed, code);
        }
        At3decFile* f = reinterpret_cast<At3decFile*>(&info);  // not null: the open must clear it
        EXPECT_EQ(at3dec_file_open_memory(file.data(), file.size(), nullptr, &f), code);
        EXPECT_EQ(f, nullptr);
        HostFile host{file};
        EXPECT_EQ(at3dec_file_open_callbacks(&kHostCallbacks, &host, nullptr, &f), code);
        EXPECT_EQ(f, nullptr);
        EXPECT_EQ(host.closes, 0);  // a failed open leaves the file to the host
        // The program says the same.
        EXPECT_EQ(run_on(file).err, std::string(at3dec_strerror(code)) + "\n");
    }
}

TEST(FileReader, FailingCallbacksReportReadFailures) {
    // Larger than the reader's window of the file, so reading goes back to the callbacks.
    Atrac3EncoderSettings s;
    s.channels = 2;
    s.block_align = 384;
    const Bytes file = atrac3_encode_wave(s, random_pcm16(2 * 400 * 1024, 5, 9000.0f));
    ASSERT_GT(file.size(), 2u * 65536);
    At3decFile* f = nullptr;
    for (const uint64_t fail_after : {0ull, 11ull, 50ull}) {  // in the header
        HostFile host{file};
        host.fail_after = fail_after;
        EXPECT_EQ(at3dec_file_open_callbacks(&kHostCallbacks, &host, nullptr, &f), AT3DEC_ERR_READ_FAILED) << fail_after;
        EXPECT_EQ(f, nullptr);
    }
    if (at3dec_supports(AT3DEC_FORMAT_ATRAC3P)) {  // the length pass reads every block
        const Bytes plus = encoded_files()[4].second;
        HostFile host{plus};
        host.fail_after = plus.size() - 10;
        EXPECT_EQ(at3dec_file_open_callbacks(&kHostCallbacks, &host, nullptr, &f), AT3DEC_ERR_READ_FAILED);
        EXPECT_EQ(f, nullptr);
    }
    // A file that fails after the open: the read reports it, keeps what it read, and a seek recovers.
    HostFile host{file};
    host.piece = 4096;
    Reader r;
    ASSERT_EQ(at3dec_file_open_callbacks(&kHostCallbacks, &host, nullptr, &r.file), AT3DEC_OK);
    const std::vector<float> first = read_floats(r.file, 1000);
    host.fail_after = host.handed;
    std::vector<float> out(2 * 200000);
    size_t got = 12345;
    EXPECT_EQ(at3dec_file_read_float(r.file, out.data(), 200000, &got), AT3DEC_ERR_READ_FAILED);
    EXPECT_GT(got, 1000u);  // the rest of the window was read
    EXPECT_LT(got, 200000u);
    EXPECT_EQ(at3dec_file_tell(r.file), 1000u + got);
    host.fail_after = UINT64_MAX;
    ASSERT_EQ(at3dec_file_seek(r.file, 0), AT3DEC_OK);
    EXPECT_EQ(read_floats(r.file, 1000), first);
    At3decFileCallbacks no_size = kHostCallbacks;
    no_size.size = [](void*) { return int64_t{-1}; };
    EXPECT_EQ(at3dec_file_open_callbacks(&no_size, &host, nullptr, &f), AT3DEC_ERR_READ_FAILED);
}

TEST(FileReader, CloseReleasesTheHostsFileOnce) {
    const Bytes file = encoded_files()[0].second;
    HostFile host{file};
    At3decFile* f = nullptr;
    ASSERT_EQ(at3dec_file_open_callbacks(&kHostCallbacks, &host, nullptr, &f), AT3DEC_OK);
    EXPECT_EQ(host.closes, 0);
    at3dec_file_close(f);
    EXPECT_EQ(host.closes, 1);
    at3dec_file_close(nullptr);
}

TEST(FileReader, NullArgumentsAreRefused) {
    const Bytes file = encoded_files()[0].second;
    At3decFile* f = nullptr;
    EXPECT_EQ(at3dec_file_open_memory(file.data(), file.size(), nullptr, nullptr), AT3DEC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(at3dec_file_open_memory(nullptr, 10, nullptr, &f), AT3DEC_ERR_INVALID_ARGUMENT);
    At3decFileCallbacks partial = kHostCallbacks;
    partial.seek = nullptr;
    HostFile host{file};
    EXPECT_EQ(at3dec_file_open_callbacks(&partial, &host, nullptr, &f), AT3DEC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(at3dec_file_open_callbacks(nullptr, &host, nullptr, &f), AT3DEC_ERR_INVALID_ARGUMENT);

    Reader r;
    ASSERT_EQ(at3dec_file_open_memory(file.data(), file.size(), nullptr, &r.file), AT3DEC_OK);
    size_t got = 9;
    int16_t sample;
    EXPECT_EQ(at3dec_file_read_s16(r.file, nullptr, 1, &got), AT3DEC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(at3dec_file_read_s16(r.file, &sample, 1, nullptr), AT3DEC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(at3dec_file_read_float(nullptr, nullptr, 0, &got), AT3DEC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(at3dec_file_read_s16(r.file, nullptr, 0, &got), AT3DEC_OK);  // nothing asked, nothing needed
    EXPECT_EQ(at3dec_file_tell(r.file), 0u);
    uint64_t v = 0;
    EXPECT_EQ(at3dec_file_stated_frames(nullptr, &v), 0);
    EXPECT_EQ(at3dec_file_loop_count(nullptr), 0);
    EXPECT_EQ(at3dec_file_frames(nullptr), 0u);
    EXPECT_EQ(at3dec_file_channels(nullptr), 0);
    EXPECT_EQ(at3dec_file_format(nullptr), 0);
    EXPECT_EQ(at3dec_file_sample_rate(nullptr), 0u);
}

// The log reports each damaged block once, when it is decoded, at the error
// level (opening, which finds them, says nothing of them), and nothing below
// the level asked for.
TEST(FileReader, LogsDamagedBlocksThroughTheSettings) {
    const auto files = encoded_files();
    for (const std::size_t index : {std::size_t{6}, std::size_t{9}}) {  // ATRAC3 and ATRAC3+ stereo, damaged
        if (index == 9 && !at3dec_supports(AT3DEC_FORMAT_ATRAC3P)) continue;
        const std::string& name = files[index].first;
        const Bytes& file = files[index].second;
        for (const int level : {AT3DEC_LOG_ERROR, AT3DEC_LOG_DEBUG}) {
            SCOPED_TRACE(name + ", level " + std::to_string(level));
            LogLines log;
            const At3decSettings settings = log.settings(level);
            Reader r;
            ASSERT_EQ(at3dec_file_open_memory(file.data(), file.size(), &settings, &r.file), AT3DEC_OK);
            for (const auto& [l, text] : log.lines) EXPECT_GT(l, AT3DEC_LOG_ERROR) << "at open: " << text;
            const uint64_t damaged = at3dec_file_damaged_blocks(r.file);
            EXPECT_GE(damaged, 2u);  // the two blocks of zeros
            log.lines.clear();
            read_all_s16(r.file);
            std::size_t failures = 0;
            for (const auto& [l, text] : log.lines) {
                EXPECT_LE(l, level) << text;
                failures += l == AT3DEC_LOG_ERROR && text.find("failed to decode") != std::string::npos;
            }
            EXPECT_EQ(failures, damaged);
            log.lines.clear();
            Reader again;
            ASSERT_EQ(at3dec_file_open_memory(file.data(), file.size(), &settings, &again.file), AT3DEC_OK);
            EXPECT_EQ(log.has(AT3DEC_LOG_INFO, name.substr(0, name.find(' ')) + ", 2 channels, 44100 Hz"),
                      level == AT3DEC_LOG_DEBUG);
        }
    }
}

// A seek reads the bits of the blocks between a checkpoint and its target
// without decoding them: a damaged one among them is not logged then, only
// when a read decodes it.
TEST(FileReader, SeekingLogsNoBlockItDoesNotDecode) {
    if (!at3dec_supports(AT3DEC_FORMAT_ATRAC3P)) GTEST_SKIP() << "this build does not decode ATRAC3+";
    const Bytes stereo = with_idle_runs(encoded_files()[4].second, 4, 400);
    At3decStreamInfo info;
    ASSERT_EQ(at3dec_parse_wave(stereo.data(), stereo.size(), &info), AT3DEC_OK);
    Bytes file = stereo;
    const std::size_t align = static_cast<std::size_t>(info.block_align);
    const std::size_t data_at = static_cast<std::size_t>(info.data - stereo.data());
    // In the first idle run, after the third checkpoint (128 blocks apart) and
    // more than 8 blocks before the target: parsed by the seek, not decoded.
    const std::size_t damaged_block = 390;
    std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(data_at + damaged_block * align), align, 0xFF);
    LogLines log;
    const At3decSettings settings = log.settings(AT3DEC_LOG_ERROR);
    Reader r;
    ASSERT_EQ(at3dec_file_open_memory(file.data(), file.size(), &settings, &r.file), AT3DEC_OK);
    ASSERT_EQ(at3dec_file_damaged_blocks(r.file), 1u);
    const uint64_t target = (400 - 1) * 2048;  // block 400's first frame: the damaged block yields nothing
    ASSERT_EQ(file_reader_work(r.file).checkpoint_interval, 128u);
    ASSERT_EQ(at3dec_file_seek(r.file, target), AT3DEC_OK);
    for (const auto& [level, text] : log.lines) ADD_FAILURE() << "while seeking: " << text;
    log.lines.clear();
    ASSERT_EQ(at3dec_file_seek(r.file, 0), AT3DEC_OK);
    read_all_s16(r.file);
    EXPECT_TRUE(log.has(AT3DEC_LOG_ERROR, "block " + std::to_string(damaged_block) + " failed to decode"));
}

}  // namespace
