/*
 * Fills the define table from tokenized definition records. ParseRecord sends "CM" to ParseHeader
 * and "DT" to ParseDefine, which chooses a list by kind, builds that kind's record if the id is
 * new and appends the id. Kinds with repeating groups read them from a fixed start token to the
 * end of the record. "UF" records also enter m_ufMap, which FindUf reads.
 */
#include "common/scheduler/SchedulerTable.h"

CSchedulerDefine::~CSchedulerDefine()
{
    Clear();
}

int CSchedulerDefine::ParseRecord(const Tokens& tokens, int)
{
    if (tokens.empty())
        return 0;
    if (tokens[0] == "CM")
        return ParseHeader(tokens);
    if (tokens[0] == "DT")
        return ParseDefine(tokens);
    return 0;
}

int32_t CSchedulerDefine::FindUf(int32_t key) const
{
    auto it = m_ufMap.find(key);
    // 0 stands for "no such key".
    return it == m_ufMap.end() ? 0 : it->second;
}

namespace {

// Tokens up to 4 are laid out alike for all the kinds, so each branch below starts its own fields
// at token 5.
template <class T> std::unique_ptr<T> NewDefine(const CTokenReader& t)
{
    auto rec = std::make_unique<T>();
    t.FillHead(*rec);
    rec->fourth = t.Num(4);
    return rec;
}

// Groups of four numbers from `start` into four parallel arrays; an incomplete last group is dropped.
template <class T> void ReadArrays(const CTokenReader& t, std::size_t start, T& rec)
{
    const std::size_t groups = t.Groups(start, 4);
    rec.array1.reserve(groups);
    rec.array2.reserve(groups);
    rec.array3.reserve(groups);
    rec.array4.reserve(groups);
    for (std::size_t g = 0; g < groups; ++g) {
        // With start 6 the second group begins at token 10, and tokens 10 to 13 land at index 1 of
        // the four arrays. One index therefore always names one group.
        const std::size_t b = start + g * 4;
        rec.array1.push_back(t.Num(b));
        rec.array2.push_back(t.Num(b + 1));
        rec.array3.push_back(t.Num(b + 2));
        rec.array4.push_back(t.Num(b + 3));
    }
    rec.count = static_cast<int32_t>(rec.array1.size());
}

} // namespace

int CSchedulerDefine::ParseDefine(const Tokens& tokens, int)
{
    if (tokens.empty())
        return 0;
    CTokenReader t(tokens);
    const int32_t id = t.Num(2);
    const std::string& kind = t.Text(1);
    // "L1" to "L5". IsLKind in the lookups tests the same range before casting to _fielditem, so
    // the two must change together.
    const bool isL = kind.size() == 2 && kind[0] == 'L' && kind[1] >= '1' && kind[1] <= '5';
    List list;
    // "CL" shares the list and record type of the L kinds, but below it gets only a name and its
    // format stays as constructed.
    if (isL || kind == "CL")
        list = LX;
    else if (kind == "LA")
        list = LA;
    else if (kind == "LQ")
        list = LQ;
    else if (kind == "FS")
        list = FS;
    else if (kind == "FF")
        list = FF;
    else if (kind == "UF")
        list = UF;
    else if (kind == "MT")
        list = MT;
    else if (kind == "UD")
        list = UD;
    else
        return 0;

    // For an id already stored the fields of the first record stay, and m_ufMap is not touched
    // either; only the append at the end still happens.
    if (!Contains(id)) {
        if (isL) {
            auto rec = NewDefine<_fielditem>(t);
            _fieldformat& f = rec->format;
            f.typeLetter = t.Text(5);
            f.width = t.Num(6);
            f.number6 = t.Num(7);
            f.number7 = t.Num(8);
            f.defaultNumber = t.Num(9);
            f.number5 = t.Num(10);
            f.text2 = t.Text(11);
            f.text4 = t.Text(12);
            rec->name = t.Text(13);
            Insert(std::move(rec));
        } else if (kind == "CL") {
            auto rec = NewDefine<_fielditem>(t);
            rec->name = t.Text(5);
            Insert(std::move(rec));
        } else if (kind == "LA") {
            auto rec = NewDefine<_define_la>(t);
            rec->number1 = t.Num(5);
            rec->number2 = t.Num(6);
            rec->name = t.Text(7);
            // Pairs run from token 8: the third pair (g = 2) is tokens 12 and 13. Only number1 and
            // number2 of each format are set.
            const std::size_t pairs = t.Groups(8, 2);
            rec->formats.reserve(pairs);
            for (std::size_t g = 0; g < pairs; ++g) {
                _fieldformat f;
                f.number1 = t.Num(8 + g * 2);
                f.number2 = t.Num(9 + g * 2);
                rec->formats.push_back(f);
            }
            Insert(std::move(rec));
        } else if (kind == "LQ") {
            auto rec = NewDefine<_define_lq>(t);
            rec->name = t.Text(5);
            const std::size_t groups = t.Groups(6, 8);
            rec->items.reserve(groups);
            for (std::size_t g = 0; g < groups; ++g) {
                // Eight tokens an item: for g = 1, b is 14, so text2 is token 14, the numbers are
                // 15 to 18, and text1, text3 and text4 are 19 to 21.
                const std::size_t b = 6 + g * 8;
                _define_listitem item;
                item.text2 = t.Text(b);
                for (std::size_t k = 0; k < 4; ++k)
                    item.number[k] = t.Num(b + 1 + k);
                item.text1 = t.Text(b + 5);
                item.text3 = t.Text(b + 6);
                item.text4 = t.Text(b + 7);
                rec->items.push_back(std::move(item));
            }
            Insert(std::move(rec));
        } else if (kind == "FS") {
            auto rec = NewDefine<_define_fs>(t);
            rec->name = t.Text(5);
            const std::size_t groups = t.Groups(6, 4);
            // The items are created first and filled in place, each with text2 and exactly three
            // further texts. The third item starts at token 14.
            rec->items.resize(groups);
            for (std::size_t g = 0; g < groups; ++g) {
                const std::size_t b = 6 + g * 4;
                _define_listitem& item = rec->items[g];
                item.text2 = t.Text(b);
                item.textList.reserve(3);
                for (std::size_t k = 1; k <= 3; ++k)
                    item.textList.push_back(t.Text(b + k));
            }
            Insert(std::move(rec));
        } else if (kind == "FF") {
            auto rec = NewDefine<_define_ff>(t);
            rec->name = t.Text(5);
            ReadArrays(t, 6, *rec);
            Insert(std::move(rec));
        } else if (kind == "UF") {
            auto rec = NewDefine<_define_uf>(t);
            rec->number1 = t.Num(5);
            rec->number2 = t.Num(6);
            rec->name = t.Text(7);
            ReadArrays(t, 8, *rec);
            // Must come before Insert, since rec is empty once it has been moved. When two ids
            // carry the same number2, the later one replaces the earlier in the map.
            m_ufMap[rec->number2] = id;
            Insert(std::move(rec));
        } else if (kind == "MT") {
            auto rec = NewDefine<_define_mt>(t);
            rec->number1 = t.Num(5);
            rec->number2 = t.Num(6);
            rec->name = t.Text(7);
            // The groups are six tokens wide, four numbers and two texts, so ReadArrays with its
            // step of four does not fit. For g = 1 the numbers are tokens 14 to 17 and the texts
            // 18 and 19; all six vectors keep the same length.
            const std::size_t groups = t.Groups(8, 6);
            for (auto* a : {&rec->array1, &rec->array2, &rec->array3, &rec->array4})
                a->reserve(groups);
            rec->texts1.reserve(groups);
            rec->texts2.reserve(groups);
            for (std::size_t g = 0; g < groups; ++g) {
                const std::size_t b = 8 + g * 6;
                rec->array1.push_back(t.Num(b));
                rec->array2.push_back(t.Num(b + 1));
                rec->array3.push_back(t.Num(b + 2));
                rec->array4.push_back(t.Num(b + 3));
                rec->texts1.push_back(t.Text(b + 4));
                rec->texts2.push_back(t.Text(b + 5));
            }
            rec->count = static_cast<int32_t>(rec->array1.size());
            Insert(std::move(rec));
        } else { // UD
            auto rec = NewDefine<_define_ud>(t);
            // The tokens are scattered over the arrays: token 5 goes to number[9], token 13 to
            // number[4]. Indexes 0, 1 and 3 are not in the record and keep their initial value.
            // The texts swap their middle pair.
            auto& n = rec->format.number;
            auto& x = rec->format.text;
            n[9] = t.Num(5);
            n[10] = t.Num(6);
            n[8] = t.Num(7);
            n[7] = t.Num(8);
            n[2] = t.Num(9);
            n[5] = t.Num(10);
            n[6] = t.Num(11);
            n[11] = t.Num(12);
            n[4] = t.Num(13);
            x[0] = t.Text(14);
            x[2] = t.Text(15);
            x[1] = t.Text(16);
            x[3] = t.Text(17);
            rec->name = t.Text(18);
            Insert(std::move(rec));
        }
    }
    Append(list, id);
    // The result is 1 for every known kind, a repeated id included; what Append returns is not
    // passed on.
    return 1;
}
