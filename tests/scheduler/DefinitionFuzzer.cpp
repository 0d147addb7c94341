// libFuzzer entry: arbitrary bytes as a definition file for every table kind (see DefinitionExercise.h).
#include "tests/scheduler/DefinitionExercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    exercise::Run(data, size);
    return 0;
}
