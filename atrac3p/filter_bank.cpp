/*
 * Builds the synthesis filter bank's prototype window once from filter_bank_window_w0 and returns
 * that same instance to every caller.
 */
#include "atrac3p/filter_bank.h"

#include "atrac3p/atrac3p_data_tables.h"

namespace at3dec {

const FilterBankWindow& filter_bank_window() {
    static const FilterBankWindow window = [] {  // once, thread safe
        FilterBankWindow built{};
        filter_bank_window_init(built, filter_bank_window_w0);
        return built;
    }();
    return window;
}

}  // namespace at3dec
