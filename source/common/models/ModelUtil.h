#pragma once
// The scale model table, the country table and the model-code utility shared by the main program.
#include <array>
#include <string>

// Nine model names in fixed order: the keys of [USE_SCALE] in VrkPC.ini, the order in which the
// first-start dialog writes them and in which the menu rules walk them.
inline constexpr std::array<const char*, 9> g_strModelNames = {
    "MV1200", "MV1200QT", "MV1400", "MV2600", "TB41", "PX300", "TALLIER", "MV0800", "MV1300"};

// 256 country names indexed by country number, each padded with blanks to 23 characters.
extern const std::array<const char*, 256> g_strCountryNames;

class CModelUtil {
public:
    static int GetSubTypeByName(const std::string& name); // 2 for "MV1200QT", else 1
    static int GetSubTypeByCode(int code);                // 2 for 1210, else 1
    static int GetCodeBySubType(int subType);             // 1 -> 1200, 2 -> 1210, else unchanged
    static std::string GetNameByCode(int code);           // "" for codes it does not know
    // "10.3.25" -> 103 and 25: the text before the last dot without its dots, and the text after it.
    static void SplitDottedPair(std::string text, int& first, int& second);
};
