// ATRAC3+ prefix-code tables.
#include "atrac3p/channel_unit.h"

void build_atrac3p_code_tables() {}
