#pragma once
// CJConvert: conversion between the bytes of a font character set's code page and the editor's
// text (UTF-8), through the platform's code-page table. Used for the texts of workbook cells.
//
// Character set -> code page: 1 and 134 the code page of the character set (the same one in both
// directions), 161 Greek 1253, 163 Vietnamese 1258, 178 Arabic 1256, 186 Baltic 1257, 204 Russian
// 1251; any other character set has no conversion.
#include <cstddef>
#include <string>

class CJConvert {
public:
    virtual ~CJConvert() = default;

    // The code page of a character set; 0 when it has none.
    static int CodePageOf(int charset);
    // Code-page bytes -> UTF-8, cut to at most `targetBytes` bytes without splitting a character.
    // Returns the number of characters written; 0 (and `target` emptied) for a character set
    // without a code page, an empty source or no room.
    static int MultiByteToUnicode(int charset, const char* source, int sourceBytes, std::string& target,
                                  std::size_t targetBytes);
    // UTF-8 -> code-page bytes, cut to at most `targetBytes` bytes without splitting a character;
    // characters the code page lacks become '?'. Returns the number of bytes written; 0 as above.
    static int UnicodeToMultiByte(int charset, const std::string& source, std::string& target,
                                  std::size_t targetBytes);
};
