// The database error box: shown at once on the user-interface thread; a report from another thread
// waits for the user-interface thread and is shown there.
#include "main/app/AdoErrorBox.h"

#include "platform/EventLoop.h"
#include "platform/FakeUi.h"

#include <gtest/gtest.h>

#include <thread>

TEST(AdoErrorBox, ShownOnTheUserInterfaceThreadOnly)
{
    plat::PlainEventLoop loop;
    plat::ScopedFakeUi ui;

    ShowAdoErrorBox("first");
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_EQ(ui.MessageTexts()[0], "first");

    std::thread other([] { ShowAdoErrorBox("from a worker"); });
    other.join();
    EXPECT_EQ(ui.MessageTexts().size(), 1u); // nothing shown on the worker thread
    loop.RunUntilIdle();
    ASSERT_EQ(ui.MessageTexts().size(), 2u);
    EXPECT_EQ(ui.MessageTexts()[1], "from a worker");
    const auto prompts = ui.Prompts();
    EXPECT_EQ(prompts[1].caption, "Norvale");
    EXPECT_EQ(prompts[1].type, plat::MB_OK | plat::MB_ICONERROR);
}
