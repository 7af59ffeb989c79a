// Gain-control points of a sound unit's coded bands.
#include "atrac3/atrac3_decoder.h"
#include "core/log.h"

namespace at3dec {

int atrac3_parse_gain_points(BitReader& reader, GainPoints* bands, int last_coded_band) {
    for (int b = 0; b <= last_coded_band; ++b) {
        GainPoints& band = bands[b];
        band.point_count = static_cast<int32_t>(read_bits(reader, 3));
        for (int j = 0; j < band.point_count; ++j) {
            band.level_codes[j] = static_cast<int32_t>(read_bits(reader, 4));
            band.location_codes[j] = static_cast<int32_t>(read_bits(reader, 5));
            // Gain compensation relies on strictly increasing locations.
            if (j > 0 && band.location_codes[j] <= band.location_codes[j - 1]) return ERROR_INVALID_DATA;
        }
    }
    for (int b = last_coded_band + 1; b < 4; ++b) bands[b].point_count = 0;
    return 0;
}

}  // namespace at3dec
