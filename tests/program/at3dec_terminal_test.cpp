// Terminal etiquette, on real pseudo-terminals: no waiting for typed input,
// no audio bytes on a screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/program/program_runner.h"
#include "tools/common/riff_builder.h"

using namespace at3dec;

namespace {

// Runs the program with standard input and/or output on a fresh pseudo-terminal
// (the other stream on a file holding a valid input, or on an output file) and
// checks status, standard error and what reached the terminal.
const char* const kPtyCheck = R"PY(
import os, pty, select, subprocess, sys
program, wave, stdin_tty, stdout_tty, status, message = sys.argv[1:7]
master, slave = pty.openpty()
stdin = slave if stdin_tty == "1" else open(wave, "rb")
stdout = slave if stdout_tty == "1" else open(os.devnull, "wb")
run = subprocess.run([program], stdin=stdin, stdout=stdout, stderr=subprocess.PIPE, timeout=20)
os.close(slave)
shown = b""
while select.select([master], [], [], 0.2)[0]:
    try:
        chunk = os.read(master, 65536)
    except OSError:
        break
    if not chunk:
        break
    shown += chunk
assert run.returncode == int(status), run.returncode
assert run.stderr == message.encode() + b"\n", run.stderr
assert shown == b"", shown[:80]
)PY";

TEST(At3decTerminal, RefusesTerminalsWithoutReadingOrWriting) {
    const std::string script = temp_path("pty_check.py"), wave = temp_path("pty_in.wav");
    std::ofstream(script) << kPtyCheck;
    std::vector<uint8_t> block(192, 0);
    block[0] = 0xA0;
    write_file(wave, make_atrac3_wave(1, 44100, 192, false, 1, block));
    const struct {
        const char* name;
        bool stdin_tty, stdout_tty;
        const char* message;
    } cases[] = {
        {"standard input on a terminal", true, false, "usage: at3dec < input.wav > output.wav"},
        {"standard output on a terminal", false, true, "refusing to write audio to a terminal"},
        {"both on a terminal", true, true, "usage: at3dec < input.wav > output.wav"},
    };
    for (const auto& c : cases) {
        const std::string command = std::string(AT3DEC_PYTHON) + " '" + script + "' '" + AT3DEC_BINARY + "' '" + wave +
                                    "' " + (c.stdin_tty ? "1" : "0") + " " + (c.stdout_tty ? "1" : "0") + " 1 '" +
                                    c.message + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << c.name;
    }
}

}  // namespace
