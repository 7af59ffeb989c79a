// Collects the messages of the code under test: hand log() to the decoder,
// parse step or table builder being tested; every test folder uses this one
// capture.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/log.h"

using namespace at3dec;

class LogCapture {
public:
    LogCapture() = default;
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Takes messages of every level.
    const Log& log() const { return log_; }

    const std::vector<std::pair<int, std::string>>& entries() const { return messages_; }
    bool contains(int level, const std::string& text) const {
        for (const auto& m : messages_)
            if (m.first == level && m.second == text) return true;
        return false;
    }
    // At any level.
    bool contains(const std::string& text) const {
        for (const auto& m : messages_)
            if (m.second == text) return true;
        return false;
    }
    void clear() { messages_.clear(); }

private:
    static void collect(void* opaque, int level, const char* message) {
        static_cast<LogCapture*>(opaque)->messages_.emplace_back(level, message);
    }

    std::vector<std::pair<int, std::string>> messages_;
    Log log_{collect, this, LOG_LEVEL_DEBUG};
};
