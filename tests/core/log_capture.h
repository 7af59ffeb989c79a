// Collects the log messages of the code under test, on the calling thread, while
// it lives; every test folder uses this one capture.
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
    // At any level.
    bool contains(const std::string& text) const {
        for (const auto& m : messages())
            if (m.second == text) return true;
        return false;
    }
    void clear() { messages().clear(); }

private:
    static std::vector<std::pair<int, std::string>>& messages() {
        static thread_local std::vector<std::pair<int, std::string>> store;
        return store;
    }
    static void collect(int level, const char* message) { messages().emplace_back(level, message); }
};
