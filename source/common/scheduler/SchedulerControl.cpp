/*
 * Fills the control table from tokenized definition records. "CM" goes to ParseHeader and "CT" to
 * ParseControl, which picks the list from the kind in token 1, builds the record type of that kind
 * if the id in token 2 is new, and appends the id to the list. An unknown kind is refused before
 * anything is stored.
 */
#include "common/scheduler/SchedulerTable.h"

CSchedulerControl::~CSchedulerControl()
{
    Clear();
}

int CSchedulerControl::ParseRecord(const Tokens& tokens, int)
{
    if (tokens.empty())
        return 0;
    if (tokens[0] == "CM")
        return ParseHeader(tokens);
    if (tokens[0] == "CT")
        return ParseControl(tokens);
    return 0;
}

int CSchedulerControl::ParseControl(const Tokens& tokens, int)
{
    if (tokens.empty())
        return 0;
    CTokenReader t(tokens);
    const int32_t id = t.Num(2);
    const std::string kind = t.Text(1);
    List list;
    if (kind == "EV")
        list = EV;
    else if (kind == "MN")
        list = MN;
    else if (kind == "TB")
        list = TB;
    else if (kind == "TR")
        list = TR;
    else if (kind == "DT")
        list = DT;
    else
        return 0;

    // The first record of an id keeps its fields. A later one with the same id builds nothing, yet
    // its id is still appended, to the list of its own kind.
    if (!Contains(id)) {
        switch (list) {
        case EV: {
            auto rec = std::make_unique<_control_ev>();
            t.FillHead(*rec);
            rec->fourth = t.Num(4);
            rec->name = t.Text(5);
            Insert(std::move(rec));
            break;
        }
        case MN: {
            auto rec = std::make_unique<_control_mn>();
            t.FillHead(*rec);
            // Tokens do not follow the array order: 10, 20, 30, 40 in tokens 4 to 7 end up as
            // number = {10, 30, 20, 40}.
            rec->number[0] = t.Num(4);
            rec->number[2] = t.Num(5);
            rec->number[1] = t.Num(6);
            rec->number[3] = t.Num(7);
            rec->second = t.Num(8);
            rec->name = t.Text(9);
            Insert(std::move(rec));
            break;
        }
        case TB: {
            auto rec = std::make_unique<_control_tb>();
            t.FillHead(*rec);
            // The numbers stand on both sides of second and name: tokens 4 to 6 fill indexes 0, 2,
            // 1 and tokens 9 to 11 fill 5, 3, 4. The texts swap their middle pair in the same way.
            rec->number[0] = t.Num(4);
            rec->number[2] = t.Num(5);
            rec->number[1] = t.Num(6);
            rec->second = t.Num(7);
            rec->name = t.Text(8);
            rec->number[5] = t.Num(9);
            rec->number[3] = t.Num(10);
            rec->number[4] = t.Num(11);
            rec->text[0] = t.Text(12);
            rec->text[2] = t.Text(13);
            rec->text[1] = t.Text(14);
            rec->text[3] = t.Text(15);
            Insert(std::move(rec));
            break;
        }
        case TR: {
            auto rec = std::make_unique<_control_tr>();
            t.FillHead(*rec);
            // As for "TB" up to token 9; then two more numbers (indexes 6 and 7) push number[3]
            // and number[4] to tokens 12 and 13 and the texts to 14 onwards, with a fifth text
            // last.
            rec->number[0] = t.Num(4);
            rec->number[2] = t.Num(5);
            rec->number[1] = t.Num(6);
            rec->second = t.Num(7);
            rec->name = t.Text(8);
            rec->number[5] = t.Num(9);
            rec->number[6] = t.Num(10);
            rec->number[7] = t.Num(11);
            rec->number[3] = t.Num(12);
            rec->number[4] = t.Num(13);
            rec->text[0] = t.Text(14);
            rec->text[2] = t.Text(15);
            rec->text[1] = t.Text(16);
            rec->text[3] = t.Text(17);
            rec->text[4] = t.Text(18);
            Insert(std::move(rec));
            break;
        }
        case DT: {
            auto rec = std::make_unique<_control_dt>();
            t.FillHead(*rec);
            // Here the order is straight: number[k] comes from token 4 + k, so the last is token 9
            // and the name follows at 10.
            for (std::size_t k = 0; k < 6; ++k)
                rec->number[k] = t.Num(4 + k);
            rec->name = t.Text(10);
            Insert(std::move(rec));
            break;
        }
        default:
            break;
        }
    }
    return Append(list, id);
}
