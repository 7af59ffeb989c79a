/*
 * Tests the RIFF/WAVE reader and writer: parse_wave's chunk walk, which returns a status and fills
 * a WaveInfo with the fmt fields and pointers into the caller's image, then
 * has_registered_subformat on that fmt body, then write_wave_header's fixed 44-byte header. The
 * images are built with RiffBuilder so that each case differs from a valid file by one field.
 * parse_wave results feed has_registered_subformat, so those cases run both directly and through
 * the walk.
 */
#include "container/wave_container.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

#include "tools/common/riff_builder.h"

using namespace at3dec;

namespace {

// Builds a 16-byte fmt body; the defaults give a stereo file at 44100 Hz with a block alignment of
// 384.
std::vector<uint8_t> fmt16(uint16_t tag = 0x270, uint16_t channels = 2, uint32_t rate = 44100, uint16_t align = 384) {
    return make_fmt_body(tag, channels, rate, 0, align, 0);
}

// Five bytes is an odd length, so every data chunk built from it is followed by a pad byte (see
// the data_bytes check below).
const std::vector<uint8_t> kData = {1, 2, 3, 4, 5};

struct WalkCase {
    const char* name;
    std::vector<uint8_t> image;
    WaveParseStatus status;
};

// Each case changes one thing in an otherwise valid image, so the expected status shows which
// check in the walk rejected it.
std::vector<WalkCase> walk_cases() {
    std::vector<WalkCase> cases;
    cases.push_back({"empty", {}, WaveParseStatus::not_riff});
    // Eleven bytes is one short of the 12-byte RIFF header, even though the tags that are present
    // are correct.
    cases.push_back({"eleven bytes", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V'}, WaveParseStatus::not_riff});
    auto bad_riff = RiffBuilder().chunk("fmt ", fmt16()).chunk("data", kData).finish();
    bad_riff[0] = 'r';
    cases.push_back({"RIFF tag wrong", bad_riff, WaveParseStatus::not_riff});
    auto bad_wave = RiffBuilder().chunk("fmt ", fmt16()).chunk("data", kData).finish();
    // Offsets 8 to 11 hold the form tag, so index 11 is its last byte.
    bad_wave[11] = 'X';
    cases.push_back({"WAVE tag wrong", bad_wave, WaveParseStatus::not_riff});
    // 12 header bytes plus 7 more gives 19, which is one short of an 8-byte chunk header, so no
    // chunk can be read.
    cases.push_back({"nineteen bytes", RiffBuilder().bytes({'a', 'b', 'c', 'd', 0, 0, 0}).finish(),
                     WaveParseStatus::missing_chunks});
    cases.push_back({"no fmt", RiffBuilder().chunk("data", kData).finish(), WaveParseStatus::missing_chunks});
    cases.push_back({"no data", RiffBuilder().chunk("fmt ", fmt16()).finish(), WaveParseStatus::missing_chunks});
    // The walk stops at the data chunk, so a fmt chunk that comes later is never seen.
    cases.push_back({"data before fmt", RiffBuilder().chunk("data", kData).chunk("fmt ", fmt16()).finish(),
                     WaveParseStatus::missing_chunks});
    const auto full_fmt = fmt16();
    cases.push_back({"fmt of 15 bytes",
                     RiffBuilder().chunk("fmt ", std::vector<uint8_t>(full_fmt.begin(), full_fmt.begin() + 15))
                         .chunk("data", kData).finish(),
                     WaveParseStatus::missing_chunks});
    // The chunk declares 16 bytes but only 10 follow before the end of the file, so the usable fmt
    // size is below 16.
    cases.push_back({"fmt cut below 16 by the end of the file",
                     RiffBuilder().chunk_raw("fmt ", 16, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false).finish(),
                     WaveParseStatus::missing_chunks});
    cases.push_back({"identifier is case sensitive", RiffBuilder().chunk("FMT ", fmt16()).chunk("data", kData).finish(),
                     WaveParseStatus::missing_chunks});
    cases.push_back({"plain file", RiffBuilder().chunk("fmt ", fmt16()).chunk("data", kData).finish(),
                     WaveParseStatus::ok});
    return cases;
}

TEST(ParseWave, FailuresAndSuccessOfTheChunkWalk) {
    for (const WalkCase& c : walk_cases()) {
        WaveInfo info;
        EXPECT_EQ(parse_wave(c.image.data(), c.image.size(), info), c.status) << c.name;
    }
}

TEST(ParseWave, ReadsTheFormatFieldsAndLocatesTheData) {
    // The RIFF size field is 0 and parsing still succeeds, so the walk is bounded by the image
    // length and not by that field.
    const auto image = RiffBuilder().riff_size(0).chunk("LIST", {9, 9, 9, 9}).chunk("fact", {1, 2, 3, 4})
                           .chunk("fmt ", fmt16(0xFFFE, 1, 48000, 1024)).chunk("data", kData).finish();
    WaveInfo info;
    ASSERT_EQ(parse_wave(image.data(), image.size(), info), WaveParseStatus::ok);
    EXPECT_EQ(info.format_tag, 0xFFFE);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.sample_rate, 48000u);
    EXPECT_EQ(info.block_align, 1024);
    EXPECT_EQ(info.fmt_size, 16u);
    // 12 for the RIFF header, 12 each for LIST and fact (an 8-byte header plus 4 bytes), then 8
    // for the fmt header gives offset 44.
    EXPECT_EQ(info.fmt_body, image.data() + 12 + 12 + 12 + 8);
    EXPECT_EQ(info.data_size, 5u);
    EXPECT_EQ(info.data_bytes, image.data() + image.size() - 6);  // 5 bytes and a pad byte
}

TEST(ParseWave, OddChunkIsFollowedByAPadByte) {
    // A 5-byte chunk: the next identifier starts 14 bytes after the chunk's start.
    const auto image = RiffBuilder().chunk("junk", {1, 2, 3, 4, 5}).chunk("fmt ", fmt16()).chunk("data", kData).finish();
    // The junk chunk starts at 12; 8 header bytes, 5 data bytes and 1 pad byte put "fmt " at 12 +
    // 14.
    ASSERT_EQ(image[12 + 14], 'f');
    WaveInfo info;
    EXPECT_EQ(parse_wave(image.data(), image.size(), info), WaveParseStatus::ok);
    // Without the pad byte the walk lands one byte early and misses the fmt chunk.
    const auto unpadded = RiffBuilder().chunk_raw("junk", 5, {1, 2, 3, 4, 5}, false).chunk("fmt ", fmt16())
                              .chunk("data", kData).finish();
    EXPECT_EQ(parse_wave(unpadded.data(), unpadded.size(), info), WaveParseStatus::missing_chunks);
}

TEST(ParseWave, OversizedDataIsCutToTheRestOfTheFile) {
    // Only 3 bytes follow a declared size of 0xFFFFFFF0, so the expected data_size is the 3 bytes
    // that are present.
    const auto image = RiffBuilder().chunk("fmt ", fmt16()).chunk_raw("data", 0xFFFFFFF0u, {7, 7, 7}, false).finish();
    WaveInfo info;
    ASSERT_EQ(parse_wave(image.data(), image.size(), info), WaveParseStatus::ok);
    EXPECT_EQ(info.data_size, 3u);
}

TEST(ParseWave, OversizedChunkBeforeDataHidesIt) {
    // A chunk that claims the rest of the file swallows what follows.
    const auto image = RiffBuilder().chunk("fmt ", fmt16()).chunk_raw("LIST", 1000, {}, false)
                           .chunk("data", kData).finish();
    WaveInfo info;
    EXPECT_EQ(parse_wave(image.data(), image.size(), info), WaveParseStatus::missing_chunks);
}

TEST(ParseWave, LaterFmtReplacesEarlierAndFmtAfterDataIsNeverSeen) {
    // The expected result is the second fmt, because the walk keeps the last fmt it meets before
    // data and stops at data.
    const auto image = RiffBuilder().chunk("fmt ", fmt16(0x270, 2)).chunk("fmt ", fmt16(0xFFFE, 1))
                           .chunk("data", kData).chunk("fmt ", fmt16(1, 6)).finish();
    WaveInfo info;
    ASSERT_EQ(parse_wave(image.data(), image.size(), info), WaveParseStatus::ok);
    EXPECT_EQ(info.format_tag, 0xFFFE);
    EXPECT_EQ(info.channels, 1);
}

// A file that fails for a given prefix length is acceptable; only a successful parse has its data
// range checked against the buffer end.
TEST(ParseWave, NeverReadsOutsideTheImageWhateverItsLength) {
    // Every prefix of a valid file, each in an exact-size heap buffer (the sanitizer build checks the reads).
    const auto full = RiffBuilder().chunk("junk", {1, 2, 3}).chunk("fmt ", fmt16()).chunk("data", kData).finish();
    for (std::size_t n = 0; n <= full.size(); ++n) {
        std::vector<uint8_t> prefix(full.begin(), full.begin() + n);
        // shrink_to_fit is meant to leave no spare capacity, so any read past n goes outside the
        // allocation.
        prefix.shrink_to_fit();
        WaveInfo info;
        const WaveParseStatus status = parse_wave(prefix.data(), prefix.size(), info);
        if (status == WaveParseStatus::ok) {
            EXPECT_LE(info.data_bytes + info.data_size, prefix.data() + prefix.size());
        }
    }
}

// An extensible fmt body: 16 plain bytes, the extension size field, then `extension` bytes.
std::vector<uint8_t> extensible_fmt(uint16_t extension_size, const std::vector<uint8_t>& extension) {
    // The extension size field is written on its own, so a case can state a size that disagrees
    // with the bytes that follow.
    std::vector<uint8_t> extra;
    append_le16(extra, extension_size);
    for (uint8_t b : extension) extra.push_back(b);
    return make_fmt_body(0xFFFE, 2, 44100, 0, 1024, 0, extra);
}

// Valid bits 0, channel mask 3, then a GUID: Data1 as given, then `tail`.
std::vector<uint8_t> extension_with_guid(uint32_t data1, const std::vector<uint8_t>& tail) {
    return make_format_extension(0, 3, data1, tail);
}

// Data1 is free to vary, but every byte of the 12-byte tail after it must match base exactly.
TEST(ExtensibleFormat, OnlyTheRegisteredGuidFormIsAnotherFormat) {
    const std::vector<uint8_t> base = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    auto with_byte = [&](std::size_t at, uint8_t value) {
        std::vector<uint8_t> tail = base;
        tail[at] = value;
        return tail;
    };
    const auto pcm = extension_with_guid(1, base);
    // Trims a body to a given length so that the fmt chunk ends before the extension does.
    auto cut = [](std::vector<uint8_t> body, std::size_t size) {
        body.resize(size);
        return body;
    };
    const struct {
        const char* name;
        std::vector<uint8_t> fmt;
        bool registered;
    } cases[] = {
        {"PCM", extensible_fmt(22, pcm), true},
        {"IEEE float", extensible_fmt(22, extension_with_guid(3, base)), true},
        {"any Data1", extensible_fmt(22, extension_with_guid(0x12345678u, base)), true},
        {"extension size above 22", extensible_fmt(30, pcm), true},
        {"extra bytes after the GUID", extensible_fmt(22, [&] { auto e = pcm; e.push_back(9); return e; }()), true},
        {"no extension", make_fmt_body(0xFFFE, 2, 44100, 0, 1024, 0), false},
        {"extension size 21", extensible_fmt(21, pcm), false},
        {"extension size 0 with the GUID present", extensible_fmt(0, pcm), false},
        {"GUID cut by the chunk end", cut(extensible_fmt(22, pcm), 39), false},
        {"last GUID byte differs", extensible_fmt(22, extension_with_guid(1, with_byte(11, 0x72))), false},
        {"Data2 differs", extensible_fmt(22, extension_with_guid(1, with_byte(0, 0x01))), false},
        {"Data3 differs", extensible_fmt(22, extension_with_guid(1, with_byte(2, 0x11))), false},
        {"a vendor GUID", extensible_fmt(22, extension_with_guid(0xE923AABFu, {0xCB, 0x58, 0x44, 0x71, 0x9F, 0x61, 0xF8,
                                                                             0x8E, 0x67, 0xC4, 0xC8, 0x10})),
         false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(has_registered_subformat(c.fmt.data(), static_cast<uint32_t>(c.fmt.size())), c.registered) << c.name;
        // Through the chunk walk: the usable fmt size decides what the check may read.
        const auto image = RiffBuilder().chunk("fmt ", c.fmt).chunk("data", kData).finish();
        WaveInfo info;
        ASSERT_EQ(parse_wave(image.data(), image.size(), info), WaveParseStatus::ok) << c.name;
        EXPECT_EQ(has_registered_subformat(info.fmt_body, info.fmt_size), c.registered) << c.name;
    }
    // A null body gives false even when the stated size is large enough.
    EXPECT_FALSE(has_registered_subformat(nullptr, 40));
}

// The top byte is widened to uint32_t before the shift by 24; an int shift of a byte of 0x80 or
// more would overflow.
uint32_t le32(const std::vector<uint8_t>& v, std::size_t at) {
    return v[at] | (v[at + 1] << 8) | (v[at + 2] << 16) | (uint32_t{v[at + 3]} << 24);
}
uint16_t le16(const std::vector<uint8_t>& v, std::size_t at) { return static_cast<uint16_t>(v[at] | (v[at + 1] << 8)); }

// The header as write_wave_header writes it, checking that it leaves the bytes
// on either side of its 44 alone.
std::vector<uint8_t> header_of(unsigned channels, uint32_t sample_rate, uint64_t sample_bytes) {
    // One guard byte on each side, filled with 0xA5, shows whether the writer touched anything
    // outside its 44 bytes.
    uint8_t buffer[WAVE_HEADER_SIZE + 2];
    std::fill(std::begin(buffer), std::end(buffer), 0xA5);
    write_wave_header(buffer + 1, channels, sample_rate, sample_bytes);
    EXPECT_EQ(buffer[0], 0xA5) << "wrote before the header";
    EXPECT_EQ(buffer[WAVE_HEADER_SIZE + 1], 0xA5) << "wrote past the header";
    return std::vector<uint8_t>(buffer + 1, buffer + 1 + WAVE_HEADER_SIZE);
}

TEST(WaveHeader, DescribesSixteenBitPcm) {
    const auto h = header_of(2, 44100, 4096);
    ASSERT_EQ(h.size(), 44u);
    EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RIFF");
    // The RIFF size is sample_bytes plus 36, the header bytes after the size field: 4096 + 36 =
    // 4132.
    EXPECT_EQ(le32(h, 4), 4132u);
    EXPECT_EQ(std::string(h.begin() + 8, h.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(h, 16), 16u);
    EXPECT_EQ(le16(h, 20), 1);
    EXPECT_EQ(le16(h, 22), 2);
    EXPECT_EQ(le32(h, 24), 44100u);
    // The byte rate is rate × channels × 2 for 16-bit samples, 44100 × 4 here, and the block
    // alignment is channels × 2.
    EXPECT_EQ(le32(h, 28), 44100u * 4);
    EXPECT_EQ(le16(h, 32), 4);
    EXPECT_EQ(le16(h, 34), 16);
    EXPECT_EQ(std::string(h.begin() + 36, h.begin() + 40), "data");
    EXPECT_EQ(le32(h, 40), 4096u);

    const auto mono = header_of(1, 22050, 0);
    EXPECT_EQ(le32(mono, 28), 22050u * 2);
    EXPECT_EQ(le16(mono, 32), 2);
}

TEST(WaveHeader, StatesEverySampleByteCountUpToTheLargest) {
    // The largest value, 0xFFFFFFFF − 36, makes the RIFF size exactly 0xFFFFFFFF, the most that
    // fits in 32 bits.
    for (const uint64_t bytes : {uint64_t{0}, uint64_t{4096}, uint64_t{0xFFFFFFFFu - 36}}) {
        const auto h = header_of(2, 48000, bytes);
        EXPECT_EQ(le32(h, 4), bytes + 36) << bytes;
        EXPECT_EQ(le32(h, 40), bytes) << bytes;
    }
    // The largest stated size: RIFF size exactly 0xFFFFFFFF.
    const auto largest = header_of(1, 8000, MAX_WAVE_SAMPLE_BYTES);
    EXPECT_EQ(le32(largest, 4), 0xFFFFFFFFu);
}

TEST(WaveHeader, SizeFieldsWrapAsUnsigned32Bit) {
    const auto h = header_of(2, 44100, 0xFFFFFFF0u);
    // 0xFFFFFFF0 + 36 = 0x100000014; keeping the low 32 bits gives 0x14, which is 20.
    EXPECT_EQ(le32(h, 4), 0xFFFFFFF0u + 36u);  // wraps to 20
    EXPECT_EQ(le32(h, 4), 20u);
}

}  // namespace
