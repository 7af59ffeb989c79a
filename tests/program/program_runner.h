// Runs the real at3dec executable from a small shell script: on a file as
// standard input, and in the cases a plain redirection cannot express (limits,
// closed or odd standard streams, pipes).
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace at3dec {

inline std::string slurp_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// This process's folder in the test's temporary folder (CTest runs tests side
// by side, one process each): made on first use, and removed with everything
// in it when the process ends, so runs leave nothing behind.
inline const std::string& temp_folder() {
    struct Folder {
        std::string path = ::testing::TempDir() + "at3dec_" + std::to_string(getpid());
        Folder() { std::filesystem::create_directories(path); }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    return folder.path;
}

inline std::string temp_path(const std::string& name) { return temp_folder() + "/" + name; }

struct ScriptOutcome {
    int status = -1;  // exit status of the program; 128 + n when signal n ended it
    std::string out;
    std::string err;
};

// Runs `body` in bash with $AT3DEC set to the program, $OUT and $ERR to files
// that become `out` and `err`; the script's exit status is the outcome's.
inline ScriptOutcome run_script(const std::string& body) {
    const std::string script = temp_path("script.sh"), out = temp_path("script_out"), err = temp_path("script_err");
    std::remove(out.c_str());
    std::remove(err.c_str());
    std::ofstream(script) << "AT3DEC='" << AT3DEC_BINARY << "'\nOUT='" << out << "'\nERR='" << err << "'\n"
                          << body << "\n";
    const int raw = std::system(("bash '" + script + "'").c_str());
    ScriptOutcome outcome;
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    outcome.out = slurp_file(out);
    outcome.err = slurp_file(err);
    return outcome;
}

// Runs the program with `input` as standard input and standard error in $ERR,
// after the shell lines in `setup`. Standard output goes where `output` says
// (a redirection or a pipe; by default the file $OUT); the outcome's status is
// the program's own, also at the head of a pipe.
inline ScriptOutcome run_on(const std::vector<uint8_t>& input, const std::string& setup = "",
                            const std::string& output = "> \"$OUT\"") {
    const std::string in = temp_path("program_in");
    write_file(in, input);
    return run_script(setup + "\n\"$AT3DEC\" < '" + in + "' 2> \"$ERR\" " + output + "\nexit ${PIPESTATUS[0]}");
}

// Mono ATRAC3 blocks of 192 bytes whose sound unit codes silence: the
// identifier, then all-zero fields.
inline std::vector<uint8_t> silent_mono_blocks(int count) {
    std::vector<uint8_t> data;
    for (int b = 0; b < count; ++b) {
        data.push_back(0xA0);
        data.insert(data.end(), 191, 0);
    }
    return data;
}

}  // namespace at3dec
