// The FTP client's reading of what a server sends: reply codes, the PWD reply and listings.
#include "platform/FtpReplies.h"

#include <gtest/gtest.h>

namespace {

// Literal server text goes through the four plat:: parsers and the results are compared, so no
// connection is needed. The tests share no state and can run in any order.
TEST(FtpReplies, FinalReplyCodes)
{
    const struct {
        const char* line;
        int code;
    } cases[] = {{"250 ok", 250}, {"250", 250}, {"250-more to come", 0}, {"25", 0},      {"650 no", 0},
                 {"2x0 no", 0},   {"", 0},      {"331 Password", 331},   {"550\tno", 0}, {"1000", 0}};
    // A code counts only when a blank or the end follows its three digits: "250-", a tab and the
    // fourth digit of "1000" all give 0.
    for (const auto& c : cases)
        EXPECT_EQ(plat::FtpFinalReplyCode(c.line), c.code) << c.line;
}

TEST(FtpReplies, LinesOfTrafficLoseTheirEndsAndEmptyLines)
{
    // The empty line between the two replies gives no entry, and "last" counts without a line
    // break.
    const std::string text = "220-hello\r\n\r\n220 ready\r\nlast";
    EXPECT_EQ(plat::FtpSplitLines(text.data(), text.size()),
              (std::vector<std::string>{"220-hello", "220 ready", "last"}));
    EXPECT_TRUE(plat::FtpSplitLines("", 0).empty());
}

TEST(FtpReplies, PwdReply)
{
    const struct {
        int code;
        const char* reply;
        bool ok;
        const char* folder;
    } cases[] = {
        {257, "257 \"/PLU/PUT\" is current", true, "/PLU/PUT"},
        {257, "257 \"/a \"\"quoted\"\" b\"", true, "/a \"quoted\" b"},
        {257, "257 \"/unterminated", false, ""},
        {257, "257 no quotes", false, ""},
        {550, "550 \"/x\"", false, ""},
        {257, "257 \"\"", true, ""},
    };
    for (const auto& c : cases) {
        // Starting non-empty lets the 257 "" case show that success overwrites the folder even
        // with an empty name; after a failure its content is not checked.
        std::string folder = "unchanged";
        EXPECT_EQ(plat::FtpParsePwdReply(c.code, c.reply, folder), c.ok) << c.reply;
        if (c.ok) {
            EXPECT_EQ(folder, c.folder) << c.reply;
        }
    }
}

TEST(FtpReplies, Listings)
{
    // With true, the name is what follows the first blank after the facts, so "a b.txt" stays
    // whole; the cdir line and the one without a blank are dropped, leaving three of five.
    const auto facts =
        plat::FtpParseListing("type=cdir; .\r\ntype=dir;modify=1; sub folder\r\n"
                              "Type=FILE;size=3; a b.txt\r\nno-blank-line\r\nsize=1;mytype=dir; x\n",
                              true);
    // ASSERT stops the test here, since indexing a shorter result would be undefined.
    ASSERT_EQ(facts.size(), 3u);
    EXPECT_EQ(facts[0].name, "sub folder");
    EXPECT_TRUE(facts[0].folder);
    EXPECT_EQ(facts[1].name, "a b.txt");
    EXPECT_FALSE(facts[1].folder);
    EXPECT_EQ(facts[2].name, "x"); // "mytype=" is not the type fact
    EXPECT_FALSE(facts[2].folder);

    // With false, a whole line is the name; ".", ".." and empty lines are dropped, and no entry is
    // marked as a folder.
    const auto names = plat::FtpParseListing(".\n..\nPLU\r\n\r\nprice list.txt", false);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].name, "PLU");
    EXPECT_FALSE(names[0].folder);
    EXPECT_EQ(names[1].name, "price list.txt");
}

} // namespace
