// Parse-only fuzz target for ATRAC3+ channel units. The first byte chooses a
// one- or two-channel unit (lowest bit); the remaining bytes are read as a run
// of channel units, one after another, with the histories exchanged between
// them as the decoder does. The parse must never crash, never read outside the
// input and always finish.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "atrac3p/channel_unit.h"
#include "core/bit_reader.h"

using namespace at3dec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ChannelUnit unit;
    if (size < 1 || size > 0x100000) return 0;
    const int channels = (data[0] & 1) + 1;

    std::memset(&unit, 0, sizeof unit);
    init_channel_unit(unit);
    unit.unit_kind = channels - 1;

    BitReader reader;
    if (init_bit_reader_bytes(reader, data + 1, static_cast<int32_t>(size - 1)) < 0) return 0;
    for (int parsed = 0; parsed < 8 && bits_remaining(reader) > 0; ++parsed) {
        if (parse_channel_unit(Log{}, reader, unit, channels) < 0) break;
        exchange_unit_histories(unit, channels);
    }
    return 0;
}
