#pragma once
// Fakes around the transfer engine: a host that records every request (packet, address text and
// record bytes copied), an item grid, a status dialog that starts the operation at once and records
// the progress, and scripted packet-level scales that answer requests the way the interpreter's
// result records look (acknowledgement records with department and PLU number, refusals with an
// error text, identification records, the end mark of an upload).
#include "Orlenta/transfer/TransferEngine.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nvtest {

// A request as the host got it.
struct SentRequest {
    INTERPRETER_PACKET packet{};
    std::string address;
    std::vector<uint8_t> data;
    int Plu() const
    {
        int32_t v = 0;
        if (data.size() >= 6)
            std::memcpy(&v, data.data() + 2, 4);
        return v;
    }
    bool IsData() const { return packet.byDataCode != 6; }
};

class FakeHost : public ITransferHost {
public:
    bool SendCommand(const INTERPRETER_PACKET& packet) override
    {
        if (!takesRequests)
            return false;
        SentRequest r;
        r.packet = packet;
        r.address = packet.lpszAddress ? packet.lpszAddress : "";
        if (packet.lpData && packet.wDataLength)
            r.data.assign(static_cast<const uint8_t*>(packet.lpData),
                          static_cast<const uint8_t*>(packet.lpData) + packet.wDataLength);
        r.packet.lpszAddress = nullptr;
        r.packet.lpData = nullptr;
        sent.push_back(r);
        pending.push_back(r);
        return true;
    }
    void SendRawFrame(uint32_t wParam, const char* bytes) override
    {
        raw.emplace_back(wParam, std::string(bytes, (wParam & 0xFFFF) + 4));
    }
    void LocalEvent(int wParam, int lParam) override { localEvents.emplace_back(wParam, lParam); }

    std::vector<SentRequest> DataRequests(const std::string& address = {}) const
    {
        std::vector<SentRequest> out;
        for (const SentRequest& r : sent)
            if (r.IsData() && (address.empty() || r.address == address))
                out.push_back(r);
        return out;
    }
    std::vector<int> PlusSent(const std::string& address, int command) const
    {
        std::vector<int> out;
        for (const SentRequest& r : DataRequests(address))
            if (r.packet.wCommand == command)
                out.push_back(r.Plu());
        return out;
    }
    int Count(int dataCode, int command) const
    {
        int n = 0;
        for (const SentRequest& r : sent)
            n += r.packet.byDataCode == dataCode && r.packet.wCommand == command ? 1 : 0;
        return n;
    }

    bool takesRequests = true; // false: the host has no link control to hand requests to
    std::vector<SentRequest> sent;
    std::deque<SentRequest> pending; // not yet answered
    std::vector<std::pair<uint32_t, std::string>> raw;
    std::vector<std::pair<int, int>> localEvents;
};

struct GridRow {
    PluRow item;
    bool checked = false;
    bool gone = false; // the grid row shows no item
};

class FakeItems : public ITransferItems {
public:
    void Add(int plu, const std::string& name, bool checked = true)
    {
        GridRow r;
        r.item.Set(1, "1");
        r.item.Set(2, std::to_string(plu));
        r.item.Set(4, "1");
        r.item.Set(6, std::to_string(plu * 10));
        r.item.Set(10, name);
        r.checked = checked;
        rows.push_back(r);
    }
    int RowCount() const override { return static_cast<int>(rows.size()); }
    bool IsRowChecked(int row) const override { return rows.at(row).checked; }
    void SetRowChecked(int row, bool checked) override { rows.at(row).checked = checked; }
    std::string PluNumberText(int row) const override { return rows.at(row).item.GetString(2); }
    // The item the grid row shows, as the sheet's grid items carry their rows.
    const PluRow* ItemOfRow(int row) const override
    {
        if (row < 0 || static_cast<std::size_t>(row) >= rows.size() ||
            rows[static_cast<std::size_t>(row)].gone)
            return nullptr;
        return &rows[static_cast<std::size_t>(row)].item;
    }
    std::vector<int> AllPluNumbers() const override
    {
        std::vector<int> out;
        for (const GridRow& r : rows)
            out.push_back(std::stoi(r.item.GetString(2)));
        return out;
    }
    void PutItemsAside() override
    {
        aside = rows;
        rows.clear();
        ++putAside;
    }
    void RestoreItemsPutAside() override
    {
        rows = aside;
        aside.clear();
    }
    void ForgetItemsPutAside() override { aside.clear(); }
    bool StoreItem(const PluRow& row, const ReceivedFields&, bool update) override
    {
        for (GridRow& r : rows)
            if (update && r.item.GetString(2) == row.GetString(2)) {
                r.item = row;
                ++updated;
                return true;
            }
        GridRow g;
        g.item = row;
        rows.push_back(g);
        return false;
    }
    void RemoveItems(const std::vector<int>& gridRows) override
    {
        removed.clear();
        std::vector<bool> gone(rows.size(), false);
        for (int r : gridRows)
            if (r >= 0 && static_cast<std::size_t>(r) < rows.size()) {
                gone[static_cast<std::size_t>(r)] = true;
                removed.push_back(std::stoi(rows[static_cast<std::size_t>(r)].item.GetString(2)));
            }
        std::vector<GridRow> keep;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (!gone[i])
                keep.push_back(rows[i]);
        rows = keep;
    }
    void ClearDeleteInScale() override { ++deleteBoxCleared; }
    std::vector<bool> Checks() const
    {
        std::vector<bool> out;
        for (const GridRow& r : rows)
            out.push_back(r.checked);
        return out;
    }

    std::vector<GridRow> rows;
    std::vector<GridRow> aside; // put aside by an overwrite upload
    int putAside = 0;
    int updated = 0;
    int deleteBoxCleared = 0;
    std::vector<int> removed;
};

struct ProgressStep {
    int mode = 0;
    CommStatusRecord record;
    std::string address;
};

class FakeProgress : public ITransferProgress {
public:
    void OnProgress(int mode, const CommStatusRecord& record) override
    {
        steps.push_back({mode, record, record.lpszAddress ? record.lpszAddress : ""});
        steps.back().record.lpszAddress = nullptr;
        ends += record.nCode == COMM_CODE_STEP || record.nCode == COMM_CODE_BLOCK ? 0 : 1;
    }
    void ShowMessageOnly(const std::string& text) override { messages.push_back(text); }
    std::vector<int> Codes(const std::string& address = {}) const
    {
        std::vector<int> out;
        for (const ProgressStep& s : steps)
            if (address.empty() || s.address == address)
                out.push_back(s.record.nCode);
        return out;
    }
    const ProgressStep* Last(int code, const std::string& address = {}) const
    {
        for (auto it = steps.rbegin(); it != steps.rend(); ++it)
            if (it->record.nCode == code && (address.empty() || it->address == address))
                return &*it;
        return nullptr;
    }
    std::vector<ProgressStep> steps;
    std::vector<std::string> messages;
    int ends = 0; // reports other than item steps
};

// A status dialog that starts at once (10, then the mode) and stays open until EndDialog.
class FakeDialogs : public ITransferDialogs {
public:
    void RunStatusDialog(const StatusDialogSetup& s, CTransferEngine& owner) override
    {
        setup = s;
        ++opened;
        engine = &owner;
        // What the program handles before the dialog has started (statuses posted meanwhile).
        if (beforeStart)
            beforeStart();
        owner.OnTransferNotify(COMM_NOTIFY_WINDOW, &progress);
        owner.OnTransferNotify(s.mode);
    }
    ITransferProgress* PercentWindow(const std::string& title) override
    {
        percentTitle = title;
        return &percent;
    }
    void EndDialog() { engine->OnTransferNotify(COMM_NOTIFY_END); }

    StatusDialogSetup setup;
    std::function<void()> beforeStart;
    int opened = 0;
    CTransferEngine* engine = nullptr;
    FakeProgress progress;
    FakeProgress percent;
    std::string percentTitle;
};

// What a scripted scale does with one request.
// Short: an upload reply with the item's key but cut off before the end of the record.
enum class Answer { Ack, Refuse, E88, E99, E98, Silent, WrongKey, Repeat, Short };

// A packet-level scale: items kept by PLU number, a script of answers consumed request by request
// (then Ack), the reply built as the interpreter's result record.
class ScriptedScale {
public:
    std::deque<Answer> script;
    Answer always = Answer::Ack;
    std::map<int, std::string> items; // PLU -> name
    // Every item written, by department and PLU number (the scale keeps items apart by both).
    std::map<std::pair<int, int>, std::string> keyed;
    std::map<int, int> departments; // the department an uploaded PLU comes with (default 1)
    int answered = 0;

    // The reply to a request; nullopt when the scale stays silent.
    std::optional<std::vector<uint8_t>> Reply(const SentRequest& r)
    {
        Answer a = always;
        if (!script.empty()) {
            a = script.front();
            script.pop_front();
        }
        ++answered;
        if (r.packet.byDataCode == 61)
            return Identification();
        std::vector<uint8_t> rec(
            r.packet.wCommand == IP_CMD_READ ? PLU_TRANSFER_RECORD_SIZE : PLU_ACK_RECORD_SIZE, 0);
        auto key = [&](int dept, int32_t plu) {
            rec[0] = static_cast<uint8_t>(dept);
            rec[1] = static_cast<uint8_t>(dept >> 8);
            std::memcpy(rec.data() + 2, &plu, 4);
        };
        auto text = [&](const char* t) {
            std::memcpy(rec.data() + PLU_RESULT_TEXT_OFFSET, t, std::strlen(t));
        };
        switch (a) {
        case Answer::Silent:
            return std::nullopt;
        case Answer::Refuse:
            text(r.packet.wCommand == IP_CMD_READ ? "R02:E33" : "W02:E33");
            return rec;
        case Answer::E88:
            text("W02:E88");
            return rec;
        case Answer::E99:
            text(r.packet.wCommand == IP_CMD_READ ? "R02:E99" : "W02:E99");
            return rec;
        case Answer::E98:
            text("R02:E98");
            return rec;
        case Answer::WrongKey:
            key(1, r.Plu() + 1000);
            text("GL");
            return rec;
        default:
            break;
        }
        switch (r.packet.wCommand) {
        case IP_CMD_WRITE: {
            PLU_TRANSFER_RECORD in;
            std::memcpy(&in, r.data.data(), sizeof in);
            const int32_t plu = in.nPluNo; // packed members: read by value
            const int dept = in.wDeptNo;
            items[plu] = in.szField010;
            keyed[{dept, plu}] = in.szField010;
            key(dept, plu);
            text("GL");
            return rec;
        }
        case IP_CMD_DELETE: {
            const int dept = r.data.size() >= 2 ? r.data[0] | r.data[1] << 8 : 1;
            items.erase(r.Plu());
            keyed.erase({dept, r.Plu()});
            key(dept, r.Plu());
            text("GL");
            return rec;
        }
        case IP_CMD_DELETE_ALL:
            items.clear();
            keyed.clear();
            key(1, 1);
            text("GL");
            return rec;
        case IP_CMD_READ: {
            // The first item at or after the number asked for; the end mark after the last.
            int asked = r.Plu();
            if (a == Answer::Repeat)
                asked = lastRead;
            const auto it = items.lower_bound(asked);
            if (it == items.end()) {
                key(0, 65535);
                text("R02:E95");
                return rec;
            }
            PLU_TRANSFER_RECORD out;
            std::memset(&out, 0, sizeof out);
            out.wDeptNo = static_cast<uint16_t>(departments.count(it->first) ? departments[it->first] : 1);
            out.nPluNo = it->first;
            out.nField006 = it->first * 10;
            std::snprintf(out.szField010, sizeof out.szField010, "%s", it->second.c_str());
            std::memcpy(rec.data(), &out, sizeof out);
            lastRead = it->first;
            if (a == Answer::Short)
                rec.resize(64);
            return rec;
        }
        default:
            return rec;
        }
    }

    std::vector<uint8_t> Identification() const
    {
        std::vector<uint8_t> rec(IDENTIFY_RECORD_SIZE, 0);
        if (!identifies)
            return rec;
        rec[0] = 1;
        const uint16_t model = identifiedModel;
        std::memcpy(rec.data() + IDENTIFY_OFFSET_MODEL, &model, 2);
        std::memcpy(rec.data() + IDENTIFY_OFFSET_VERSION_MAJOR, &major, 4);
        std::memcpy(rec.data() + IDENTIFY_OFFSET_VERSION_MINOR, &minor, 4);
        return rec;
    }
    bool identifies = true;
    uint16_t identifiedModel = 300;
    int32_t major = 10;
    int32_t minor = 43;
    int lastRead = 0;
};

// Routes a reply as the host view does: by command to the reply exports.
inline int Deliver(CTransferEngine& engine, const SentRequest& r, std::vector<uint8_t>& data)
{
    INTERPRETER_PACKET p = r.packet;
    p.lpszAddress = r.address.c_str();
    p.lpData = data.data();
    p.wDataLength = static_cast<uint16_t>(data.size());
    if (r.packet.byDataCode == 61) {
        p.byDataCode = 61;
        p.wDeviceModel = 300;
    }
    switch (p.wCommand) {
    case IP_CMD_READ:
        return engine.OnUploadReply(p);
    case IP_CMD_WRITE:
        return engine.OnDownloadReply(p);
    case IP_CMD_DELETE:
    case IP_CMD_DELETE_ALL:
        return engine.OnDeleteReply(p);
    default:
        return engine.OnCommandReply(p);
    }
}

} // namespace nvtest
