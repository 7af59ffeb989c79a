// The host's side of a reader, as the API tests play it: a log that keeps
// its lines, and a file for the reader's callbacks (an image in memory,
// handed over in pieces of at most `piece` bytes, with reads that fail once
// `fail_after` bytes have been handed over).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "at3dec/at3dec.h"

namespace at3dec_test {

struct LogLines {
    std::vector<std::pair<int, std::string>> lines;
    static void take(void* opaque, int level, const char* line) {
        static_cast<LogLines*>(opaque)->lines.emplace_back(level, line);
    }
    bool has(int level, const std::string& part) const {
        for (const auto& [l, text] : lines)
            if (l == level && text.find(part) != std::string::npos) return true;
        return false;
    }
    // Default settings that log to these lines, down to `level`.
    At3decSettings settings(int level = At3decSettings{}.log_level) {
        At3decSettings s;
        at3dec_default_settings(&s);
        s.log = take;
        s.log_opaque = this;
        s.log_level = level;
        return s;
    }
};

struct HostFile {
    std::vector<uint8_t> bytes;
    uint64_t at = 0;
    std::size_t piece = 1 << 20;
    std::size_t largest_read = 0;
    uint64_t fail_after = UINT64_MAX;  // bytes handed over before reads fail
    uint64_t handed = 0;
    int closes = 0;
};

inline int64_t host_read(void* opaque, unsigned char* buffer, size_t size) {
    HostFile& f = *static_cast<HostFile*>(opaque);
    f.largest_read = std::max(f.largest_read, size);
    if (f.handed >= f.fail_after) return -1;
    const uint64_t left = f.at < f.bytes.size() ? f.bytes.size() - f.at : 0;
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>({size, left, f.piece, f.fail_after - f.handed}));
    std::memcpy(buffer, f.bytes.data() + f.at, n);
    f.at += n;
    f.handed += n;
    return static_cast<int64_t>(n);
}

inline int host_seek(void* opaque, uint64_t offset) {
    static_cast<HostFile*>(opaque)->at = offset;
    return 0;
}

inline int64_t host_size(void* opaque) { return static_cast<int64_t>(static_cast<HostFile*>(opaque)->bytes.size()); }

inline void host_close(void* opaque) { ++static_cast<HostFile*>(opaque)->closes; }

// Counts the closes; the host still owns the file when an open fails.
constexpr At3decFileCallbacks kHostCallbacks{host_read, host_seek, host_size, host_close};

}  // namespace at3dec_test
