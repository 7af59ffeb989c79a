// Levelled log of the codec core and its error codes.
//
// The decoders report every problem twice: a message passed to emit_log and a
// negative code returned up the call chain. emit_log is silent unless the
// calling thread has a target: a host's log callback, installed by the
// library's entry points for the length of one call (ScopedLogTarget), or a
// test's sink. The program's user only ever sees the program's one line.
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

// Produces no output unless a sink is attached (tests only).
void emit_log(int level, const char* format, ...) AT3_PRINTF_LIKE(2, 3);

// Receives each message already formatted, for the calling thread only: each
// thread has its own sink. Null detaches; the default is null.
using LogSink = void (*)(int level, const char* message);
void set_log_sink(LogSink sink);

// A host's log: messages at `max_level` or more severe go to write().
struct LogTarget {
    void (*write)(void* opaque, int level, const char* message) = nullptr;
    void* opaque = nullptr;
    int max_level = LOG_LEVEL_WARNING;
};

// Sends the calling thread's messages to `target` (null: none) while it lives,
// then restores the target before it. Nests.
class ScopedLogTarget {
public:
    explicit ScopedLogTarget(const LogTarget* target);
    ~ScopedLogTarget();
    ScopedLogTarget(const ScopedLogTarget&) = delete;
    ScopedLogTarget& operator=(const ScopedLogTarget&) = delete;

private:
    const LogTarget* previous_;
};

}  // namespace at3dec
