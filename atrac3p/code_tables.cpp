// The parameters of the ATRAC3+ spectrum code entries (the tables themselves
// are in the generated code_table_pool.cpp).
#include "atrac3p/code_tables.h"

namespace at3dec {

// Parameters of the 112 spectrum entries: group size, values per symbol, bits
// per value, signed, shared_with, then the own code's size (codes, longest length).
#define OWN(g, v, b, s, n, bits) {g, v, b, s, -1, n, bits}
// OWN marks an entry with its own code table (shared_with -1) and records that table's code count
// and longest code length. SHARED sets both sizes to 0 because the entry has no table of its own;
// k names the entry whose table spectrum_code_for returns instead.
#define SHARED(g, v, b, s, k) {g, v, b, s, k, 0, 0}
// The 2 sets × 8 tables × 7 word lengths give the 112 entries in index order. For example, set 1,
// table 2, word length 3 is (8 + 2) * 7 + 2 = 72, a SHARED entry that reads entry 2's code. Every
// shared entry here names an entry that has its own code, so the single lookup step in
// spectrum_code_for always ends at a table. A shared entry still unpacks by its own first four
// fields: entry 55 groups four symbols, while entry 6, whose code it reads, groups one.
const SpectrumCodebook spectrum_books[SPECTRUM_CODE_ENTRIES] = {
    // set 0
    OWN(1, 4, 2, 1, 81, 12), OWN(1, 4, 2, 0, 81, 12), OWN(1, 2, 3, 1, 49, 9), OWN(1, 1, 3, 0, 6, 3),
    OWN(1, 2, 4, 1, 225, 12), OWN(1, 1, 4, 0, 16, 6), OWN(1, 1, 6, 1, 63, 10),
    OWN(4, 4, 2, 1, 81, 11), OWN(1, 4, 2, 0, 81, 10), OWN(1, 2, 3, 1, 49, 10), OWN(1, 2, 4, 1, 121, 11),
    OWN(1, 2, 4, 1, 225, 11), OWN(1, 2, 4, 0, 256, 12), OWN(1, 1, 6, 1, 63, 9),
    OWN(1, 4, 2, 1, 81, 12), OWN(1, 2, 3, 1, 25, 9), OWN(1, 2, 3, 1, 49, 9), OWN(1, 1, 3, 0, 6, 4),
    OWN(1, 1, 3, 0, 8, 4), OWN(1, 2, 4, 0, 256, 11), OWN(1, 1, 6, 1, 63, 8),
    OWN(1, 2, 2, 1, 9, 6), OWN(1, 4, 2, 0, 81, 11), OWN(1, 4, 2, 0, 256, 12), OWN(1, 1, 3, 0, 6, 5),
    OWN(1, 2, 4, 1, 225, 10), OWN(1, 2, 4, 0, 256, 12), OWN(1, 1, 6, 1, 63, 8),
    OWN(1, 4, 2, 1, 81, 12), OWN(1, 4, 2, 0, 81, 10), OWN(1, 1, 3, 1, 7, 4), OWN(1, 2, 4, 1, 121, 10),
    OWN(1, 1, 3, 0, 8, 4), OWN(1, 2, 4, 0, 256, 9), OWN(1, 1, 6, 1, 63, 9),
    OWN(1, 4, 2, 1, 81, 11), OWN(1, 2, 3, 1, 25, 10), OWN(1, 1, 3, 1, 7, 4), OWN(1, 2, 4, 1, 121, 9),
    OWN(1, 1, 3, 0, 8, 6), OWN(1, 1, 5, 1, 31, 7), OWN(1, 1, 6, 1, 63, 9),
    OWN(2, 4, 2, 1, 81, 11), OWN(1, 2, 3, 1, 25, 8), OWN(1, 4, 2, 0, 256, 11), OWN(1, 2, 4, 1, 121, 9),
    OWN(1, 1, 4, 1, 15, 7), OWN(1, 1, 5, 1, 31, 10), OWN(1, 1, 6, 1, 63, 9),
    OWN(1, 2, 1, 0, 4, 3), OWN(2, 4, 2, 0, 81, 11), OWN(1, 2, 3, 1, 49, 10), OWN(1, 2, 4, 1, 121, 12),
    OWN(1, 1, 4, 1, 15, 6), OWN(2, 2, 4, 0, 256, 12), SHARED(4, 1, 6, 1, 6),
    // set 1
    OWN(4, 4, 2, 1, 81, 12), OWN(1, 4, 2, 0, 81, 12), OWN(4, 2, 3, 1, 49, 9), OWN(1, 2, 4, 1, 121, 11),
    OWN(1, 2, 4, 1, 225, 11), SHARED(1, 1, 4, 0, 5), OWN(1, 1, 6, 1, 63, 9),
    SHARED(1, 4, 2, 1, 14), OWN(1, 4, 2, 0, 81, 10), SHARED(1, 2, 3, 1, 9), OWN(1, 2, 4, 1, 121, 12),
    SHARED(1, 2, 4, 1, 11), OWN(1, 2, 4, 0, 256, 12), SHARED(1, 1, 6, 1, 6),
    SHARED(4, 4, 2, 1, 28), SHARED(4, 4, 2, 0, 22), SHARED(1, 2, 3, 1, 2), SHARED(1, 2, 4, 1, 31),
    SHARED(2, 2, 4, 1, 60), OWN(2, 2, 4, 0, 256, 12), SHARED(4, 1, 6, 1, 6),
    SHARED(1, 4, 2, 1, 35), OWN(1, 4, 2, 0, 81, 11), OWN(1, 4, 2, 0, 256, 12), SHARED(2, 2, 4, 1, 59),
    OWN(1, 2, 4, 1, 225, 12), SHARED(1, 2, 4, 0, 75), OWN(1, 1, 6, 1, 63, 11),
    OWN(1, 4, 2, 1, 81, 12), OWN(4, 2, 3, 1, 25, 9), OWN(1, 2, 3, 1, 49, 9), SHARED(4, 2, 4, 1, 66),
    SHARED(1, 1, 3, 0, 32), SHARED(1, 2, 4, 0, 12), OWN(1, 1, 6, 1, 63, 9),
    SHARED(2, 4, 2, 1, 42), OWN(1, 2, 3, 1, 25, 9), OWN(4, 1, 3, 1, 7, 5), SHARED(1, 1, 3, 0, 17),
    SHARED(1, 1, 3, 0, 39), OWN(1, 1, 5, 1, 31, 9), SHARED(2, 1, 6, 1, 62),
    SHARED(1, 4, 2, 1, 28), OWN(1, 4, 2, 0, 81, 12), OWN(1, 1, 3, 1, 7, 5), OWN(1, 1, 3, 0, 6, 5),
    OWN(4, 2, 4, 1, 225, 12), OWN(1, 2, 4, 0, 256, 12), OWN(1, 1, 6, 1, 63, 9),
    OWN(1, 4, 2, 1, 81, 12), SHARED(4, 4, 2, 0, 78), OWN(4, 4, 2, 0, 256, 11), OWN(1, 1, 4, 1, 11, 6),
    OWN(1, 2, 4, 1, 225, 12), SHARED(1, 1, 5, 1, 47), OWN(1, 1, 6, 1, 63, 11),
};
#undef OWN
#undef SHARED

}  // namespace at3dec
