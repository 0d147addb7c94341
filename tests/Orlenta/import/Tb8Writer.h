/*
 * Builds a whole database file in memory as one growing byte string. Small append methods write
 * integers low byte first and strings behind their length, and the static file builder calls them
 * in the exact order of the layout. No table is preceded by an entry count or a marker, so the
 * fixed loop counts are part of the format: one value too many or too few shifts everything behind
 * it.
 */
#pragma once
// Writes .zev files of the older TB8 database for the tests, from the layout the reader expects
// (written here independently of the reader).
#include <cstdint>
#include <string>

namespace tb8test {

class Writer {
public:
    std::string bytes;
    // Going through unsigned keeps the shifts well defined for negative values; 215 becomes D7 00
    // 00 00.
    void I(std::int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
    }
    void W(std::uint16_t v)
    {
        bytes += static_cast<char>(v & 0xFF);
        bytes += static_cast<char>(v >> 8);
    }
    void B(std::uint8_t v) { bytes += static_cast<char>(v); }
    void S(const std::string& s)
    {
        // Lengths up to 254 take one byte. From 255 on, 0xFF announces a 16-bit length, so 300
        // characters start with FF 2C 01.
        if (s.size() < 0xFF) {
            B(static_cast<std::uint8_t>(s.size()));
        } else {
            B(0xFF);
            W(static_cast<std::uint16_t>(s.size()));
        }
        bytes += s;
    }
    void Is(int n, std::int32_t v = 0)
    {
        for (int i = 0; i < n; ++i)
            I(v);
    }
    void Item(bool sub, const std::string& name)
    {
        // The third byte tells whether the tail at the end of the item follows; both depend on
        // `sub` and must stay in agreement.
        B(1), B(2), B(sub ? 1 : 0), W(3), I(101);
        S(name), S(""), S("");
        B(1), I(0), B(0), W(0), W(0);
        Is(4), W(0), W(0), Is(3), W(0), I(0);
        S(""), Is(7), S(""), I(0);
        if (sub) {
            S("sub a"), S("sub b"), Is(15, 7);
        }
    }
    // A whole file: the header with `version`, the items, and every table with its entries.
    static std::string File(std::int32_t version, int items, bool withSub, const std::string& nameA0 = "Meat")
    {
        Writer w;
        // The version is the third integer, so it occupies bytes 8 to 11.
        w.I(1), w.I(2), w.I(version);
        w.I(items);
        // Only item 0 can carry the tail, so with `withSub` and several items both forms occur in
        // one file.
        for (int i = 0; i < items; ++i)
            w.Item(withSub && i == 0, "Item " + std::to_string(i));
        for (int k = 0; k < 32; ++k)
            w.I(0), w.S(k == 0 ? nameA0 : "");
        w.Is(6);
        for (int k = 0; k < 99; ++k)
            w.I(k == 5), w.I(0), w.I(0), w.S("a"), w.I(0), w.S(""), w.S("");
        for (int k = 0; k < 32; ++k)
            w.I(0), w.S(k == 2 ? " Group " : "");
        for (int k = 0; k < 99; ++k)
            w.Is(10);
        for (int k = 0; k < 99; ++k)
            w.I(0), w.S(""), w.I(0), w.I(0), w.I(0), w.S(""), w.I(0);
        for (int k = 0; k < 3; ++k)
            w.I(0), w.S("");
        for (int k = 0; k < 32; ++k)
            w.I(0), w.S("");
        for (int k = 0; k < 1000; ++k)
            w.I(0), w.S(""), w.S("");
        for (int k = 0; k < 1000; ++k)
            w.I(0), w.S(""), w.S(""), w.S(""), w.Is(16);
        for (int k = 0; k < 32; ++k)
            w.I(0), w.I(0), w.S(""), w.S("");
        for (int k = 0; k < 400; ++k)
            w.I(k == 1), w.S(k == 1 ? "  text  " : "");
        for (int k = 0; k < 32; ++k)
            w.Is(3), w.S(""), w.Is(112);
        w.Is(99 * 2);
        w.Is(33 * 10);
        // settings: 7 I, 8 B, I, S, I, I, I, S, B, I, I, I, S, I, I, 6 I
        w.Is(7);
        for (int b = 0; b < 8; ++b)
            w.B(0);
        w.I(0), w.S(""), w.I(0), w.I(0), w.I(0), w.S(""), w.B(0), w.I(0), w.I(0), w.I(0), w.S(""), w.I(0),
            w.I(0);
        w.Is(6);
        for (int k = 0; k < 2000; ++k) {
            w.I(0);
            for (int s = 0; s < 6; ++s)
                w.S("");
        }
        // The single 1 sits in the very last entry, where a reader finds it only if it stayed in
        // step through all the tables before.
        for (int k = 0; k < 2000; ++k)
            w.I(k == 1999), w.S(""), w.Is(6);
        return w.bytes;
    }
};

} // namespace tb8test
