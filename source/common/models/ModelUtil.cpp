/*
 * Holds the country names by number and converts between the three ways a scale model is
 * identified: name, numeric code and subtype. The conversions are stateless and go through the
 * code: a subtype becomes a code with GetCodeBySubType, and GetNameByCode turns that code into a
 * name. The two subtype lookups go the other way and fold whatever they do not recognise into
 * subtype 1. SplitDottedPair stands apart and reduces a dotted text to two integers.
 */
#include "common/models/ModelUtil.h"

#include "platform/Ini.h"

// The position in the list is the country number, so an entry can be changed in place but not
// inserted, removed or sorted without renumbering those after it. Unassigned numbers keep a
// "[blank]" entry for this reason: 1 to 9 are blank and Afghanistan is 10. With fewer than 256
// texts the array would still compile, its tail filled with null pointers. The padding is part of
// each text, so a comparison with an unpadded name has to trim it first. The header's extern
// declaration gives this const array external linkage; without it the table would be local to this
// unit.
const std::array<const char*, 256> g_strCountryNames = {
    "Not assigned           ", "[blank]                ", "[blank]                ",
    "[blank]                ", "[blank]                ", "[blank]                ",
    "[blank]                ", "[blank]                ", "[blank]                ",
    "[blank]                ", "Afghanistan            ", "Algeria                ",
    "Andorra                ", "Angola                 ", "Antarctica             ",
    "Antiqua&Barbuda        ", "Argentina              ", "Armenia                ",
    "Australia              ", "Austria                ", "Azerbaijan             ",
    "[blank]                ", "[blank]                ", "Bahamas                ",
    "bahrain                ", "Bangladesh             ", "Barbados               ",
    "Belarus                ", "Belgium                ", "Belize                 ",
    "Benin                  ", "Bhutan                 ", "Bolivia                ",
    "Bosnia&Herzegovina     ", "Botswana               ", "Brazil                 ",
    "Brunei                 ", "Bulgaria               ", "Burkina Faso           ",
    "Burma/Myanmar          ", "[blank]                ", "[blank]                ",
    "Cambodia               ", "Cameroon               ", "Canada                 ",
    "Cape Verde             ", "Central African Rep.   ", "Chad                   ",
    "Chile                  ", "China                  ", "Colombia               ",
    "Comoros                ", "Congo                  ", "Congo,Democratic Rep.of",
    "Costa Rica             ", "Cote d'lvoire          ", "Croatia                ",
    "Cuba                   ", "Cyprus                 ", "[blank]                ",
    "[blank]                ", "Denmark                ", "Djibouti               ",
    "Dominica               ", "Dominican Republic     ", "[blank]                ",
    "[blank]                ", "Ecuador                ", "Egypt                  ",
    "El Salvador            ", "Equatorial Guinea      ", "Eritrea                ",
    "Estonia                ", "Ethiopia               ", "Ecuador                ",
    "[blank]                ", "[blank]                ", "Fiji                   ",
    "Finland                ", "France                 ", "[blank]                ",
    "[blank]                ", "Garbon                 ", "Gambia                 ",
    "Georgia                ", "Germany                ", "Ghana                  ",
    "Greece                 ", "Grenada                ", "Guatemala              ",
    "Guinea                 ", "Guinea-Bissau          ", "Gyana                  ",
    "[blank]                ", "[blank]                ", "haiti                  ",
    "Honduras               ", "Hungary                ", "[blank]                ",
    "[blank]                ", "Iceland                ", "India                  ",
    "Indonesia              ", "Iran                   ", "Iraq                   ",
    "Ireland                ", "Israel                 ", "Italy                  ",
    "[blank]                ", "[blank]                ", "Jamaica                ",
    "Japan                  ", "Jordan                 ", "[blank]                ",
    "[blank]                ", "Kazakstan              ", "Kenya                  ",
    "Kiribati               ", "Korea, North           ", "Korea, South           ",
    "Kuwait                 ", "[blank]                ", "[blank]                ",
    "[blank]                ", "[blank]                ", "Laos                   ",
    "Latvia                 ", "Lebanon                ", "Lesotho                ",
    "Liberia                ", "Libya                  ", "Liechtenstein          ",
    "Lithuania              ", "Luxembourg             ", "[blank]                ",
    "[blank]                ", "Marcedonia             ", "Madagascar             ",
    "Malawi                 ", "Malaysia               ", "Maldives               ",
    "Mali                   ", "Malta                  ", "[blank]                ",
    "[blank]                ", "Marshall Islands       ", "Mauritania             ",
    "Mauritius              ", "Mexico                 ", "Micronesia             ",
    "Moldova                ", "Mongco                 ", "Mongolia               ",
    "Morocco                ", "Mozambique             ", "[blank]                ",
    "[blank]                ", "Namibia                ", "Nauru                  ",
    "Nepal                  ", "Netherlands            ", "New Zealand            ",
    "Nicaragua              ", "Niger                  ", "Nigeria                ",
    "Norway                 ", "[blank]                ", "[blank]                ",
    "Oman                   ", "[blank]                ", "[blank]                ",
    "Pakistan               ", "[blank]                ", "panama                 ",
    "Papua New              ", "Paraguay               ", "Peru                   ",
    "Philippines            ", "Poland                 ", "Portugal               ",
    "[blank]                ", "[blank]                ", "Qatar                  ",
    "[blank]                ", "[blank]                ", "Romania                ",
    "Russian Federation     ", "Rwanda                 ", "[blank]                ",
    "[blank]                ", "Saint Kitts            ", "Saint Lucia            ",
    "Saint Vincent          ", "San Marino             ", "Sao Tome               ",
    "Saudi Arabia           ", "Senegal                ", "Seychelles             ",
    "Sierra Leone           ", "Singapore              ", "Slovakia               ",
    "Slovenia               ", "Solomon Islands        ", "Somalia                ",
    "South Africa           ", "Spain                  ", "Sri Lanka              ",
    "Sudan                  ", "Suriname               ", "Swaziland              ",
    "Sweden                 ", "Switzerland            ", "Syria                  ",
    "[blank]                ", "[blank]                ", "Taiwan                 ",
    "Tajikistan             ", "Tanzania               ", "Thailand               ",
    "Togo                   ", "Tongo                  ", "Trinidad and Tobago    ",
    "Tunisia                ", "Turkey                 ", "Turkmenistan           ",
    "Tuvalu                 ", "[blank]                ", "[blank]                ",
    "Uganda                 ", "Ukraine                ", "United Arab Emirates   ",
    "United Kingdom         ", "United States          ", "[blank]                ",
    "[blank]                ", "Uruguay                ", "Uzbekistan             ",
    "[blank]                ", "[blank]                ", "Vanuatu                ",
    "Vatican City           ", "Venezuela              ", "Vietnam                ",
    "[blank]                ", "[blank]                ", "Western Samoa          ",
    "[blank]                ", "[blank]                ", "Yemen                  ",
    "Yugoslavia             ", "[blank]                ", "[blank]                ",
    "Zambia                 ", "Zimbabew               ", "[blank]                ",
    "[blank]                ",
};

// The comparison is exact and case-sensitive, so a name with trailing blanks or in lower case
// gives 1, as does an empty one. A result of 1 therefore does not prove that the name was
// recognised.
int CModelUtil::GetSubTypeByName(const std::string& name)
{
    return name == "MV1200QT" ? 2 : 1;
}

// Expects a full model code, not a subtype: passing 2 gives 1. It undoes GetCodeBySubType for 1200
// and 1210 only, since other codes also become 1: code 300 gives subtype 1, which converts back to
// 1200.
int CModelUtil::GetSubTypeByCode(int code)
{
    return code == 1210 ? 2 : 1;
}

// Only 1 and 2 are translated. A value that is already a code passes through, so converting twice
// does no harm: 2 becomes 1210, and 1210 stays 1210.
int CModelUtil::GetCodeBySubType(int subType)
{
    switch (subType) {
    case 1:
        return 1200;
    case 2:
        return 1210;
    // Zero and negative numbers come back as they are too, so the result is not necessarily a code
    // that GetNameByCode knows.
    default:
        return subType;
    }
}

// Matches full codes, so a subtype has to go through GetCodeBySubType first: 2 gives an empty name
// here, while 1210 gives the name that GetSubTypeByName maps back to 2. The names do not coincide
// with g_strModelNames: those for codes 39 and 210 are not in that table, and four of its nine
// names have no code here.
std::string CModelUtil::GetNameByCode(int code)
{
    switch (code) {
    case 1200:
        return "MV1200";
    case 1210:
        return "MV1200QT";
    case 300:
        return "PX300";
    case 39:
        return "TB39";
    case 41:
        return "TB41";
    case 90:
        return "TALLIER";
    case 210:
        return "TB8N";
    // An unknown code gives an empty string, so the caller has to test for that before using the
    // name as a key or label.
    default:
        return {};
    }
}

// Both outputs are written on every path, so the caller need not preset them. The joining of the
// leading groups cannot be undone: "10.3.25" and "1.03.25" both give 103 and 25.
void CModelUtil::SplitDottedPair(std::string text, int& first, int& second)
{
    // Searching from the right makes the last group the second number however many groups come
    // before it.
    const auto dot = text.rfind('.');
    if (dot == std::string::npos) {
        // Without a dot the whole text counts as the last group: "25" gives 0 and 25.
        first = 0;
        second = plat::AtoI(text);
        return;
    }
    std::string head = text.substr(0, dot);
    std::string digits;
    // Only dots are removed. Other characters, including blanks and signs, stay in the text and
    // are left to plat::AtoI to interpret.
    for (char c : head)
        if (c != '.')
            digits += c;
    // The groups are joined as text, not added or weighted: "10.3" becomes "103". For a text that
    // begins with its only dot, such as ".5", plat::AtoI receives an empty string here.
    first = plat::AtoI(digits);
    // With the dot as the last character, dot + 1 equals the length of the text, which substr
    // accepts and answers with an empty string instead of throwing.
    second = plat::AtoI(text.substr(dot + 1));
}
