// The command line of a tool that writes its files into one directory: the
// directory, or -h/--help.
#pragma once

#include <string>

namespace at3dec {

enum class DirectoryArgument {
    given,         // `directory` holds it: go on
    help_shown,    // the usage went to standard output: end with status 0
    refused,       // the usage (and what was wrong) went to standard error: fail
};

// A lone argument that looks like an option is a mistyped option, not a
// directory to write into.
DirectoryArgument read_directory_argument(int argc, char** argv, const char* tool, const char* usage,
                                          std::string& directory);

}  // namespace at3dec
