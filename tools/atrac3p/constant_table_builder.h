// Builds the ATRAC3+ decoder's constant tables from their definitions: the
// prefix-code tables (from code lengths and compact code descriptions, the
// spectrum ones read from atrac3p/atrac3p_data_tables.cpp) and the tone tables
// (from their formulas). The decoder does not run this: gen_constant_tables
// writes what it builds as the library's generated sources
// (atrac3p/code_table_pool.cpp, atrac3p/tone_tables.cpp), and a test checks
// those against a fresh build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "atrac3p/code_tables.h"
#include "core/vlc.h"

namespace at3dec {

// Every prefix-code table back to back in one pool, each table's descriptor
// pointing into it (shared spectrum entries: no entries). Not copyable: the
// descriptors point into this object's pool.
struct BuiltCodeTables {
    std::vector<VlcEntry> pool;
    VlcTable word_length[4];
    VlcTable scale[8];
    VlcTable table_index[4];
    VlcTable spectrum[SPECTRUM_CODE_ENTRIES];
    VlcTable gain[11];
    VlcTable tone[7];

    BuiltCodeTables() = default;
    BuiltCodeTables(const BuiltCodeTables&) = delete;
    BuiltCodeTables& operator=(const BuiltCodeTables&) = delete;
};

// Builds every table into out.pool (CODE_ENTRY_POOL_SIZE entries, which the
// tables must fill exactly). False, with the reason in *error, when a
// definition does not make a complete prefix code of its stated size.
bool build_code_tables(BuiltCodeTables& out, std::string* error);

struct BuiltToneTables {
    float sine[2048];  // sin(i * 2 pi / 2048)
    float fade[256];   // (1 - cos(i * 2 pi / 256)) / 2
    float amp[64];     // 2^((i - 3) / 4)
};

// Computes each value in double precision and rounds it once to single.
void compute_tone_tables(BuiltToneTables& out);

}  // namespace at3dec
