// Every file of the corpus folder (well-formed sets and inputs that once misbehaved) goes through
// the engine without a crash; the fuzzer seeds from the same folder.
#include "tests/scheduler/DefinitionExercise.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

TEST(Corpus, EveryFileRunsThroughTheEngine)
{
    const std::filesystem::path folder =
        std::filesystem::path(NV_SOURCE_DIR) / "tests" / "scheduler" / "corpus";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        const std::string bytes = s.str();
        exercise::Run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ++files;
    }
    EXPECT_GE(files, 7);
    exercise::Run(nullptr, 0);
}
