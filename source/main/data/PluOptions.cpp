/*
 * Turns caption switches into 'Y'/'N' flags and sorts item field numbers into display kinds. Load
 * fills the flags and GetPluFieldKind reads two of them, so the kinds of fields 15, 25 and 55 can
 * change with a load, while the other kinds are fixed here.
 */
#include "main/data/PluOptions.h"

#include "main/data/CaptionReader.h"
#include "platform/Text.h"

namespace {

// 'Y' only for exactly "Y" (after trimming), else 'N'; or the other way round.
char YesOnly(const std::string& value)
{
    // Case matters: " Y " gives 'Y', but "y" or an empty value gives 'N'.
    return plat::TrimBlanks(value) == "Y" ? 'Y' : 'N';
}
char NoOnly(const std::string& value)
{
    // The doubtful cases fall the other way here: "n" or an empty value gives 'Y'.
    return plat::TrimBlanks(value) == "N" ? 'N' : 'Y';
}

bool In(int field, std::initializer_list<int> list)
{
    for (int f : list)
        if (f == field)
            return true;
    return false;
}

} // namespace

void CPluOptions::Load(const CCaptionReader& c)
{
    const int k = CCaptionReader::kOrlenta;
    m_strUndefined = c.GetCaptionString(k, "PLU_MAIN", "PLUUNDEF", "UNDEFINE");
    m_cMainP55Edit = YesOnly(c.GetCaptionString(k, "PLU_MAIN", "MAINP55_EDIT", "N"));
    m_cMainP15Edit = YesOnly(c.GetCaptionString(k, "PLU_MAIN", "MAINP15_EDIT", "N"));
    m_cMainP25Edit = YesOnly(c.GetCaptionString(k, "PLU_MAIN", "MAINP25_EDIT", "N"));
    m_cDeptEnable = NoOnly(c.GetCaptionString(k, "PLU_PROPERTY", "PLU_DEPT_ENABLE", "Y"));
    m_cPTypeEnable = NoOnly(c.GetCaptionString(k, "PLU_PROPERTY", "PLU_PTYPE_ENABLE", "Y"));
}

int CPluOptions::GetPluFieldKind(int f) const
{
    if (f == 0)
        return kNone;
    if (f == 15 || f == 55)
        return m_cMainP55Edit == 'Y' ? kNumber : kLinked;
    // Before any load the flag is 'N', so the field counts as linked.
    if (f == 25)
        return m_cMainP25Edit == 'Y' ? kNumber : kLinked;
    if (In(f, {1, 4, 5, 7, 8, 9, 12, 35, 51, 61, 62, 64, 70, 71, 85, 86, 90}) || (f >= 39 && f <= 46) ||
        (f >= 76 && f <= 79))
        return kLinked;
    if (In(f, {2, 11, 14, 22, 50, 60, 65, 66, 68, 69, 80, 81}) || (f >= 16 && f <= 20))
        return kNumber;
    if (In(f, {6, 21, 26, 91}))
        return kPrice;
    if (f == 13 || f == 100)
        return kWeight;
    if (f == 23 || f == 24)
        return kPercent;
    // Numbers on no list, such as 3 or a negative one, end up here.
    return kPlain;
}
