// Every input kept in the corpus folder goes through the parsers without a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/ado/AdoFuzzBody.h"

TEST(AdoCorpus, NeverCrashes)
{
    const std::filesystem::path dir = std::filesystem::path(NV_SOURCE_DIR) / "tests/ado/corpus";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream f(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        AdoFuzzOne(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ++count;
    }
    EXPECT_GT(count, 5);
}
