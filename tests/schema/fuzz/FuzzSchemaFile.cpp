// Schema file reader: any bytes either parse or give an error naming the file and a line.
#include "standins/schema/SchemaFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CSchema schema;
    std::string error;
    const bool ok = CSchemaFile::Parse(std::string_view(reinterpret_cast<const char*>(data), size),
                                       "fuzz.txt", schema, error);
    if (ok == !error.empty())
        std::abort();
    if (!ok && error.compare(0, 9, "fuzz.txt:") != 0)
        std::abort();
    return 0;
}
