// Levelled log of the codec core and its error codes.
//
// The decoders report every problem twice: a message passed to emit_log and a
// negative code returned up the call chain. emit_log is silent: the program's
// user only ever sees the program's one line. Tests may attach a sink to read
// the messages of their own thread.
#pragma once

#include <cstdint>

namespace at3dec {

constexpr int LOG_LEVEL_ERROR = 16;
constexpr int LOG_LEVEL_WARNING = 24;
constexpr int LOG_LEVEL_DEBUG = 48;

constexpr int ERROR_INVALID_DATA = static_cast<int32_t>(0xBEBBB1B7u);
constexpr int ERROR_MISSING_FEATURE = static_cast<int32_t>(0xBAA8BEB0u);

#if defined(__GNUC__)
#define AT3_PRINTF_LIKE(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define AT3_PRINTF_LIKE(fmt_index, first_arg)
#endif

// Produces no output unless a sink is attached (tests only).
void emit_log(int level, const char* format, ...) AT3_PRINTF_LIKE(2, 3);

// Receives each message already formatted, for the calling thread only: each
// thread has its own sink. Null detaches; the default is null.
using LogSink = void (*)(int level, const char* message);
void set_log_sink(LogSink sink);

}  // namespace at3dec
