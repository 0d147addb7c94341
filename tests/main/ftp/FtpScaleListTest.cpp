// Where the FTP dialogs reach the scales: the scales' own port and times, or the redirection a run on
// one machine gives, and only for scales on loopback addresses.
#include "main/ftp/FtpScaleList.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Fills only the text address and leaves the numeric one at zero, so the loopback decision in
// these cases can rest only on the text.
ScaleNetInfo Scale(const char* ip)
{
    ScaleNetInfo s{};
    std::snprintf(s.ipText, sizeof s.ipText, "%s", ip);
    return s;
}

TEST(FtpOptionsFor, TheRedirectionHoldsOnlyForLoopbackScalesAndSaneValues)
{
    struct Case {
        const char* name;
        std::vector<const char*> scales;
        const char* port;
        const char* timeout;
        int wantPort;
        long wantTimeout; // connection and answer time
    };
    // A null port or timeout means that no redirection was given for it. 70000 is above the
    // highest port, 65535, and falls back to 21. An empty list contains no scale outside loopback,
    // so the redirection applies.
    const Case cases[] = {
        {"no redirection", {"127.0.0.2"}, nullptr, nullptr, 21, 20000},
        {"loopback scales take both", {"127.0.0.2", "127.0.0.3"}, "2121", "1500", 2121, 1500},
        {"one scale elsewhere keeps the scales' port",
         {"127.0.0.2", "192.168.0.21"},
         "2121",
         "1500",
         21,
         20000},
        {"a port out of range is ignored", {"127.0.0.2"}, "70000", nullptr, 21, 20000},
        {"a port that is not a number is ignored", {"127.0.0.2"}, "21x", nullptr, 21, 20000},
        {"a time-out too short is ignored", {"127.0.0.2"}, nullptr, "5", 21, 20000},
        {"no scale at all takes the redirection", {}, "2121", nullptr, 2121, 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ScaleNetInfo> scales;
        for (const char* ip : c.scales)
            scales.push_back(Scale(ip));
        const FtpOptions o = FtpOptionsFor(scales, c.port, c.timeout);
        EXPECT_EQ(o.port, c.wantPort);
        EXPECT_EQ(o.connectTimeoutMs, c.wantTimeout);
        // The two times have different defaults, 20000 for connecting and 60000 for answers, but
        // one redirected value sets both: "1500" gives 1500 and 1500. An ignored value such as "5"
        // must leave both defaults.
        if (c.timeout && c.wantTimeout != 20000)
            EXPECT_EQ(o.responseTimeoutMs, c.wantTimeout);
        else
            EXPECT_EQ(o.responseTimeoutMs, 60000);
    }
}

} // namespace
