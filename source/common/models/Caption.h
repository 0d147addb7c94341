#pragma once
// Caption files: INI-shaped files per country whose values carry the escapes \\ \n \r \t.
#include <string>

// Resolves the escapes: backslash-backslash, -n, -r and -t; a backslash before any other character is
// dropped together with that character; a lone backslash at the end is dropped.
std::string UnescapeCaption(const std::string& text);
// Reads [section] key (at most 511 bytes) from a caption file, with the default, and resolves the escapes.
std::string ReadCaption(const std::string& capFile, const std::string& section, const std::string& key,
                        const std::string& def);
// "<program folder>/config/<country>/main_<country>.cap"
std::string MainCaptionFilePath(const std::string& country);
