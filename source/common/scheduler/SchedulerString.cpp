/*
 * Turns "DC" lines into caption records holding a text in two languages, and hands "CM" lines to
 * the shared header parser. The table has no kind lists, so captions are reached by id or name and
 * GetList throws for every index.
 */
#include "common/scheduler/SchedulerTable.h"

CSchedulerString::~CSchedulerString()
{
    Clear();
}

int CSchedulerString::ParseRecord(const Tokens& tokens, int)
{
    if (tokens.empty())
        return 0;
    if (tokens[0] == "CM")
        return ParseHeader(tokens);
    if (tokens[0] == "DC")
        return ParseCaption(tokens);
    return 0;
}

int CSchedulerString::ParseCaption(const Tokens& tokens, int)
{
    if (tokens.empty())
        return 0;
    CTokenReader t(tokens);
    const int32_t id = t.Num(2);
    if (Contains(id))
        return 0; // the first caption of an id wins; the later one changes nothing
    auto rec = std::make_unique<_captionstring>();
    t.FillHead(*rec);
    rec->fourth = t.Num(4);
    rec->name = t.Text(5);
    rec->text = t.Text(6);
    rec->text2 = t.Text(7);
    Insert(std::move(rec));
    return 1;
}
