/*
 * Fills the code table from tokenized definition records. ParseRecord sends "CM" records to
 * ParseHeader and "CD" records to ParseCode, which stores one record per id and then appends the
 * id to the list of its kind. Other records give 0 and change nothing.
 */
#include "common/scheduler/SchedulerTable.h"

#include <cstring>

CSchedulerCode::~CSchedulerCode()
{
    Clear();
}

int CSchedulerCode::ParseRecord(const Tokens& tokens, int)
{
    if (tokens.empty())
        return 0;
    if (tokens[0] == "CM")
        return ParseHeader(tokens);
    if (tokens[0] == "CD")
        return ParseCode(tokens);
    return 0;
}

int CSchedulerCode::ParseCode(const Tokens& tokens, int)
{
    if (tokens.empty())
        return 0;
    // The position in this array is the list number given to Append ("AC" is 1), so its order must
    // match the table's list numbering.
    static const char* const kPlain[] = {"CC", "AC", "WM", "PK", "MC", "SC", "ST", "FK"};
    CTokenReader t(tokens);
    const int32_t id = t.Num(2);
    const std::string kind = t.Text(1);

    int list = -1;
    for (int i = 0; i < 8; ++i)
        if (kind == kPlain[i])
            list = i;
    if (list >= 0 || kind == "FT") {
        // The first record of an id wins; a repeat leaves the stored fields alone and only reaches
        // Append.
        if (!Contains(id)) {
            auto rec = std::make_unique<_captionstring>();
            t.FillHead(*rec);
            rec->fourth = t.Num(4);
            rec->name = t.Text(5);
            Insert(std::move(rec));
        }
        // "FT" records are stored but join no list, hence the 0.
        return list >= 0 ? Append(static_cast<std::size_t>(list), id) : 0;
    }
    if (kind == "VC") {
        if (!Contains(id)) {
            // GetFieldFormat casts records of kind "VC" to _fielditem, so this type must stay tied
            // to that kind.
            auto rec = std::make_unique<_fielditem>();
            t.FillHead(*rec);
            rec->fourth = t.Num(4);
            rec->name = t.Text(5);
            _fieldformat& f = rec->format;
            f.typeLetter = t.Text(6);
            f.width = t.Num(7);
            f.number6 = t.Num(8);
            f.number7 = t.Num(9);
            f.defaultNumber = t.Num(10);
            f.number5 = t.Num(11);
            f.text2 = t.Text(12);
            f.text4 = t.Text(13);
            f.defaultText = t.Text(14);
            Insert(std::move(rec));
        }
        return Append(VC, id);
    }
    return 0;
}
