#include "core/log.h"

#include <cstdarg>
#include <cstdio>

namespace at3dec {

namespace {
// One sink per thread: a test capturing its own thread's messages shares
// nothing with decoders running on other threads.
thread_local LogSink active_sink = nullptr;
}

void set_log_sink(LogSink sink) { active_sink = sink; }

void emit_log(int level, const char* format, ...) {
    if (active_sink == nullptr) return;
    char message[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    active_sink(level, message);
}

}  // namespace at3dec
