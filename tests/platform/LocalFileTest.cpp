// Files read from folders other users may write to: a link, a FIFO or a device at the name is
// refused (and never waited on), and a file taken as the user's own record must be his and closed
// to others.
#include "platform/LocalFile.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

TEST(LocalFile, OnlyARegularFileIsRead)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> plant;
        bool ownOnly;
        bool read;
        std::string refusal; // part of the error
    };
    nvtest::TempFolder folder("localfile");
    const std::string other = folder.Write("other.txt", "someone's text");
    const std::vector<Case> cases = {
        {"a regular file", [&](const std::string&) { folder.Write("planted", "text"); }, false, true, ""},
        {"a link", [&](const std::string& p) { ASSERT_EQ(::symlink(other.c_str(), p.c_str()), 0); }, false,
         false, "is a link"},
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false, false,
         "is not a regular file"},
        {"a link to a device", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); },
         false, false, "is a link"},
        {"the user's own record", [&](const std::string&) { folder.Write("planted", "text"); }, true, true,
         ""},
        {"a record others may write",
         [&](const std::string& p) {
             folder.Write("planted", "text");
             ::chmod(p.c_str(), 0666);
         },
         true, false, "others may write to it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Path("planted");
        ::unlink(path.c_str());
        c.plant(path);
        std::string bytes, error;
        EXPECT_EQ(plat::ReadNoLink(path, bytes, &error, c.ownOnly), c.read) << error;
        if (c.read) {
            EXPECT_EQ(bytes, "text");
        } else {
            EXPECT_TRUE(bytes.empty());
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            EXPECT_NE(error.find(path), std::string::npos) << error;
        }
        // Opened for reading, a regular file stays blocking; anything else is refused as above.
        const int fd = plat::OpenNoLink(path, O_RDONLY);
        EXPECT_EQ(fd >= 0, c.read || c.ownOnly);
        if (fd >= 0) {
            EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
            ::close(fd);
        }
    }
}

} // namespace
