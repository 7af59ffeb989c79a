/*
 * Reads a tool's only argument, a directory. A wrong argument count, or one starting with '-',
 * prints the usage to standard error and refuses; -h or --help prints the usage to standard
 * output.
 */
#include "tools/common/directory_argument.h"

#include <cstdio>

namespace at3dec {

DirectoryArgument read_directory_argument(int argc, char** argv, const char* tool, const char* usage,
                                          std::string& directory) {
    if (argc != 2) {
        std::fputs(usage, stderr);
        return DirectoryArgument::refused;
    }
    const std::string argument = argv[1];
    if (argument == "-h" || argument == "--help") {
        std::fputs(usage, stdout);
        return DirectoryArgument::help_shown;
    }
    // An empty argument gives the string's terminating null here, so it is taken as the directory.
    if (argument[0] == '-') {
        std::fprintf(stderr, "%s%s: unknown option %s\n", usage, tool, argument.c_str());
        return DirectoryArgument::refused;
    }
    directory = argument;
    return DirectoryArgument::given;
}

}  // namespace at3dec
