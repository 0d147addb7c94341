// Per-scale results, the pending-scale map, code-page conversion to and from UTF-16, and the
// shared progress services the jobs use through the engine.
#include "tests/scheduler/job/JobFixture.h"

namespace {

using jobtest::JobTest;

class JobResults : public JobTest {
protected:
    void SetUp() override { Load(); }
};

TEST_F(JobResults, ResultCodesByMap)
{
    struct Case {
        int code;
        const char* transmit;
        const char* perScale;
        int read; // GetScaleResult
    };
    // 211005 sets only the per-scale text to "1" and GetScaleResult still reads 0, so that text
    // alone does not make a scale count as done. The codes share one address and run in this
    // order, so an empty text must replace the "0" or "1" left by the case before.
    const Case cases[] = {
        {211001, "1", "1", 1}, {211002, "0", "0", 0}, {211003, "0", "", 0},
        {211005, "", "1", 0},  {211004, "", "", 0},   {0, "", "", 0},
    };
    for (const Case& c : cases) {
        // The return value is the number of addresses held, so rewriting the same one stays at 1,
        // while the third address in CountFailedScales gives 3.
        EXPECT_EQ(engine->SetScaleResult("10.0.0.1", c.code), 1) << c.code;
        EXPECT_EQ(engine->SetScaleResult2("10.0.0.1", c.code), 1) << c.code; // one entry, the latest
        EXPECT_EQ(engine->GetTransmitResults().at("10.0.0.1"), c.transmit) << c.code;
        EXPECT_EQ(engine->GetScaleResults().at("10.0.0.1"), c.perScale) << c.code;
        EXPECT_EQ(engine->GetScaleResult("10.0.0.1"), c.read) << c.code;
    }
    // An address without a result reads 0, the same as a failed one.
    EXPECT_EQ(engine->GetScaleResult("10.9.9.9"), 0);
}

TEST_F(JobResults, CountFailedScales)
{
    EXPECT_EQ(engine->CountFailedScales(), 0);
    engine->SetScaleResult("a", 211001);
    engine->SetScaleResult("b", 211002);
    EXPECT_EQ(engine->SetScaleResult("c", 211005), 3); // empty text counts as failed
    // b holds "0" and c holds empty text; a's "1" is the one result left out.
    EXPECT_EQ(engine->CountFailedScales(), 2);
}

TEST_F(JobResults, PendingScales)
{
    engine->AddPendingScale("a");
    engine->AddPendingScale("b");
    EXPECT_EQ(engine->RemoveScaleEntry("x"), 0);
    EXPECT_EQ(engine->RemoveScaleEntry("a"), 1);
    EXPECT_EQ(engine->GetPendingScales().size(), 1u);
    // Nothing was added under the empty address, yet the call takes out "b", the one entry left.
    EXPECT_EQ(engine->RemoveScaleEntry(""), 1);
    EXPECT_TRUE(engine->GetPendingScales().empty());
}

TEST_F(JobResults, StatusTextGoesToThePlatformPane)
{
    engine->SetStatusText(0, "WORKING");
    EXPECT_EQ(status.texts, std::vector<std::string>{"0:WORKING"});
    info->SetStatusBar(nullptr);
    engine->SetStatusText(0, "lost");
    EXPECT_EQ(status.texts.size(), 1u);
}

TEST_F(JobResults, CodePagesToAndFromUtf16)
{
    const std::string hangul = "\xC7\xD1\xB1\xDB"; // two Hangul syllables in code page 949
    char16_t wide[8] = {};
    EXPECT_EQ(engine->ToWideChar(129, hangul.data(), 4, wide, 8), 2);
    EXPECT_EQ(wide[0], u'\uD55C');
    EXPECT_EQ(wide[1], u'\uAE00');
    EXPECT_EQ(engine->ToWideChar(129, hangul.data(), 4, nullptr, 0), 2); // the count needed
    EXPECT_EQ(engine->ToWideChar(129, hangul.data(), 4, wide, 1), 0);    // too small
    EXPECT_EQ(engine->ToWideChar(128, hangul.data(), 4, wide, 8), 0);    // no code page
    EXPECT_EQ(engine->ToWideChar(0, hangul.data(), 4, wide, 8), 0);
    EXPECT_EQ(engine->ToWideChar(129, hangul.data(), 0, wide, 8), 0);

    char bytes[8] = {};
    // wide still has to hold the two syllables here, so the refused calls above must not have
    // damaged them.
    EXPECT_EQ(engine->ToMultiByte(129, wide, 2, bytes, 8), 4);
    EXPECT_EQ(std::string(bytes, 4), hangul);
    EXPECT_EQ(engine->ToMultiByte(129, wide, 2, bytes, 3), 0);
    EXPECT_EQ(engine->ToMultiByte(204, u"\u0416", 1, bytes, 8), 1); // Cyrillic Zhe in 1251
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xC6);
    EXPECT_EQ(engine->ToMultiByte(186, u"\u0161", 1, bytes, 8), 1); // s caron in 1257
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xF0);
    // Even a plain "a" gives 0, so the refusal comes from the character set and not from the
    // character.
    EXPECT_EQ(engine->ToMultiByte(162, u"a", 1, bytes, 8), 0);
}

} // namespace
