// The committed table data file is exactly what the generator makes from the
// table text file kept in the repository, so the data is never edited by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(CodeTablesData, CommittedFileMatchesTheGenerator) {
    const std::string source = AT3DEC_SOURCE_DIR;
    ASSERT_TRUE(std::ifstream(source + "/tools/atrac3p/atrac3p_standin_tables.txt").good());
    const std::string output = ::testing::TempDir() + "atrac3p_data_tables_regenerated.cpp";
    // No input named: the generator reads the table text file kept beside it.
    const std::string command =
        std::string(AT3DEC_PYTHON) + " " + source + "/tools/atrac3p/gen_data_tables.py " + output;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string regenerated = read_file(output);
    std::remove(output.c_str());
    EXPECT_FALSE(regenerated.empty());
    EXPECT_TRUE(regenerated == read_file(source + "/atrac3p/atrac3p_data_tables.cpp"));
}

}  // namespace
