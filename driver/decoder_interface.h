// The two decoders as the driver uses them; each codec owns its interface.
#pragma once

#include "atrac3/atrac3.h"
#include "atrac3p/atrac3p.h"
