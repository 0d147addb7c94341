// Address texts and scale list entries, as tables of cases.
#include "common/netutil/IPAddressUtil.h"

#include <gtest/gtest.h>

namespace {

TEST(IPAddressUtil, DottedTextToNumbers)
{
    struct Case {
        const char* text;
        uint32_t net, host;
    };
    const Case cases[] = {
        {"1.2.3.4", 0x04030201, 0x01020304},
        {"192.168.0.10", 0x0A00A8C0, 0xC0A8000A},
        {"10.0.0.7", 0x0700000A, 0x0A000007},
        {"10.1", 0x0000010A, 0x0A010000}, // missing parts are 0
        {"", 0, 0},
        {"127.0.0.1", 0x0100007F, 0x7F000001},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CIPAddressUtil::ParseIpNetOrder(c.text), c.net) << c.text;
        EXPECT_EQ(CIPAddressUtil::ParseIpHostOrder(c.text), c.host) << c.text;
    }
    uint32_t a = 0;
    EXPECT_TRUE(CIPAddressUtil::ParseIpChecked("1.2.3.4", a));
    EXPECT_FALSE(CIPAddressUtil::ParseIpChecked("1.2.300.4", a));
    EXPECT_FALSE(CIPAddressUtil::ParseIpChecked("1.2.3.4.5", a));
    for (const char* notAnAddress :
         {"", "1", "1.2.3", "1.2.3.", "a.b.c.d", "1.2.3.4 5", "1.2.3.0x1", "1.2.3.1000"}) {
        // Set again for each text, because a rejected text must leave the caller's number as it
        // was.
        a = 77;
        EXPECT_FALSE(CIPAddressUtil::ParseIpChecked(notAnAddress, a)) << notAnAddress;
        EXPECT_EQ(a, 77u) << notAnAddress;
    }
}

TEST(IPAddressUtil, ScaleListEntries)
{
    struct Case {
        const char* value;
        uint16_t port;
        uint32_t address;
        uint8_t kind;
    };
    const Case cases[] = {
        {"192.168.0.10:20304", 20304, 0x0A00A8C0, 0},
        {"192.168.0.10:20304,C", 20304, 0x0A00A8C0, 1},
        {"192.168.0.10:20304,S", 20304, 0x0A00A8C0, 0},
        {"192.168.0.10:20304,X", 20304, 0x0A00A8C0, 9},
        {"192.168.0.10", 0, 0, 0},            // no colon: skipped
        {"192.168.0.10:0", 0, 0x0A00A8C0, 0}, // port 0: skipped
        {"192.168.0.300:20304", 0, 0, 0},     // not an address
        {"127.0.0.2:1234,Cxyz", 1234, 0x0200007F, 1},
        // Only four decimal parts of 0-255 and a port of 1-65535 make an entry: nothing is read
        // into an address that is not the one written.
        {"abc def:20304", 0, 0, 0},
        {"127.0.68:20304", 0, 0, 0},
        {"1:20304", 0, 0, 0},
        {"127.0.68.999:20304", 0, 0, 0},
        {"127.0.68.4", 0, 0, 0},
        {":99999", 0, 0, 0},
        {"127.0.68.4.5:20304", 0, 0, 0},
        {"127.0..4:20304", 0, 0, 0},
        {"127.0.68.4x:20304", 0, 0, 0},
        {"-1.0.68.4:20304", 0, 0, 0},
        {"127.0.68.4:99999", 0, 0x0444007F, 0},
        {"127.0.68.4:20304x", 0, 0x0444007F, 0},
        {"127.0.68.4:-5", 0, 0x0444007F, 0},
        {"127.0.68.4:65535", 65535, 0x0444007F, 0},
        {" 127.0.68.4 : 20304 ,C", 20304, 0x0444007F, 1}, // blanks around the parts
    };
    for (const Case& c : cases) {
        // Neither start value is expected by a case, so a rejected entry passes only if the call
        // itself sets the address and the kind to 0.
        uint32_t address = 1;
        uint8_t kind = 7;
        EXPECT_EQ(CIPAddressUtil::ParseIpEntry(c.value, address, kind), c.port) << c.value;
        EXPECT_EQ(address, c.address) << c.value;
        EXPECT_EQ(kind, c.kind) << c.value;
    }
}

TEST(IPAddressUtil, NumbersToText)
{
    char small[15];
    EXPECT_EQ(CIPAddressUtil::IpToStringLE(0x04030201, small, sizeof small), nullptr);
    char buf[16];
    EXPECT_STREQ(CIPAddressUtil::IpToStringLE(0x04030201, buf, sizeof buf), "1.2.3.4");
    // All bytes are equal here, so this line checks the longest text and says nothing about byte
    // order.
    EXPECT_EQ(CIPAddressUtil::IpToString(0xFFFFFFFF), "255.255.255.255");
    EXPECT_EQ(CIPAddressUtil::IpToStringHostOrder(0x01020304), "1.2.3.4");
}

TEST(IPAddressUtil, ErrorTexts)
{
    // 0 means no error and gives an empty text; a code without its own text, such as 10061, is
    // shown as its number.
    const std::pair<int, const char*> cases[] = {{0, ""},
                                                 {1000, "Unable to create socket"},
                                                 {1001, "Error:  bind() failed."},
                                                 {1002, "Error:  listen() failed."},
                                                 {10061, "Error: 10061"}};
    for (const auto& [code, text] : cases)
        EXPECT_EQ(CIPAddressUtil::GetErrorText(code), text);
}

TEST(IPAddressUtil, LocalAddressComesFromTheHostName)
{
    CIPAddressUtil util;
    const uint32_t a = util.GetLocalIpAddress();
    // The outcome depends on the machine, so both are accepted: no addresses with 0 and an error
    // text, or the first listed address, returned in host order.
    if (util.Addresses().empty()) {
        EXPECT_EQ(a, 0u);
        EXPECT_EQ(util.LastError(), "gethostbyname failure.");
    } else {
        EXPECT_EQ(CIPAddressUtil::IpToStringHostOrder(a), util.Addresses().front());
    }
}

} // namespace
