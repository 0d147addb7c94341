// The desktop opener: the address reaches the opener as one argument, the answer comes back on the
// main loop, and an opener that fails or cannot be started is a failure.
#include "platform/DesktopOpener.h"

#include "platform/EventLoop.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

using namespace plat;

namespace {

struct Result {
    std::optional<bool> ok;
    std::string error;
};

Result OpenWith(std::vector<std::string> program, const std::string& address, PlainEventLoop& loop)
{
    Result r;
    XdgOpener opener(std::move(program));
    opener.Open(address, [&](bool ok, const std::string& error) {
        r.ok = ok;
        r.error = error;
    });
    EXPECT_FALSE(r.ok.has_value()) << "the answer comes on the loop, not inside Open";
    EXPECT_TRUE(loop.RunUntil([&] { return r.ok.has_value(); }, 60000));
    return r;
}

TEST(DesktopOpener, TheAddressArrivesAsOneArgumentAndSuccessIsReported)
{
    PlainEventLoop loop;
    nvtest::TempFolder temp("opener");
    const std::string out = temp.Path("argument");
    // Characters a shell would act on reach the opener unchanged: no shell is in between.
    const std::string good = "https://trace.example/q?a=1&b=$(touch%20x);x'\"";
    const Result r = OpenWith({"sh", "-c", "printf %s \"$1\" > '" + out + "'", "sh"}, good, loop);
    EXPECT_EQ(r.ok, true) << r.error;
    EXPECT_EQ(nvtest::ReadFile(out), good);
}

TEST(DesktopOpener, AFailingOrMissingOpenerIsAFailure)
{
    PlainEventLoop loop;
    const Result failed = OpenWith({"sh", "-c", "exit 4", "sh"}, "http://trace.example", loop);
    EXPECT_EQ(failed.ok, false);
    EXPECT_NE(failed.error.find("code 4"), std::string::npos) << failed.error;
    const Result missing = OpenWith({"/nonexistent/opener"}, "http://trace.example", loop);
    EXPECT_EQ(missing.ok, false);
    EXPECT_FALSE(missing.error.empty());
}

TEST(DesktopOpener, OnlyWebAddressesAreHandedOver)
{
    PlainEventLoop loop;
    nvtest::TempFolder temp("opener");
    const std::string marker = temp.Path("ran");
    for (const std::string address : {"", "file:///etc/passwd", "--help", "http://", "https:///path",
                                      "http://a b", "http://x\ny", "javascript:alert(1)"}) {
        const Result r = OpenWith({"sh", "-c", "touch '" + marker + "'", "sh"}, address, loop);
        EXPECT_EQ(r.ok, false) << address;
    }
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_TRUE(IsWebAddress("http://trace.example"));
}

} // namespace
