/*
 * Formats the message into a 512-byte stack buffer, cutting longer messages short, and hands the
 * result to the writer only when the level passes.
 */
#include "core/log.h"

#include <cstdarg>
#include <cstdio>

namespace at3dec {

void log_message(const Log& log, int level, const char* format, ...) {
    if (log.write == nullptr || level > log.max_level) return;
    char message[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    log.write(log.opaque, level, message);
}

}  // namespace at3dec
