#include "core/log.h"

#include <cstdarg>
#include <cstdio>

namespace at3dec {

namespace {
// One sink per thread: a test capturing its own thread's messages shares
// nothing with decoders running on other threads.
thread_local LogSink active_sink = nullptr;
thread_local const LogTarget* active_target = nullptr;
}

void set_log_sink(LogSink sink) { active_sink = sink; }

ScopedLogTarget::ScopedLogTarget(const LogTarget* target) : previous_(active_target) { active_target = target; }

ScopedLogTarget::~ScopedLogTarget() { active_target = previous_; }

void emit_log(int level, const char* format, ...) {
    const LogTarget* target = active_target;
    const bool to_target = target != nullptr && target->write != nullptr && level <= target->max_level;
    if (active_sink == nullptr && !to_target) return;
    char message[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (active_sink != nullptr) active_sink(level, message);
    if (to_target) target->write(target->opaque, level, message);
}

}  // namespace at3dec
