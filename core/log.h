// Levelled log of the codec core and its error codes.
//
// The decoders report every problem twice: a message passed to log_message and
// a negative code returned up the call chain. A message goes to the Log the
// caller handed down (a decoder keeps the one it was created with, as it keeps
// its kernel table); the default Log has no writer, so code given no log is
// silent by construction and nothing is shared between decoders or threads.
// The library's entry points make a Log from a host's settings; tests make one
// to capture messages. The program's user only ever sees the program's one line.
#pragma once

#include <cstdint>

namespace at3dec {

// Severity, lower is more severe; the gaps leave room between the levels.
enum LogLevel : int {
    LOG_LEVEL_ERROR = 16,    // a block or a read failed
    LOG_LEVEL_WARNING = 24,  // something was ignored
    LOG_LEVEL_INFO = 32,     // what a reader found
    LOG_LEVEL_DEBUG = 48,    // details of the decoders' work
};

// The decoders' internal failure codes: negative, and far from every count and
// size a decode step returns, so neither can be mistaken for the other.
enum CodecError : int32_t {
    ERROR_INVALID_DATA = static_cast<int32_t>(0xBEBBB1B7u),     // the coded data breaks the format
    ERROR_MISSING_FEATURE = static_cast<int32_t>(0xBAA8BEB0u),  // a form of the format this decoder lacks
};

#if defined(__GNUC__)
#define AT3_PRINTF_LIKE(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define AT3_PRINTF_LIKE(fmt_index, first_arg)
#endif

// Where messages go: messages at `max_level` or more severe reach write(),
// already formatted, with `opaque`. No writer: silent.
struct Log {
    void (*write)(void* opaque, int level, const char* message) = nullptr;
    void* opaque = nullptr;
    int max_level = LOG_LEVEL_WARNING;
};

// Formats the message (up to 511 bytes) and hands it to log.write, only when
// the log has a writer that takes the level.
void log_message(const Log& log, int level, const char* format, ...) AT3_PRINTF_LIKE(3, 4);

}  // namespace at3dec
