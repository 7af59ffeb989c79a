// Writes the writer-made ATRAC3 seed streams as WAVE files into a directory:
//   at3seeds DIR
#include <cstdio>
#include <string>

#include "tools/atrac3/atrac3_seed_streams.h"

using namespace at3dec;

namespace {

const char* const usage =
    "usage: at3seeds DIR\n"
    "  writes the ATRAC3 seed streams as DIR/atrac3_NAME.wav\n"
    "  -h, --help   this text\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help")) {
        std::fputs(usage, stdout);
        return 0;
    }
    // A directory named like an option is a mistyped option, not a place to write.
    if (argc == 2 && argv[1][0] == '-') {
        std::fprintf(stderr, "%sat3seeds: unknown option %s\n", usage, argv[1]);
        return 1;
    }
    if (argc != 2) {
        std::fputs(usage, stderr);
        return 1;
    }
    for (const Atrac3SeedStream& s : atrac3_seed_streams()) {
        const std::string path = std::string(argv[1]) + "/atrac3_" + s.name + ".wav";
        const std::vector<uint8_t> image = atrac3_write_wave(s.layout, s.frames);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        bool ok = f != nullptr && std::fwrite(image.data(), 1, image.size(), f) == image.size();
        if (f != nullptr) ok = std::fclose(f) == 0 && ok;
        if (!ok) {
            std::fprintf(stderr, "at3seeds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
