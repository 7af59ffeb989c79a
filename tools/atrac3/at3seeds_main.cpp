// Writes the writer-made ATRAC3 seed streams as WAVE files into a directory:
//   at3seeds DIR
#include <cstdio>
#include <string>

#include "tools/atrac3/atrac3_seed_streams.h"
#include "tools/common/directory_argument.h"

using namespace at3dec;

namespace {

const char* const usage =
    "usage: at3seeds DIR\n"
    "  writes the ATRAC3 seed streams as DIR/atrac3_NAME.wav\n"
    "  -h, --help   this text\n";

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    // Help returns 0 and a refused argument returns 1; only a given directory continues.
    switch (read_directory_argument(argc, argv, "at3seeds", usage, dir)) {
        case DirectoryArgument::help_shown: return 0;
        case DirectoryArgument::refused: return 1;
        case DirectoryArgument::given: break;
    }
    for (const Atrac3SeedStream& s : atrac3_seed_streams()) {
        const std::string path = dir + "/atrac3_" + s.name + ".wav";
        const std::vector<uint8_t> image = atrac3_write_wave(s.layout, s.blocks);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        // Both the write and the close must succeed, and fclose runs whenever the file was opened,
        // because buffered bytes may fail to reach the file only at close.
        bool ok = f != nullptr && std::fwrite(image.data(), 1, image.size(), f) == image.size();
        if (f != nullptr) ok = std::fclose(f) == 0 && ok;
        if (!ok) {
            std::fprintf(stderr, "at3seeds: cannot write %s\n", path.c_str());
            // Stops at the first file that fails; files already written stay in the directory.
            return 1;
        }
    }
    return 0;
}
