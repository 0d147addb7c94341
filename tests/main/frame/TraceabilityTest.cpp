// Command 32816: the traceability page from VrkPC.ini through the desktop's opener, and the
// message when there is no address or the page cannot be opened.
#include "main/frame/MainFrame.h"
#include "main/frame/MenuCaptions.h"

#include "platform/DesktopOpener.h"
#include "platform/EventLoop.h"
#include "tests/main/ShellFixture.h"

namespace {

// Stands in for the desktop's opener: it records each address and reports the chosen outcome
// without starting a browser.
struct FakeOpener : plat::IDesktopOpener {
    bool succeed = true;
    std::vector<std::string> opened;
    void Open(const std::string& address, Done done) override
    {
        opened.push_back(address);
        // Copied because the task runs after Open has returned and captures by value.
        const bool ok = succeed;
        // The answer arrives from the event loop and not from inside Open, so the caller has to
        // cope with a late result.
        plat::EventLoop::Main()->PostTask([done, ok] { done(ok, ok ? "" : "no browser"); });
    }
};

class TraceabilityTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        plat::SetDesktopOpener(&m_opener);
    }
    void TearDown() override
    {
        // The registered pointer refers to a member of this fixture, so it is cleared before that
        // member is destroyed.
        plat::SetDesktopOpener(nullptr);
        ShellTest::TearDown();
    }
    void Run(const std::string& ini)
    {
        WriteDoc("ZEV/Norvale/Config/VrkPC.ini", ini);
        plat::Ini::ClearCache();
        CMainFrame frame(m_settings, false);
        // The command counts as handled even when the page cannot be opened, since the failure
        // tests pass through here too.
        EXPECT_TRUE(frame.OnCommand(ID_TRACEABILITY));
        // Delivers the posted answer while the frame is still alive. Without it no failure message
        // would have appeared yet.
        m_loop.RunUntilIdle();
    }
    plat::PlainEventLoop m_loop;
    FakeOpener m_opener;
};

TEST_F(TraceabilityTest, TheConfiguredPageIsOpened)
{
    // The blanks around the address must be trimmed before it reaches the opener.
    Run("[TRACEABILITY]\nURL= https://trace.example/beef \n");
    EXPECT_EQ(m_opener.opened, (std::vector<std::string>{"https://trace.example/beef"}));
    EXPECT_TRUE(m_ui.MessageTexts().empty());
}

TEST_F(TraceabilityTest, AnOpenerThatFailsShowsTheMessage)
{
    m_opener.succeed = false;
    Run("[TRACEABILITY]\nURL=https://trace.example/beef\n");
    EXPECT_EQ(m_opener.opened.size(), 1u);
    // Stops the test here if there is no message, because the lines below index the first prompt.
    ASSERT_EQ(m_ui.MessageTexts(), (std::vector<std::string>{"웹 연결에 실패했습니다."}));
    EXPECT_EQ(m_ui.Prompts()[0].caption, "Norvale");
    EXPECT_EQ(m_ui.Prompts()[0].type, plat::MB_OK | plat::MB_ICONEXCLAMATION);
}

TEST_F(TraceabilityTest, NoAddressOrNotAWebAddressShowsTheMessageWithoutOpening)
{
    for (const std::string ini : {"[STARTUP]\nCOUNTRY=UN\n", "[TRACEABILITY]\nURL=\n",
                                  "[TRACEABILITY]\nURL=file:///etc/passwd\n", "[TRACEABILITY]\nURL=-x\n"}) {
        // Drops the previous pass's message, so each setting has to produce exactly one of its
        // own.
        m_ui.Clear();
        Run(ini);
        EXPECT_EQ(m_ui.MessageTexts(), (std::vector<std::string>{CMainFrame::kWebConnectFailed})) << ini;
    }
    // The list grows over all four passes, so one check at the end covers them.
    EXPECT_TRUE(m_opener.opened.empty());
}

TEST_F(TraceabilityTest, TheShippedSettingsHaveAnEmptyAddress)
{
    const std::string shipped =
        std::string(NV_SOURCE_DIR) + "/resources/AllUserDocumentFiles/ZEV/Norvale/Config/VrkPC.ini";
    // Lookup tells an empty value from a missing key, so this also requires the URL key to be
    // present in the file.
    EXPECT_EQ(plat::Ini::Lookup(shipped, "TRACEABILITY", "URL"), std::optional<std::string>(""));
}

} // namespace
