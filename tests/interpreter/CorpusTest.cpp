// Every input in the corpus folder (the fuzzer's seeds and anything that ever broke the interpreter)
// runs through the interpreter without crashing.
#include "tests/interpreter/InterpretFuzzBody.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

TEST(InterpreterCorpus, NeverCrashes)
{
    const std::filesystem::path dir = NV_SOURCE_DIR "/tests/interpreter/corpus";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(RunInterpretInput(bytes.data(), bytes.size()), 0);
        ++count;
    }
    EXPECT_GT(count, 5);
}
