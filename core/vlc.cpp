/*
 * Builds multi-level prefix-code tables into caller storage. init_vlc left-aligns every code in 32
 * bits in a fixed stack array, long codes first and sorted, short ones after. fill_vlc_level then
 * writes one level, repeating each short code over every entry it prefixes. Each run of longer
 * codes that share an entry becomes a sub-table, built depth first right after the current one.
 */
#include "core/vlc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/log.h"

namespace at3dec {

namespace {

struct PendingCode {
    uint32_t code;  // unconsumed bits, left-aligned (first bit is bit 31)
    int16_t symbol;
    uint8_t length;  // unconsumed bits
};

constexpr int kMaxPendingCodes = 1500;

// The table under construction, with write access to its storage.
struct LevelBuilder {
    VlcEntry* storage;
    int used_entries;
    int capacity_entries;
};

// Reads element `index` of a strided array as an unsigned value of 1 or 2 bytes, or of 4 bytes for
// any other size, in host byte order.
uint32_t read_unsigned(const void* base, int stride, int size, int index) {
    const uint8_t* p = static_cast<const uint8_t*>(base) + static_cast<std::ptrdiff_t>(index) * stride;
    switch (size) {
        case 1: return *p;
        case 2: { uint16_t v; std::memcpy(&v, p, 2); return v; }
        default: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    }
}

// Builds one level of width `width` from codes[0..count) and returns its start
// index, or a negative error. Sub-tables follow depth first.
int fill_vlc_level(LevelBuilder& table, int width, PendingCode* codes, int count, const Log& log) {
    // Sub-table widths never exceed their parent's, so only a root width can fail this.
    if (width > 30) return -1;
    const int level_size = 1 << width;
    const int start = table.used_entries;
    if (level_size > table.capacity_entries - start) std::abort();  // caller's storage too small
    table.used_entries = start + level_size;
    VlcEntry* level = table.storage + start;
    std::memset(level, 0, sizeof(VlcEntry) * static_cast<std::size_t>(level_size));

    for (int i = 0; i < count;) {
        const int length = codes[i].length;
        const uint32_t code = codes[i].code;
        // Example: width 4 and code 101 of length 3, left-aligned, give index 1010b = 10 and fill
        // 2, so entries 10 and 11 both decode it.
        const uint32_t index = code >> (32 - width);
        if (length <= width) {
            const uint32_t fill = 1u << (width - length);
            const VlcEntry value{codes[i].symbol, static_cast<int16_t>(length)};
            VlcEntry* run = level + index;
            for (uint32_t k = 0; k < fill; ++k) {
                const int16_t old_length = run[k].length;
                // An entry holding a code of another length, or a sub-table marker, means one code
                // prefixes another. A duplicate of equal length passes, and the later symbol wins.
                if (old_length != 0 && old_length != length) {
                    log_message(log, LOG_LEVEL_ERROR, "incorrect codes");
                    return ERROR_INVALID_DATA;
                }
                run[k] = value;
            }
            ++i;
            continue;
        }
        // A group of longer codes sharing this entry's prefix becomes a sub-table.
        int group_end = i;
        int sub_width = 0;
        while (group_end < count && codes[group_end].length > width &&
               (codes[group_end].code >> (32 - width)) == index) {
            PendingCode& member = codes[group_end];
            // Dropping the bits this level consumed leaves the rest of each member left-aligned
            // for the sub-level.
            member.length = static_cast<uint8_t>(member.length - width);
            member.code <<= width;
            sub_width = std::max(sub_width, static_cast<int>(member.length));
            ++group_end;
        }
        // Capping at the parent width means codes up to 3 * root_bits, the most init_vlc accepts,
        // need at most three levels, the depth read_vlc_symbol follows.
        sub_width = std::min(sub_width, width);
        level[index].length = static_cast<int16_t>(-sub_width);
        const int sub_start = fill_vlc_level(table, sub_width, codes + i, group_end - i, log);
        if (sub_start < 0) return sub_start;
        // `level` stays valid: storage is the caller's fixed array.
        level[index].symbol = static_cast<int16_t>(sub_start);
        i = group_end;
    }
    // read_vlc_symbol returns this -1 and advances by the entry's length of 0.
    for (int k = 0; k < level_size; ++k)
        if (level[k].length == 0) level[k].symbol = -1;
    return start;
}

}  // namespace

int init_vlc(VlcTable& table, VlcEntry* storage, int capacity_entries, int root_bits, int code_count,
             const void* lengths, int length_stride,
             const void* codes, int code_stride, int code_size,
             const void* symbols, int symbol_stride, int symbol_size, const Log& log) {
    LevelBuilder work{storage, 0, capacity_entries};
    table.root_bits = root_bits;

    PendingCode pending[kMaxPendingCodes];
    int pending_count = 0;
    auto collect = [&](int j, int length) -> bool {
        const uint32_t value = read_unsigned(codes, code_stride, code_size, j);
        // Bits set above the code's length make the code invalid. Length 32 skips the test because
        // shifting by 32 is undefined.
        if (length < 32 && value >= (1u << length)) {
            log_message(log, LOG_LEVEL_ERROR, "Invalid code in init_vlc");
            return false;
        }
        if (pending_count >= kMaxPendingCodes) std::abort();  // outside the contract
        PendingCode& p = pending[pending_count++];
        // Example: length 3 and value 5 become 0xA0000000.
        p.code = length == 0 ? 0 : value << (32 - length);
        p.symbol = static_cast<int16_t>(symbols == nullptr ? j : read_unsigned(symbols, symbol_stride, symbol_size, j));
        p.length = static_cast<uint8_t>(length);
        return true;
    };

    for (int j = 0; j < code_count; ++j) {
        const int length = static_cast<const uint8_t*>(lengths)[static_cast<std::ptrdiff_t>(j) * length_stride];
        if (length <= root_bits) continue;
        if (length > 3 * root_bits || length > 32) {
            log_message(log, LOG_LEVEL_ERROR, "Too long VLC (%d) in init_vlc", length);
            return -1;
        }
        if (!collect(j, length)) return -1;
    }
    // Sorting places long codes with the same root prefix side by side, which the grouping loop in
    // fill_vlc_level needs.
    std::sort(pending, pending + pending_count,
              [](const PendingCode& a, const PendingCode& b) { return (a.code >> 1) < (b.code >> 1); });
    for (int j = 0; j < code_count; ++j) {
        const int length = static_cast<const uint8_t*>(lengths)[static_cast<std::ptrdiff_t>(j) * length_stride];
        if (length == 0 || length > root_bits) continue;
        if (!collect(j, length)) return -1;
    }

    const int filled = fill_vlc_level(work, root_bits, pending, pending_count, log);
    if (filled < 0) return filled;
    // Storage left partly unused is only logged; the call still succeeds.
    if (work.used_entries != work.capacity_entries)
        log_message(log, LOG_LEVEL_ERROR, "needed %d had %d", work.used_entries, work.capacity_entries);
    table = VlcTable{root_bits, storage, work.used_entries, work.capacity_entries};
    return 0;
}

}  // namespace at3dec
