#pragma once
// Text functions of the item fields that the transfers and imports use beside the sheet's own
// conversions (COrlentasheet::FormatFieldValue and the lookups, items/FieldValues.cpp).
#include <string>
#include <string_view>
#include <vector>

// Every CR LF, and then every remaining LF, becomes "&CR&".
std::string EncodeLineBreaks(const std::string& text);
// Every "&CR&" becomes CR LF.
std::string DecodeLineBreaks(const std::string& text);
// The Turkish letters of the DOS code page to the Windows code page; 0 and 255 become a blank.
unsigned char OemTurkishToAnsi(unsigned char byte);
// Splits at any of the separator characters and reads each part as an integer (atoi); the count.
int SplitIntegers(const std::string& text, const std::string& separators, std::vector<int>& out);
// The leading integer of a text as the item table stores it ("12.5" -> 12, "abc" -> 0, "100. <undefined>"
// -> 100), held to the range of the column: the conversion of Save, which the export shares.
int StoredInteger(std::string_view text);
