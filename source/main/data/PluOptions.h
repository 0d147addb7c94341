#pragma once
// CPluOptions: how the data manager shows item fields, from the editor's caption file (kind 111):
// [PLU_MAIN] PLUUNDEF (the text standing for a code without a name, default "UNDEFINE"),
// MAINP55_EDIT, MAINP15_EDIT, MAINP25_EDIT ('Y' only when the trimmed value is exactly "Y");
// [PLU_PROPERTY] PLU_DEPT_ENABLE, PLU_PTYPE_ENABLE ('N' only when the trimmed value is exactly "N").
// Also the field-kind table of the item fields (GetPluFieldKind).
#include <string>

class CCaptionReader;

class CPluOptions {
public:
    // Field kinds. Only kLinked changes what the data manager does: such a field is shown as the
    // display text of its code.
    enum Kind : int {
        kNone = -1,  // field 0
        kLinked = 0, // a code of a linked table
        kPlain = 1,
        kWeight = 2,
        kPrice = 3,
        kPercent = 4,
        kNumber = 5,
    };

    void Load(const CCaptionReader& captions);
    int GetPluFieldKind(int field) const;

    char m_cMainP55Edit = 'N';
    char m_cMainP15Edit = 'N';
    char m_cMainP25Edit = 'N';
    char m_cDeptEnable = 'Y';
    char m_cPTypeEnable = 'Y';
    std::string m_strUndefined = "UNDEFINE";
};
