#pragma once
// The value conversion of the typed cell editor (CJEdit::FormatValue), without its window: between
// the stored form of a number, date or time and the form shown to the user. The field-value
// conversions of the sheet call it, and so does the cell editor.
//
// Input types: 1 text, 2 to 4 number with decimals, 5 whole number, 6 date, 7 time, 8 picture
// file name. Direction 0: stored to shown; direction 1: shown to stored. The result is empty
// whenever the value does not fit.
#include <string>

namespace orlenta {

enum EditInputType {
    kEditText = 1,
    kEditWeight = 2,
    kEditPrice = 3,
    kEditDecimal = 4,
    kEditNumber = 5,
    kEditDate = 6,
    kEditTime = 7,
    kEditPicture = 8,
};

// `mask`: the order of the date parts, any text holding "YY", "MM" and "DD" ("YY-MM-DD").
// `maxLength`: the longest text of types 1 and 8, in characters. `minimum`/`maximum`: the range of
// types 2 to 5, tested on the stored digits (1234, not 12.34). `decimals`: digits after the '.'.
std::string FormatEditValue(const std::string& text, const std::string& mask, int type, int maxLength,
                            float minimum, float maximum, int decimals, int direction);

// atof/atoi as the editor reads values: leading blanks, sign and digits (and for AtoF a fraction);
// 0 when the text holds no number. AtoL saturates at the range of long.
double EditAtoF(const std::string& text);
long EditAtoL(const std::string& text);

} // namespace orlenta
