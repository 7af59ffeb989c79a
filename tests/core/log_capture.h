// Collects the codec core's log messages of the calling thread for the duration
// of a test.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/log.h"

using namespace at3dec;

class LogCapture {
public:
    LogCapture() {
        messages().clear();
        set_log_sink(&LogCapture::collect);
    }
    ~LogCapture() { set_log_sink(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::pair<int, std::string>>& entries() const { return messages(); }
    bool contains(int level, const std::string& text) const {
        for (const auto& m : messages())
            if (m.first == level && m.second == text) return true;
        return false;
    }

private:
    static std::vector<std::pair<int, std::string>>& messages() {
        static thread_local std::vector<std::pair<int, std::string>> store;
        return store;
    }
    static void collect(int level, const char* message) { messages().emplace_back(level, message); }
};
