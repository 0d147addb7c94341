// libFuzzer entry: arbitrary bytes as a PLU structure file (see PluStructExercise.h).
#include "tests/plu/PluStructExercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    exercise::Run(data, size);
    return 0;
}
