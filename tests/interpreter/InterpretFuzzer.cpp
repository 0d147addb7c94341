// libFuzzer target: random pieces to Interpret for every data code.
#include "tests/interpreter/InterpretFuzzBody.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return RunInterpretInput(data, size);
}
