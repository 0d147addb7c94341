// libFuzzer entry for the text parsers of the database classes.
#include "tests/ado/AdoFuzzBody.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    AdoFuzzOne(data, size);
    return 0;
}
