// at3dec: ATRAC3 / ATRAC3+ WAVE on standard input, 16-bit PCM WAVE on standard output.
// Any failure: one line on standard error, nothing on standard output, exit status 1.
#include <csignal>
#include <cstdio>
#include <new>
#include <vector>

#include "driver/driver.h"

using namespace at3dec;

namespace {

int fail(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    return 1;
}

int run() {
    std::vector<uint8_t> image;
    static unsigned char chunk[65536];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, stdin);
        if (got == 0) break;
        image.insert(image.end(), chunk, chunk + got);
    }

    const DecodeResult result = decode_wave_image(image.data(), image.size());
    if (result.error != nullptr) return fail(result.error);
    if (!write_wave_output(stdout, result.info.channels, result.info.sample_rate, result.samples))
        return fail("couldn't write the output");
    return 0;
}

}  // namespace

int main() {
    // A closed pipe must end the run with our message and status 1, not kill it by signal.
    std::signal(SIGPIPE, SIG_IGN);
    // Standard streams carry bytes unchanged on this platform; no mode switch is needed.
    try {
        return run();
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    }
}
