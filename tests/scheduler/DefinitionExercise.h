/*
 * Drives the scheduler engine with arbitrary bytes and checks no results; what matters is that the
 * calls return. The bytes are split into lines and parsed into one CSchedulerInfo, whose menus,
 * views and id lists then decide which lookups follow. The first line serves again as sample
 * value, delimiters and key list, so the input also shapes the arguments. The registry is replaced
 * before the first parse and released after the last call, and the raw bytes finally go to the
 * network frame check.
 */
#pragma once
// Runs one buffer through the engine the way a definition file and its users would: every line
// into every table kind, then the lookups, builders and parsers over what was stored. Shared by
// the fuzzer and the test over the corpus folder; it must never crash or read out of bounds.
#include "common/scheduler/SchedulerInfo.h"
#include "common/scheduler/SchedulerNetwork.h"

#include "platform/RegistryStore.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace exercise {

// A menu that only counts. AppendPopup returns the same object, so entries of nested menus land in
// one count and no submenu has to be allocated or freed.
class CountingMenu : public IMenuSink {
public:
    IMenuSink* AppendPopup(const std::string&) override
    {
        ++m_count;
        return this;
    }
    void AppendCommand(int, const std::string&) override { ++m_count; }
    void AppendSeparator() override { ++m_count; }
    int GetItemCount() const override { return m_count; }

private:
    int m_count = 0;
};

inline void Run(const uint8_t* data, std::size_t size)
{
    static plat::RecordingRegistry registry; // property 301003 writes to the registry
    plat::SetRegistry(&registry);
    // The registry is static and outlives each run, so its recorded calls would pile up over many
    // inputs if they were not cleared here.
    registry.calls.clear();

    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        // Only LF splits. A CR stays at the end of its line, and NUL bytes are kept because the
        // text was built with its length.
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // Added without a condition, so there is at least one line even for empty input, and
    // lines.front() below is valid. "a\n" gives "a" and an empty line.
    lines.push_back(line);

    CSchedulerInfo info;
    for (int kind = 2; kind <= 6; ++kind)
        for (const std::string& l : lines)
            info.ParseLine(l, kind);
    const std::string sample = lines.front();

    // The caps of 8 here and 16 ids per list below bound the work when an input defines very many
    // entries.
    for (int g = 0; g < info.GetMenuCount() && g < 8; ++g) {
        CountingMenu menu;
        info.BuildMenu(g, "", &menu);
        _recordhead* r = nullptr;
        info.GetMenuItem(g, 1, r);
        info.GetToolbarButton(g, 0, r);
        info.GetTreeItem(g, 0, r);
    }
    for (int v = 0; v < info.GetViewCount() && v < 8; ++v) {
        _recordhead* r = nullptr;
        info.GetViewRecord(v, r);
        std::string caption;
        info.GetControlCaption(info.GetViewControlId(v, ""), caption);
    }

    CSchedulerDefine& defines = info.GetDefineTable();
    for (std::size_t list = 0; list < CSchedulerDefine::ListCount; ++list) {
        const std::vector<int32_t> ids = defines.GetList(list);
        for (std::size_t i = 0; i < ids.size() && i < 16; ++i) {
            const int32_t id = ids[i];
            _fieldformat f;
            info.GetFieldFormat(id, "", f);
            _userdataformat u;
            info.GetUserDataFormat(id, "", u);
            info.FormatFieldValue(id, sample);
            info.GetDefaultFieldValue(id, "");
            std::map<std::string, std::string> values;
            info.ParseFixedLine(id, sample, values);
            info.ParseDelimitedLine(id, ",", "\"", ";", "#", sample, values);
            // The quote in a'b exercises the quoting of query values.
            info.MakeQueryText({"a'b", "7"}, id, "");
            info.MapValueByTable(id, "", sample);
            std::vector<std::string> params;
            info.GetQueryParams(id, params);
        }
    }
    CSchedulerProperty& properties = info.GetPropertyTable();
    for (std::size_t list = 0; list < CSchedulerProperty::ListCount; ++list) {
        // A copy of the ids, so the setters in the loop cannot disturb the list being walked.
        const std::vector<int32_t> ids = properties.GetList(list);
        for (std::size_t i = 0; i < ids.size() && i < 16; ++i) {
            info.GetPropertyString(ids[i], 0, 0);
            info.GetPropertyString(ids[i], 1, 0);
            info.GetPropertyInt(ids[i], 0, 0);
            info.SetPropertyString(0, 0, ids[i], sample);
            info.SetPropertyInt(0, 0, ids[i], 3);
        }
    }
    for (int32_t id : info.GetCodeTable().GetList(CSchedulerCode::VC)) {
        info.GetColumnType(id);
        info.FormatColumnValue(id, sample, sample);
    }

    std::vector<std::string> fields;
    // substr throws when the position lies beyond the end, so short samples yield an empty part.
    // With "ab", part(0, 4) is "ab" and part(2, 2) is empty.
    auto part = [&sample](std::size_t pos, std::size_t n) {
        return pos < sample.size() ? sample.substr(pos, n) : std::string();
    };
    info.SplitDelimited(0, part(0, 4), part(0, 1), part(1, 1), part(2, 2), text, fields);
    std::vector<std::string> keys, vals;
    CSchedulerInfo::ParseKeyValueList(sample, keys, vals);
    CSchedulerInfo::ParseDateTime(sample);

    CSchedulerNetwork net;
    net.CheckFrame(0, 0, data, static_cast<int>(size));
    // Takes the recording registry out again, so that code running after this call does not write
    // into it.
    plat::SetRegistry(nullptr);
}

} // namespace exercise
