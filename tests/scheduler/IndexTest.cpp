// The id and name indexes under the definition tables: growth over many entries, ids that
// collide in their low bits, repeated ids and names, empty and very long names, and reuse after
// emptying (the indexes keep their storage).
#include "common/scheduler/SchedulerIndex.h"
#include "common/scheduler/SchedulerRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

int g_deleted = 0;

void CountingDelete(_recordhead* record)
{
    ++g_deleted;
    delete record;
}

_recordhead* NewRecord(int32_t id)
{
    auto* record = new _recordhead;
    record->id = id;
    return record;
}

TEST(Index, RecordsByIdOverManyIdPatterns)
{
    struct Pattern {
        const char* name;
        int32_t first;
        int32_t step;
    };
    const Pattern patterns[] = {
        {"neighbouring ids", 420000, 1},
        {"ids equal in their low 16 bits", 7, 65536},
        {"negative ids", -1, -3},
        {"ids far apart", INT32_MIN, 429496},
    };
    constexpr int kCount = 5000;
    for (const Pattern& p : patterns) {
        g_deleted = 0;
        CRecordIndex index;
        for (int round = 0; round < 2; ++round) { // the second round runs on the kept storage
            for (int i = 0; i < kCount; ++i) {
                const int32_t id = p.first + p.step * i;
                ASSERT_TRUE(index.Insert(id, NewRecord(id), &CountingDelete)) << p.name << " " << i;
            }
            EXPECT_EQ(index.Size(), static_cast<std::size_t>(kCount)) << p.name;
            // A second record of an id is refused and deleted; the first one stays.
            _recordhead* again = NewRecord(p.first);
            EXPECT_FALSE(index.Insert(p.first, again, &CountingDelete)) << p.name;
            EXPECT_EQ(index.Size(), static_cast<std::size_t>(kCount)) << p.name;
            for (int i = 0; i < kCount; ++i) {
                const int32_t id = p.first + p.step * i;
                _recordhead* found = index.Find(id);
                ASSERT_NE(found, nullptr) << p.name << " " << i;
                EXPECT_EQ(found->id, id) << p.name;
            }
            EXPECT_EQ(index.Find(p.first + p.step * kCount), nullptr) << p.name;
            index.Clear();
            EXPECT_TRUE(index.Empty()) << p.name;
            EXPECT_EQ(index.Find(p.first), nullptr) << p.name;
        }
        EXPECT_EQ(g_deleted, 2 * (kCount + 1)) << p.name; // every record deleted exactly once
    }
}

TEST(Index, DestroyingTheIndexDeletesItsRecords)
{
    g_deleted = 0;
    {
        CRecordIndex index;
        for (int32_t id = 1; id <= 100; ++id)
            index.Insert(id, NewRecord(id), &CountingDelete);
    }
    EXPECT_EQ(g_deleted, 100);
}

TEST(Index, NamesPointToTheirLatestId)
{
    CNameIndex names;
    int32_t id = -1;
    EXPECT_FALSE(names.Find("", id));
    EXPECT_FALSE(names.Find("A", id));
    EXPECT_EQ(id, -1); // an unknown name leaves the id alone

    const std::string longName(100000, 'x'); // longer than a text block
    std::vector<std::string> many;
    for (int i = 0; i < 20000; ++i)
        many.push_back("DT_NAME_" + std::to_string(i));

    for (int round = 0; round < 2; ++round) {
        names.Set("", 1);
        names.Set("A", 2);
        names.Set("a", 3); // names compare exactly
        names.Set(longName, 4);
        for (std::size_t i = 0; i < many.size(); ++i)
            names.Set(many[i], static_cast<int32_t>(1000 + i));
        names.Set("A", 5); // points an existing name elsewhere
        EXPECT_EQ(names.Size(), many.size() + 4);

        const struct {
            std::string name;
            int32_t id;
        } expected[] = {{"", 1},
                        {"A", 5},
                        {"a", 3},
                        {longName, 4},
                        {many.front(), 1000},
                        {many.back(), static_cast<int32_t>(999 + many.size())}};
        for (const auto& e : expected) {
            ASSERT_TRUE(names.Find(e.name, id)) << e.name.substr(0, 20) << " round " << round;
            EXPECT_EQ(id, e.id) << e.name.substr(0, 20);
        }
        EXPECT_FALSE(names.Find("B", id));
        EXPECT_FALSE(names.Find(longName + "x", id));

        names.Clear();
        EXPECT_TRUE(names.Empty());
        EXPECT_FALSE(names.Find("A", id));
        EXPECT_FALSE(names.Find(many.front(), id));
    }
}

} // namespace
