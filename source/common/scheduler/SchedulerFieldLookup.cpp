// Lookups across the five tables by id range or name prefix: field formats, user-data formats,
// records, file-format defines, system values and the text form of variant values.
#include "common/scheduler/SchedulerInfo.h"

#include <cstdio>

namespace {

bool StartsWith(const std::string& s, const char* prefix)
{
    // Searching backwards from position 0 can match only at the start, so the rest of the text is
    // not scanned.
    return s.rfind(prefix, 0) == 0;
}

bool IsLKind(const std::string& kind)
{
    // Guards the cast to _fielditem in GetFieldFormat. "CL" records share that type but are left
    // out, because ParseDefine reads no format for them.
    return kind.size() == 2 && kind[0] == 'L' && kind[1] >= '1' && kind[1] <= '5';
}

// The pattern must take exactly one long long; narrower values are widened by the parameter, which
// lets one "%lld" serve all integer types.
std::string Printf(const char* pattern, long long v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, pattern, v);
    return buf;
}

std::string RealText(double v)
{
    // "%f" writes six decimals and no exponent, so a large double becomes long: up to 309 digits
    // before the point, which the buffer holds.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%f", v);
    return buf;
}

// A currency value (1/10000 units) as a decimal text with four places ("12.5000", "-0.0100").
std::string CurrencyText(int64_t value)
{
    // The sign is kept apart because the whole part alone can lose it: -100 divided by 10000 is 0.
    const bool negative = value < 0;
    // Negating as unsigned also works for the smallest int64_t, whose positive value a signed type
    // cannot hold. -12345 becomes 12345, then 1 and 2345, giving "-1.2345".
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%llu.%04llu", negative ? "-" : "",
                  static_cast<unsigned long long>(magnitude / 10000),
                  static_cast<unsigned long long>(magnitude % 10000));
    return buf;
}

std::string DateText(double oleDate)
{
    // The same layout as CSchedulerData's date cells, so GetValueDate can split it.
    return plat::DateTime::FromOleDate(oleDate).Format("%Y-%m-%d %H:%M:%S");
}

} // namespace

bool CSchedulerInfo::LookupIn(const CSchedulerTable& table, int32_t& id, std::string& name)
{
    // The id decides the direction: 0 looks the id up by name, anything else looks the name up by
    // id and overwrites it. On failure both stay as they were.
    if (id == 0) {
        if (name.empty())
            return false;
        int32_t found = 0;
        if (!table.FindName(name, found))
            return false;
        id = found;
        return true;
    }
    const _recordhead* r = table.Find(id);
    if (!r)
        return false;
    name = r->name;
    return true;
}

bool CSchedulerInfo::ResolveIdName(int32_t& id, std::string& name) const
{
    // With both given there is nothing to resolve, and the call fails.
    if (id > 0 && !name.empty())
        return false;
    const CSchedulerTable* table = nullptr;
    // The prefix tests must come before the range tests: id 0 is also below 100000 and would
    // otherwise always go to the code table. A name with none of these four prefixes does end up
    // there.
    if (id == 0 && StartsWith(name, "DC"))
        table = &m_caption;
    else if (id == 0 && StartsWith(name, "PP"))
        table = &m_property;
    else if (id == 0 && StartsWith(name, "DT"))
        table = &m_define;
    else if (id == 0 && StartsWith(name, "CT"))
        table = &m_control;
    else if (id < 100000 || StartsWith(name, "WM") || (id >= 200000 && id <= 299999) ||
             StartsWith(name, "CD"))
        table = &m_code;
    else if (id >= 100000 && id <= 199999)
        table = &m_caption;
    else if (id >= 300000 && id <= 399999)
        table = &m_property;
    else if (id >= 400000 && id <= 499999)
        table = &m_define;
    else if (id >= 500000 && id <= 599999)
        table = &m_control;
    else
        return false;

    // The table is chosen by range alone; the id or name may still be absent from it, and then the
    // result is false.
    return LookupIn(*table, id, name);
}

bool CSchedulerInfo::IdFromName(int32_t& id, const std::string& name) const
{
    if (id > 0 && !name.empty())
        return false;
    // A failed lookup still returns true with id left at 0, so callers have to test the id or its
    // range afterwards. False means only that both id and name were given. The copy is needed
    // because ResolveIdName may write to its name.
    if (id == 0) {
        std::string n = name;
        ResolveIdName(id, n);
    }
    return true;
}

bool CSchedulerInfo::ResolveDefineName(int32_t& id, std::string& name) const
{
    // Goes straight to the define table without looking at prefix or range. With both given, the
    // name is replaced by the stored one.
    return LookupIn(m_define, id, name);
}

_recordhead* CSchedulerInfo::RecordFor(int32_t id) const
{
    if (id < 100000 || (id >= 200000 && id <= 299999))
        return m_code.Find(id);
    // Ids below 100000 have already returned, so this covers 100000 to 199999 only. The ranges
    // must stay in step with those in ResolveIdName.
    if (id <= 199999)
        return m_caption.Find(id);
    if (id >= 300000 && id <= 399999)
        return m_property.Find(id);
    if (id >= 400000 && id <= 499999)
        return m_define.Find(id);
    if (id >= 500000 && id <= 599999)
        return m_control.Find(id);
    return nullptr;
}

bool CSchedulerInfo::GetFieldFormat(int32_t id, const std::string& name, _fieldformat& out) const
{
    if (!IdFromName(id, name))
        return false;
    if (id >= 200000 && id <= 299999) {
        const _recordhead* r = m_code.Find(id);
        // The kind check is what makes the cast valid: ParseCode builds a _fielditem for "VC" but
        // a _captionstring for its other kinds. out is written only on success.
        if (r && r->kind == "VC") {
            out = static_cast<const _fielditem*>(r)->format;
            return true;
        }
    } else if (id >= 400000 && id <= 499999) {
        const _recordhead* r = m_define.Find(id);
        // The define table holds several record types, and only "L1" to "L5" carry a format that
        // was read from the file.
        if (r && IsLKind(r->kind)) {
            out = static_cast<const _fielditem*>(r)->format;
            return true;
        }
    }
    return false;
}

bool CSchedulerInfo::GetUserDataFormat(int32_t id, const std::string& name, _userdataformat& out) const
{
    if (!IdFromName(id, name))
        return false;
    // Also catches the id 0 that IdFromName leaves for an unknown name.
    if (id < 400000 || id > 499999)
        return false;
    const _recordhead* r = m_define.Find(id);
    // Only "UD" records are built as _define_ud, so any other kind must be turned away before the
    // cast.
    if (!r || r->kind != "UD")
        return false;
    out = static_cast<const _define_ud*>(r)->format;
    return true;
}

bool CSchedulerInfo::GetRecord(int32_t id, const std::string& name, _recordhead*& out) const
{
    // IdFromName accepts an unknown name, so the 0 has to be caught here; RecordFor would search
    // the code table for it.
    if (!IdFromName(id, name) || id == 0)
        return false;
    return HandOut(RecordFor(id), out);
}

_recordhead* CSchedulerInfo::DefineBetween(int32_t id, const std::string& name, int32_t after,
                                           int32_t before) const
{
    std::string n = name;
    // Also called when the id is known: it then confirms that the record exists. Id and name
    // together are refused here.
    if (!ResolveIdName(id, n))
        return nullptr;
    // Both bounds are excluded.
    if (id <= after || id >= before)
        return nullptr;
    return m_define.Find(id);
}

bool CSchedulerInfo::GetDefine414(int32_t id, const std::string& name, _recordhead*& out) const
{
    // The range is 414001 to 415999, so the ids GetDefine415 takes are accepted here as well.
    return HandOut(DefineBetween(id, name, 414000, 416000), out);
}

bool CSchedulerInfo::GetDefine415(int32_t id, const std::string& name, _recordhead*& out) const
{
    // Unlike GetDefine414, an id given with a name is accepted; the name is then ignored and only
    // the range and the final lookup decide.
    if (id == 0 || name.empty()) {
        std::string n = name;
        if (!ResolveIdName(id, n))
            return false;
    }
    if (id <= 415000 || id >= 416000)
        return false;
    return HandOut(m_define.Find(id), out);
}

int32_t CSchedulerInfo::GetDefineRecord(int32_t id, const std::string& name) const
{
    if (!IdFromName(id, name) || id == 0)
        return 0;
    const _recordhead* r = RecordFor(id);
    // Searches all five tables, not just the defines. 0 can mean an unknown record or a stored 0;
    // the caller cannot tell them apart.
    return r ? r->fourth : 0;
}

bool CSchedulerInfo::GetDefineById(int32_t id, _recordhead*& out) const
{
    if (id < 1)
        return false;
    // No range check beyond a positive id: an id of another table is simply looked for among the
    // defines.
    return HandOut(m_define.Find(id), out);
}

Variant CSchedulerInfo::GetSystemValue(int32_t id, const std::string&, int index) const
{
    // Read once, so one call sees one moment; year and month asked for in two calls can still fall
    // on either side of midnight.
    const plat::DateTime now = plat::Clock::Now();
    // An index outside the list is no error: the scale values then come back as empty variants,
    // while the clock and program values do not depend on it.
    const _scaleitem* scale = index >= 0 && index < static_cast<int>(m_scaleList.size())
                                  ? m_scaleList[static_cast<std::size_t>(index)].get()
                                  : nullptr;
    auto num = [&](int k) {
        // k counts from 1, so num(6) reads number[5]; txt counts the same way.
        return scale ? Variant::I4(scale->number[static_cast<std::size_t>(k - 1)]) : Variant();
    };
    auto txt = [&](int k) {
        return scale ? Variant::Text(scale->text[static_cast<std::size_t>(k - 1)]) : Variant();
    };
    switch (id) {
    case 204001:
        return Variant::I4(now.Year());
    case 204002:
        return Variant::I4(now.Month());
    case 204003:
        return Variant::I4(now.Day());
    case 204004:
        return Variant::I4(now.Hour());
    case 204005:
        return Variant::I4(now.Minute());
    case 204006:
        return Variant::I4(now.Second());
    case 204007:
        return Variant::Text(m_program.shopName);
    case 204008:
        return Variant::Text(m_program.currentItem);
    case 204010:
        return Variant::I4(SchedAtoi(m_program.systemText1));
    case 204011:
        return Variant::I4(SchedAtoi(m_program.systemText2));
    case 204013:
        return num(6);
    case 204014:
        return num(7);
    case 204015:
        return txt(1);
    case 204017:
        return num(3);
    case 204019:
        return txt(2);
    case 204020:
        return num(2);
    case 204021:
        return txt(3);
    case 204022:
        return Variant::I4(m_program.systemNumber1);
    case 204023:
        return Variant::I4(m_program.systemNumber2);
    case 204024:
        return num(4);
    case 204025:
        return num(8);
    case 204026:
        return num(9);
    case 204027:
        return num(5);
    default:
        // Ids without a case, such as 204009 and 204012, give an empty variant.
        return Variant();
    }
}

std::string CSchedulerInfo::FormatValue(Variant v)
{
    // Works on a copy, so the caller's value stays. The types differ from VariantToString: VT_BOOL
    // has a text only here, while VT_I1, VT_UI2, VT_UI4, VT_INT and VT_UINT give an empty text.
    switch (v.vt()) {
    case VT_I2:
        return Printf("%lld", v.iVal());
    case VT_I4:
        return Printf("%lld", v.lVal());
    case VT_I8: // BIGINT columns
        return Printf("%lld", v.llVal());
    case VT_R4:
        return RealText(v.fltVal());
    case VT_R8:
        return RealText(v.dblVal());
    case VT_DATE:
        return DateText(v.date());
    case VT_BSTR:
        return v.bstrVal();
    case VT_BOOL:
        return Printf("%lld", v.boolVal());
    case VT_DECIMAL:
        return v.decVal().ToText(); // scale and sign applied
    case VT_CY:
        return CurrencyText(v.cyVal());
    case VT_UI1:
        return Printf("%lld", v.bVal());
    default:
        return {};
    }
}

std::string CSchedulerInfo::VariantToString(Variant& v)
{
    std::string text;
    switch (v.vt()) {
    case VT_I1:
        // The cast keeps the low byte and reads it as signed: 255 becomes "-1".
        text = Printf("%lld", static_cast<std::int8_t>(v.llVal()));
        break;
    case VT_UI1:
        text = Printf("%lld", v.bVal());
        break;
    case VT_I2:
        text = Printf("%lld", v.iVal());
        break;
    case VT_UI2:
        // Here the low 16 bits are read as unsigned, so -1 becomes "65535".
        text = Printf("%lld", static_cast<std::uint16_t>(v.llVal()));
        break;
    case VT_I4:
    case VT_INT:
        text = Printf("%lld", v.lVal());
        break;
    case VT_UI4:
    case VT_UINT:
        text = Printf("%lld", v.ulVal()); // unsigned: above 2^31 is not negative
        break;
    case VT_I8: // BIGINT columns
        text = Printf("%lld", v.llVal());
        break;
    case VT_R4:
        text = RealText(v.fltVal());
        break;
    case VT_R8:
        text = RealText(v.dblVal());
        break;
    case VT_DATE:
        text = DateText(v.date());
        break;
    case VT_BSTR:
        text = v.bstrVal();
        break;
    case VT_DECIMAL:
        text = v.decVal().ToText();
        break;
    case VT_CY:
        text = CurrencyText(v.cyVal());
        break;
    default:
        break;
    }
    // The caller's variant is emptied, even for a type that gave no text, so a second call on it
    // returns an empty string. Use FormatValue where the value is still needed.
    v = Variant();
    return text;
}
