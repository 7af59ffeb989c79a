// The prototype window of the 16-band synthesis filter bank (dsp/filter_bank.h),
// made from the first half in the constant tables.
#pragma once

#include "dsp/filter_bank.h"

namespace at3dec {

// Built on the first call, once per process; later calls, from any thread, wait for it.
const FilterBankWindow& filter_bank_window();

}  // namespace at3dec
