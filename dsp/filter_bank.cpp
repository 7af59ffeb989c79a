/*
 * Derives the window's second half from the first: rows and taps reversed, and the first eight
 * taps of each row negated.
 */
#include "dsp/filter_bank.h"

namespace at3dec {

void filter_bank_window_init(FilterBankWindow& window, const float (&w0)[12][16]) {
    for (int t = 0; t < 12; ++t)
        for (int j = 0; j < 16; ++j) {
            window.w0[t][j] = w0[t][j];
            const float mirrored = w0[11 - t][15 - j];
            window.w1[t][j] = j < 8 ? -mirrored : mirrored;
        }
}

}  // namespace at3dec
