// libFuzzer target: the scales' ASCII reply frames (network control's raw TCP path and the RS-232
// link), fed byte by byte as they may arrive. A frame never carries more data than the parser's room.
#include "main/comm/RawReplyParser.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks a small room (the RS-232 link's) or the TCP path's.
    CRawReplyParser parser(data[0] & 1 ? 64 : CRawReplyParser::kDataMax);
    for (size_t i = 1; i < size; ++i) {
        if (!parser.Feed(data[i]))
            continue;
        const RawFrame& f = parser.Frame();
        if (f.data.size() > parser.DataMax())
            std::abort();
        if (f.kind == RawFrame::Kind::Data && f.letter != 'R' && f.letter != 'I' && f.letter != 'i')
            std::abort();
    }
    return 0;
}
