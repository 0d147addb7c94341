#pragma once
// The texts an FTP server sends back, as the FTP client reads them: reply lines, the PWD reply and
// folder listings (MLSD facts or NLST names). Pure functions on the text received, so that they are
// tested, and fuzzed, without a server.
#include <cstddef>
#include <string>
#include <vector>

namespace plat {

// One entry of a folder listing.
struct FtpListEntry {
    std::string name;
    bool folder = false;
};

// The numeric code of a final reply line ("250 ok"), or 0 for anything else ("250-more", "abc").
int FtpFinalReplyCode(const std::string& line);
// The line without its trailing CR and LF characters.
std::string FtpStripLineEnd(std::string line);
// The non-empty lines of a piece of the control connection's traffic, without their line ends.
std::vector<std::string> FtpSplitLines(const char* data, std::size_t size);
// The folder of a PWD reply: 257 "<folder>" with any quote inside doubled. False when the reply is
// not of that form.
bool FtpParsePwdReply(int code, const std::string& reply, std::string& folder);
// The entries of a listing: with `facts`, MLSD lines ("type=file;size=12; NAME": the facts end at
// the first blank; a line without a blank is left out); else NLST lines (names alone, all files).
// Empty names, "." and ".." are left out.
std::vector<FtpListEntry> FtpParseListing(const std::string& text, bool facts);

} // namespace plat
