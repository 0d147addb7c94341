#pragma once
// Value-to-text functions and the conversion tables of column values into the recordset's targets
// (shared by CADORecordset::GetFieldValue and CADOParameter::GetValue).
#include <cstdint>
#include <string>

#include "common/ado/Variant.h"

namespace plat {
class DateTime;
}

std::string IntToStr(std::int32_t nVal);
std::string LongToStr(std::int32_t lVal);
std::string ULongToStr(std::uint32_t ulVal);
// The general number text with `nDigits` significant digits: 3 -> "3.", 0.05 -> "5.0000000000000003e-002"
// (20 digits), whole numbers keep their point, exponents have a sign and three digits.
std::string DblToStr(double dblVal, int nDigits = 20);
std::string DblToStr(float fltVal); // widened, 10 digits

// The conversions. Each returns false (target unchanged) where the value cannot go into the target.
namespace AdoConvert {
// Text: integers in decimal, R4 with 10 digits, R8 and DECIMAL with 20, dates in `dateFormat`
// ("" = "%Y-%m-%d %H:%M:%S"), booleans "T"/"F", null/empty "". Currency and others: false.
bool ToText(const Variant& v, std::string& out, const std::string& dateFormat = "");
// int: the full 32 bits of I4/UI4 values (never cut to 16 bits); BOOL gives -1/0; null 0;
// reals, decimal and currency rounded half to even when in range; numeric text parsed.
bool ToInt(const Variant& v, int& out);
// long / unsigned long (32-bit values; the 64-bit C++ types carry them): null 0; I4, UI4, INT
// as 32 bits; other numbers when in range.
bool ToLong(const Variant& v, long& out);
bool ToULong(const Variant& v, unsigned long& out);
bool ToDouble(const Variant& v, double& out);
bool ToBool(const Variant& v, bool& out);
// Date: VT_DATE gives the value; null/empty give an invalid DateTime (the null status).
bool ToDate(const Variant& v, plat::DateTime& out);
bool ToCurrency(const Variant& v, COleCurrency& out);
} // namespace AdoConvert
