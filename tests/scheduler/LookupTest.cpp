// Lookups on captions, controls and properties: resolution, captions by language, system captions
// on a fixed clock, menu/toolbar/tree/view groups, the menu builder and the command-id mapping.
#include "tests/scheduler/SchedulerCorpus.h"

#include "platform/Ini.h"

#include <memory>

namespace {

using Lookups = corpus::Loaded;

// A menu that records what the builder appends.
class FakeMenu : public IMenuSink {
public:
    IMenuSink* AppendPopup(const std::string& text) override
    {
        items.push_back("popup:" + text);
        children.push_back(std::make_unique<FakeMenu>());
        // The list popups runs parallel to items, so popups[i] is the submenu of items[i]. The
        // unique_ptr in children owns the submenu and keeps its address fixed while the vectors
        // grow.
        popups.push_back(children.back().get());
        return children.back().get();
    }
    void AppendCommand(int id, const std::string& text) override
    {
        items.push_back(std::to_string(id) + ":" + text);
        // A null entry keeps popups in step with items, since a command has no submenu.
        popups.push_back(nullptr);
    }
    void AppendSeparator() override
    {
        items.push_back("-");
        popups.push_back(nullptr);
    }
    int GetItemCount() const override { return static_cast<int>(items.size()); }

    std::vector<std::string> items;
    std::vector<FakeMenu*> popups;
    std::vector<std::unique_ptr<FakeMenu>> children;
};

TEST_F(Lookups, CaptionByLanguage)
{
    ASSERT_EQ(result, 1);
    std::string text;
    EXPECT_TRUE(info.GetCaption(110002, "", text));
    EXPECT_EQ(text, "On");
    // The text is cleared before each lookup so that a result of the previous one cannot pass for
    // the new one.
    text.clear();
    EXPECT_TRUE(info.GetCaption(0, "DC_MAYBE", text));
    EXPECT_EQ(text, "Maybe");
    EXPECT_FALSE(info.GetCaption(110002, "DC_ON", text)); // id and name together

    std::string cfg = corpus::kConfig;
    // LANG picks which of the stored texts is returned: caption 110002 is "On" with 0 and "An"
    // with 1.
    cfg.replace(cfg.find("LANG=0"), 6, "LANG=1");
    folder.Write("Config/Scheduler.cfg", cfg);
    // ReadEnvironment must see the rewritten file, not the copy in the cache.
    plat::Ini::ClearCache();
    ASSERT_EQ(info.ReadEnvironment(""), 1);
    text.clear();
    EXPECT_TRUE(info.GetCaption(110002, "", text));
    EXPECT_EQ(text, "An");
    text.clear();
    EXPECT_TRUE(info.GetCaption(110040, "", text));
    EXPECT_EQ(text, "x y");
}

TEST_F(Lookups, CaptionWithEmptySecondTextLeavesTheOutput)
{
    ASSERT_EQ(result, 1);
    std::string text;
    // This caption has no text to give, so the output keeps what it held, and the result follows
    // from that: false for an empty string, true for "stale". Clear the string before asking for a
    // caption.
    EXPECT_FALSE(info.GetCaption(110020, "", text));
    EXPECT_EQ(text, "");
    text = "stale";
    EXPECT_TRUE(info.GetCaption(110020, "", text));
    EXPECT_EQ(text, "stale");
    EXPECT_FALSE(info.GetCaption(119999, "", text)); // no such caption
}

TEST_F(Lookups, QuotedCaptionKeepsSeparatorsAndQuotes)
{
    ASSERT_EQ(result, 1);
    // Read straight from the table, so this checks what the parser stored, before any choice of
    // language.
    EXPECT_EQ(info.GetCaptionTable().Get(110040)->text, "a,b;c \"q\"");
}

TEST_F(Lookups, SystemCaptionsOnAFixedClock)
{
    ASSERT_EQ(result, 1);
    plat::FakeClock clock(plat::DateTime(2024, 5, 6, 7, 8, 9));
    info.SetCurrentItem("Apples", "x", 3);
    auto scale = std::make_unique<_scaleitem>();
    // The values show their origin: numbers count up from 1 and the texts are t1 to t3. An
    // expected "4" below is therefore the fourth number of this entry.
    scale->number = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    scale->text = {"t1", "t2", "t3"};
    info.GetScaleList().push_back(std::move(scale));
    struct Case {
        int32_t id;
        const char* text;
    };
    // Date parts are padded to two digits, "05" for May. Some ids share a source, such as 121013
    // and 121024, which both give t3. The "0" of 121020 and 121021 cannot come from the scale
    // entry, which holds no 0.
    const Case cases[] = {
        {121001, "2024"}, {121002, "05"},     {121003, "06"}, {121004, "07"}, {121005, "08"}, {121006, "09"},
        {121007, "ZEV"},  {121008, "Apples"}, {121011, "t1"}, {121012, "3"},  {121013, "t3"}, {121014, "4"},
        {121015, "8"},    {121016, "9"},      {121017, "5"},  {121018, "6"},  {121019, "7"},  {121020, "0"},
        {121021, "0"},    {121022, "t2"},     {121023, "2"},  {121024, "t3"}};
    for (const Case& c : cases) {
        std::string text;
        EXPECT_TRUE(info.GetCaption(c.id, "", text)) << c.id;
        EXPECT_EQ(text, c.text) << c.id;
    }
    std::string text;
    EXPECT_FALSE(info.GetCaption(121999, "", text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(info.GetSystemCaption(121011, "", text, 1)); // no entry 1
    EXPECT_FALSE(info.GetSystemCaption(121011, "", text, -1));
    EXPECT_EQ(info.RemoveScaleList(), 1);
    EXPECT_TRUE(info.GetScaleList().empty());
}

TEST_F(Lookups, ResolutionByIdOrName)
{
    ASSERT_EQ(result, 1);
    // The resolve methods share one rule: give an id of 0 and a name, or an id and an empty name,
    // and the other one is filled in. Both together or neither is refused.
    int32_t id = 0;
    std::string name = "CT_MN_OPEN";
    EXPECT_TRUE(info.ResolveControlName(id, name));
    EXPECT_EQ(id, 501002);
    id = 501003;
    name.clear();
    EXPECT_TRUE(info.ResolveMenuName(id, name));
    EXPECT_EQ(name, "CT_MN_SEP");
    id = 110001;
    name = "DC_OFF";
    EXPECT_FALSE(info.ResolveCaptionName(id, name));
    id = 0;
    name.clear();
    EXPECT_FALSE(info.ResolvePropertyName(id, name));
    name = "NOPE";
    EXPECT_FALSE(info.ResolvePropertyName(id, name));
    name = "CT_MN_END"; // resolves to id 0, which is no result
    EXPECT_FALSE(info.ResolveControlName2(id, name));

    _recordhead* r = nullptr;
    EXPECT_TRUE(info.GetControlRecord(0, "CT_EV_START", r));
    EXPECT_EQ(r->id, 505001);
    EXPECT_FALSE(info.GetControlRecord(505001, "CT_EV_START", r));
    // The value that stands for "no id" differs between these methods. GetControlRecord wants 0
    // beside a name, GetTreeRecord wants -1 and refuses 0, and GetEventRecord refuses -1 with a
    // name.
    EXPECT_FALSE(info.GetEventRecord(-1, "CT_EV_START", r));
    EXPECT_TRUE(info.GetTreeRecord(-1, "CT_TR_ROOT", r));
    EXPECT_EQ(r->id, 503001);
    EXPECT_FALSE(info.GetTreeRecord(0, "CT_TR_ROOT", r));
    EXPECT_FALSE(info.GetTreeRecord(-1, "", r));
    _propertyitem* p = nullptr;
    EXPECT_TRUE(info.GetPropertyRecord(0, "PP_ITEM_SHOPNAME", p));
    EXPECT_EQ(p->id, 301001);
}

TEST_F(Lookups, MenuGroupsAreClosedBySeparators)
{
    ASSERT_EQ(result, 1);
    EXPECT_EQ(info.GetMenuCount(), 2);
    EXPECT_EQ(info.GetToolbarCount(), 1);
    struct Case {
        int group, position;
        int32_t id; // -1: not found
    };
    // A group ends with a record of id 0, which counts as its last position. Group 0 therefore has
    // positions 0 to 6, with id 0 at 6 and nothing at 7, and group 1 has its one command at 0 and
    // its end at 1.
    const Case cases[] = {{0, 0, 501001}, {0, 1, 501002}, {0, 6, 0},  {0, 7, -1},
                          {1, 0, 501010}, {1, 1, 0},      {2, 0, -1}, {-1, 0, -1}};
    for (const Case& c : cases) {
        _recordhead* r = nullptr;
        const bool found = info.GetMenuItem(c.group, c.position, r);
        EXPECT_EQ(found, c.id >= 0) << c.group << "/" << c.position;
        // The pointer is still null when nothing was found, so the id is read only after a hit.
        if (found && c.id >= 0) {
            EXPECT_EQ(r->id, c.id);
        }
    }
    _recordhead* r = nullptr;
    EXPECT_TRUE(info.GetToolbarButton(0, 0, r));
    EXPECT_EQ(r->id, 502001);
    EXPECT_EQ(info.GetTreeCount(), 1);
    EXPECT_TRUE(info.GetTreeItem(0, 0, r));
    EXPECT_EQ(r->id, 503001);
}

TEST_F(Lookups, NoStoredSeparatorMeansNoGroups)
{
    CSchedulerInfo engine;
    // A single menu record and no closing record of id 0. Groups are counted by their closing
    // records, so this one belongs to no group and there is no menu to build.
    engine.DispatchRecord({"CT", "MN", "501001", "0", "110010", "2", "0", "0", "0", "A"}, 3);
    EXPECT_EQ(engine.GetMenuCount(), 0);
    FakeMenu menu;
    EXPECT_FALSE(engine.BuildMenu(0, "", &menu));
}

TEST_F(Lookups, ViewsAndTrees)
{
    ASSERT_EQ(result, 1);
    EXPECT_EQ(info.GetViewCount(), 2);
    // Views are counted from 0, so 1 is the second and 2 is past the end, which gives 0. An index
    // of -1 without a name means the first view, but a name is looked up only beside index 0.
    EXPECT_EQ(info.GetViewControlId(1, ""), 504002);
    EXPECT_EQ(info.GetViewControlId(2, ""), 0);
    EXPECT_EQ(info.GetViewControlId(-1, ""), 504001);
    EXPECT_EQ(info.GetViewControlId(0, "CT_DT_SECOND"), 504002);
    EXPECT_EQ(info.GetViewControlId(0, "NOPE"), 0);
    EXPECT_EQ(info.GetViewControlId(-1, "CT_DT_SECOND"), 0);
    _recordhead* r = nullptr;
    EXPECT_TRUE(info.GetViewRecord(0, r));
    EXPECT_EQ(r->id, 504001);
    EXPECT_FALSE(info.GetViewRecord(2, r));
    std::string text;
    EXPECT_TRUE(info.GetTreeItemText(503001, "", text));
    EXPECT_EQ(text, "Root item");
    // 504001 exists but is a view, and this call takes tree ids only.
    EXPECT_FALSE(info.GetTreeItemText(504001, "", text));
    EXPECT_TRUE(info.GetControlCaption(504002, text));
    EXPECT_EQ(text, "On");
    EXPECT_FALSE(info.GetControlCaption(505001, text)); // events carry no caption
    EXPECT_FALSE(info.GetControlCaption(0, text));

    EXPECT_EQ(info.GetTreeControlId(9), 0);
    // The field third holds the tree handle that links a tree row to its control. Find returns the
    // stored record itself, so writing here changes the table, and handle 9 then leads to 503001
    // in both calls below.
    info.GetControlTable().Find(503001)->third = 9; // set by a caller
    EXPECT_EQ(info.GetTreeControlId(9), 503001);
    EXPECT_EQ(info.CommandToControlId(0, 0, 9, 0), 503001);
}

TEST_F(Lookups, CommandIdMapping)
{
    ASSERT_EQ(result, 1);
    struct Case {
        int command, tree, explicitId, expected;
    };
    // Toolbar commands 33001 to 33999 map to controls 502001 to 502999, and menu commands 34001 to
    // 34999 to 501001 to 501999. The bounds 34000 and 35000 belong to neither. A control id such
    // as 504001 in the last column is returned as it is, and a tree handle that no record carries,
    // such as 77, gives 0.
    const Case cases[] = {{33001, 0, 0, 502001}, {33999, 0, 0, 502999}, {34001, 0, 0, 501001},
                          {34999, 0, 0, 501999}, {34000, 0, 0, 0},      {35000, 0, 0, 0},
                          {1, 2, 3, 0},          {0, 0, 0, 0},          {0, 0, 504001, 504001},
                          {0, 77, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(info.CommandToControlId(0, c.command, c.tree, c.explicitId), c.expected) << c.command;
    // The names carry the offset in thousands: 501002 - 467000 is 34002, and 502001 - 469000 is
    // 33001. Zero means "none" and stays 0 in both directions, without the offset.
    EXPECT_EQ(CSchedulerInfo::ControlToCommandId467(501002), 34002);
    EXPECT_EQ(CSchedulerInfo::ControlToCommandId469(502001), 33001);
    EXPECT_EQ(CSchedulerInfo::CommandToControlId467(34002), 501002);
    EXPECT_EQ(CSchedulerInfo::CommandToControlId469(33001), 502001);
    EXPECT_EQ(CSchedulerInfo::ControlToCommandId467(0), 0);
    EXPECT_EQ(CSchedulerInfo::CommandToControlId469(0), 0);

    int control = 0;
    // The first argument returns the control that the command leads to, here 502001 for 33001. It
    // is set back to 0 before each later call that passes a command or an id.
    EXPECT_EQ(info.GetControlImage(control, 33001, 0, 0), 21);
    EXPECT_EQ(control, 502001);
    control = 0;
    EXPECT_EQ(info.GetControlAttribute(control, 34001, 0, 0), 5);
    control = 0;
    EXPECT_EQ(info.GetControlAttribute(control, 0, 0, 505001), 0);
    EXPECT_EQ(info.GetControlImage(control, 0, 0, 0), 0);
}

TEST_F(Lookups, BuildMenuNestsPopupsByHandle)
{
    ASSERT_EQ(result, 1);
    FakeMenu menu;
    ASSERT_TRUE(info.BuildMenu(0, "", &menu));
    ASSERT_EQ(menu.items, (std::vector<std::string>{"popup:File"}));
    FakeMenu* file = menu.popups[0];
    ASSERT_NE(file, nullptr);
    // Command ids are the control ids less 467000, so 501002 appears as 34002. "Recent" sits
    // between the commands of "File" and holds its own entry, one level deeper.
    EXPECT_EQ(file->items, (std::vector<std::string>{"34002:Open", "-", "popup:Recent", "34004:Save"}));
    ASSERT_NE(file->popups[2], nullptr);
    EXPECT_EQ(file->popups[2]->items, (std::vector<std::string>{"34006:One"}));
    _recordhead* r = nullptr;
    ASSERT_TRUE(info.GetMenuItem(0, 1, r));
    // Building the menu also writes the command id into the stored record, so the table is changed
    // by it.
    EXPECT_EQ(r->third, 34002);

    FakeMenu second;
    // The closing record of the group is not shown: the second group yields its one command and no
    // separator.
    EXPECT_TRUE(info.BuildMenu(1, "", &second));
    EXPECT_EQ(second.items, (std::vector<std::string>{"34010:Off"}));
    FakeMenu byName;
    EXPECT_TRUE(info.BuildMenu(-1, "CT_MN_FILE", &byName));
    EXPECT_EQ(byName.items, (std::vector<std::string>{"popup:File"}));
    EXPECT_TRUE(byName.popups[0]->items.empty()); // with a name only that record is used
    FakeMenu refused;
    // A name is accepted only with -1 as the group. A group number together with a name, neither
    // of them, or a group that does not exist makes the call fail.
    EXPECT_FALSE(info.BuildMenu(0, "CT_MN_FILE", &refused));
    EXPECT_FALSE(info.BuildMenu(-1, "", &refused));
    EXPECT_FALSE(info.BuildMenu(5, "", &refused));
}

TEST_F(Lookups, BuildMenuUsesAnEmptyTextWhenACaptionIsMissing)
{
    CSchedulerInfo engine;
    engine.DispatchRecord({"DC", "VC", "110010", "0", "0", "A", "Alpha", "Alpha"}, 2);
    engine.DispatchRecord({"CT", "MN", "501001", "0", "110010", "2", "0", "0", "0", "A"}, 3);
    engine.DispatchRecord({"CT", "MN", "501002", "0", "119999", "2", "0", "0", "0", "B"}, 3);
    // The sixth field is the level. Entries of level 2 land directly in the menu; this one and the
    // next two are left out, and the build still succeeds.
    engine.DispatchRecord({"CT", "MN", "501003", "0", "110010", "0", "0", "0", "0", "Z"}, 3);  // level 0
    engine.DispatchRecord({"CT", "MN", "501004", "0", "110010", "12", "0", "0", "0", "Y"}, 3); // level 12
    engine.DispatchRecord({"CT", "MN", "501005", "0", "110010", "4", "0", "0", "0", "X"}, 3);  // no parent
    // Without this closing record the entries would form no group and BuildMenu would return
    // false.
    engine.DispatchRecord({"CT", "MN", "0", "0", "0", "0", "0", "0", "0", "END"}, 3);
    FakeMenu menu;
    ASSERT_TRUE(engine.BuildMenu(0, "", &menu));
    // The second entry refers to caption 119999, which is not stored. It keeps its place and its
    // command id 34002 and gets an empty text.
    EXPECT_EQ(menu.items, (std::vector<std::string>{"34001:Alpha", "34002:"}));
}

} // namespace
