// The uploader's delivery through the communication library: one connection per pool slot at a
// time (connection number = the slot, matched with the scale's address; the connection is removed
// from the library when the slot is done with the scale), the PX300 interpreter loaded from the
// program folder. An item record (414005) becomes a PLU transfer record (the one layout table
// kPluFieldLayout, through FillPluRecord of common/plu, which the item editor uses too) sent with
// data code 241, command 3; the reply's record key says whether the scale took it (a key of 0 with
// E88 / E99 in its text: the scale is full). A request without a reply is sent again up to three
// times. Other kinds of data records, and every record for a model without an interpreter here (only
// the PX300's exists), are reported as not sent. An item record carries the department its line
// gives. Its texts go in the code page of the country of the program that made the file; a text that
// code page cannot hold is sent as the code page holds it, a text longer than the PX300 keeps is cut
// to what it keeps at a whole character, and the record's report names both.
//
// The item line's tokens are mapped to PLU field numbers through the item line's layout in the
// definition files the file was made with (DefinitionsFolder): the field item for 401000 + n lands
// in the token that the separators before its conversion make.
#include "common/include/CommLibrary.h"
#include "common/plu/PluTextCheck.h"
#include "common/plu/PluTransferRecord.h"
#include "common/scheduler/SchedulerInfo.h"
#include "platform/CodePage.h"
#include "standins/uploader/Uploader.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

namespace uploader {

namespace {

constexpr int32_t kItemRecord = 414005;
constexpr int kPx300 = 300;

// Field code -> token index of a line layout.
std::map<int32_t, std::size_t> TokenIndexes(const _define_fs& layout)
{
    std::map<int32_t, std::size_t> out;
    std::size_t separators = 0;
    bool quoted = false;
    auto walk = [&](const std::string& text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (quoted && text[i] == '\\')
                ++i;
            else if (text[i] == '"')
                quoted = !quoted;
            else if (!quoted && (text[i] == ',' || text[i] == ';'))
                ++separators;
        }
    };
    for (const _define_listitem& item : layout.items) {
        const int32_t code = item.textList.empty() ? 0 : SchedAtoi(item.textList[0]);
        const std::string& form = item.text2;
        if (code <= 0) {
            walk(form);
            continue;
        }
        std::size_t conv = form.find('%');
        while (conv != std::string::npos && conv + 1 < form.size() && form[conv + 1] == '%')
            conv = form.find('%', conv + 2);
        walk(form.substr(0, conv == std::string::npos ? form.size() : conv));
        out[code] = separators;
        if (conv != std::string::npos)
            walk(form.substr(conv));
    }
    return out;
}

// One slot's connection to its current scale: the replies and states the library's callbacks bring.
struct Link {
    std::mutex lock;
    std::condition_variable changed;
    int state = 0;           // last connection state
    bool replied = false;    // a reply arrived for the request in flight
    int32_t replyPlu = -1;   // its record key
    std::string replyText;   // its text
    unsigned generation = 0; // bumped by every callback
};

std::mutex g_linksLock;
std::map<std::pair<std::string, int>, Link*> g_links;

Link* Find(const char* address, int number)
{
    std::lock_guard<std::mutex> lock(g_linksLock);
    const auto it = g_links.find({address ? address : "", number});
    return it == g_links.end() ? nullptr : it->second;
}

extern "C" int UploaderReceive(INTERPRETER_PACKET packet)
{
    Link* link = Find(packet.lpszAddress, packet.nScaleNo);
    if (!link)
        return 1;
    int dept = 0;
    int32_t plu = 0;
    const bool keyed = ReadRecordKey(packet.lpData, packet.wDataLength, dept, plu);
    std::lock_guard<std::mutex> lock(link->lock);
    link->replied = true;
    link->replyPlu = keyed ? plu : 0;
    link->replyText = ReadRecordText(packet.lpData, packet.wDataLength);
    ++link->generation;
    link->changed.notify_all();
    return 1;
}

extern "C" int UploaderStatus(int16_t number, const char* address, int32_t, int32_t, int32_t,
                              const uint16_t* state)
{
    Link* link = Find(address, number);
    if (!link || !state)
        return 1;
    std::lock_guard<std::mutex> lock(link->lock);
    link->state = *state;
    ++link->generation;
    link->changed.notify_all();
    return 1;
}

// A connection state that ends a request: the link could not be made again (after a drop), or
// the request failed on it.
bool Ends(int state)
{
    return state == COMM_STATE_CONNECT_FAILED || state >= COMM_STATE_NO_REPLY;
}

// A state that ended a request, in words for the transmission log.
std::string StateText(int state)
{
    switch (state) {
    case COMM_STATE_CONNECT_FAILED:
        return "Connection refused";
    case COMM_STATE_NO_REPLY:
        return "No answer from the scale";
    case COMM_STATE_CANNOT_SEND:
        return "The request cannot be sent";
    case COMM_STATE_LOST:
        return "Connection lost";
    default:
        return "The connection failed (state " + std::to_string(state) + ")";
    }
}

class LibraryDelivery : public IScaleDelivery {
public:
    LibraryDelivery(const std::string& programFolder, int pool, const std::string& definitionsFolder,
                    const std::string& country)
        : m_slots(static_cast<std::size_t>(std::max(pool, 1)))
    {
        m_engine.SetWorkDirectory(definitionsFolder.empty() ? programFolder : definitionsFolder);
        m_engine.Initialize("");
        _recordhead* rec = nullptr;
        if (m_engine.GetDefineById(kItemRecord, rec) && rec->kind == "FS")
            m_itemFields = TokenIndexes(*static_cast<const _define_fs*>(rec));
        m_options.country = country.empty() ? m_engine.GetProgramSetting().country : country;
        m_options.codePage = plat::CodePageForCountry(m_options.country).codePage;
        m_options.departments = true;
        SetCommLibrary(COMM_KIND_TCPIP, "ZEVTCPIP.DLL", 1);
        m_px300 = AddInterpreter(100, kPx300, "PX300Interpreter.dll") == 1;
    }
    ~LibraryDelivery() override { CloseCommLibrary(); }

    bool Open(const PutScale& scale, int slot, std::string& message) override
    {
        Slot& s = m_slots.at(static_cast<std::size_t>(slot));
        s.unsupported = scale.model != kPx300 || !m_px300;
        s.registered = false;
        if (s.unsupported)
            return true; // its records are reported as not sent
        s.link = std::make_unique<Link>();
        {
            std::lock_guard<std::mutex> lock(g_linksLock);
            g_links[{scale.address, slot}] = s.link.get();
        }
        s.registered = true;
        AddProcConnectionEx(LINK_TCPIP, scale.address.c_str(), static_cast<uint16_t>(scale.port), 100, kPx300,
                            3000, 3, 10, &UploaderReceive, &UploaderStatus, slot, 0);
        if (Connect(scale.address.c_str(), slot) != 1) {
            message = "The scale " + scale.address + " cannot be reached";
            Forget(scale, slot);
            return false;
        }
        return true;
    }
    Result Deliver(const PutScale& scale, int slot, const PutDataRecord& record,
                   std::string& message) override
    {
        Slot& s = m_slots.at(static_cast<std::size_t>(slot));
        if (s.unsupported) {
            message = "The model " + std::to_string(scale.model) + " is not supported";
            return Result::NotSent;
        }
        if (record.tokens.size() < 3 || SchedAtoi(record.tokens[2]) != kItemRecord) {
            message = "Records of kind " + (record.tokens.size() >= 3 ? record.tokens[2] : std::string("?")) +
                      " are not sent to a PX300";
            return Result::NotSent;
        }
        PluRow row;
        for (const auto& [code, at] : m_itemFields)
            if (code > 401000 && code <= 401000 + static_cast<int32_t>(kPluRowFields) - 1 &&
                at < record.tokens.size())
                row.Set(static_cast<std::size_t>(code - 401000), record.tokens[at]);
        PluRecordOptions options = m_options;
        options.versionMajor = scale.versionMajor;
        options.versionMinor = scale.versionMinor;
        options.targetModel = kPx300;
        PLU_TRANSFER_RECORD rec;
        FillPluRecord(row, options, rec);
        // A text the code page cannot hold, or longer than the scale keeps (cut at a whole
        // character), is named: the record's report says "Changed texts".
        message = TextsNotHeld(row, options.codePage);
        if (const std::string cut = TextsCut(row, options.codePage, kPx300); !cut.empty())
            message += (message.empty() ? "" : "; ") + cut;
        Link& link = *s.link;
        for (int attempt = 0; attempt < 3; ++attempt) {
            unsigned seen;
            {
                std::lock_guard<std::mutex> lock(link.lock);
                link.replied = false;
                link.state = 0;
                seen = link.generation;
            }
            INTERPRETER_PACKET p{};
            p.nScaleNo = static_cast<int16_t>(slot); // below kMaxPool: never wraps
            p.lpszAddress = scale.address.c_str();
            p.byLinkType = LINK_TCPIP;
            p.byOption = 1;
            p.byDataCode = 241;
            p.wModel = 100;
            p.wDeviceModel = kPx300;
            p.wCommand = IP_CMD_WRITE;
            p.wDataLength = static_cast<uint16_t>(PLU_TRANSFER_RECORD_SIZE);
            p.lpData = &rec;
            p.nVersionMajor = scale.versionMajor;
            p.nVersionMinor = scale.versionMinor;
            if (SendDataEx(p) != 1) {
                message = "The request cannot be sent";
                return Result::Failed;
            }
            std::unique_lock<std::mutex> lock(link.lock);
            // The library ends every request with a reply or a state (it times out and resends on its
            // own); the bound only keeps a lost callback from holding the scale for ever.
            if (!link.changed.wait_for(lock, std::chrono::minutes(2), [&] {
                    return link.generation != seen && (link.replied || Ends(link.state));
                })) {
                message = "No answer from the scale";
                return Result::Failed;
            }
            if (Ends(link.state)) {
                message = StateText(link.state);
                return Result::Failed;
            }
            if (link.replyPlu != 0)
                return Result::Delivered;
            if (link.replyText.find("E88") != std::string::npos ||
                link.replyText.find("E99") != std::string::npos) {
                message = "The scale is full (" + link.replyText + ")";
                return Result::Failed;
            }
        }
        message = "The scale did not take the record";
        return Result::Failed;
    }

    void Close(const PutScale& scale, int slot) override
    {
        if (m_slots.at(static_cast<std::size_t>(slot)).registered)
            Forget(scale, slot);
    }

private:
    struct Slot {
        std::unique_ptr<Link> link;
        bool unsupported = false;
        bool registered = false; // its link is known to the callbacks and the library
    };
    // The slot's connection ends and is removed from the library (whose thread then calls no callback
    // of it any more), and the callbacks no longer find its link.
    void Forget(const PutScale& scale, int slot)
    {
        Disconnect(scale.address.c_str(), slot);
        RemoveConnection(scale.address.c_str(), slot);
        std::lock_guard<std::mutex> lock(g_linksLock);
        g_links.erase({scale.address, slot});
        m_slots[static_cast<std::size_t>(slot)].registered = false;
    }

    CSchedulerInfo m_engine;
    std::map<int32_t, std::size_t> m_itemFields;
    PluRecordOptions m_options; // the country, its code page and departments, for every scale
    bool m_px300 = false;
    std::vector<Slot> m_slots; // one per pool slot, each touched only by its slot's thread
};

} // namespace

std::string DefinitionsFolder(const std::string& startPath, const std::string& programFolder)
{
    const std::size_t slash = startPath.rfind('/');
    if (slash == std::string::npos)
        return programFolder; // found on the search path: no folder of its own
    std::error_code error;
    const std::filesystem::path folder =
        std::filesystem::absolute(slash == 0 ? std::string("/") : startPath.substr(0, slash), error);
    if (error)
        return programFolder;
    CSchedulerInfo engine;
    engine.SetWorkDirectory(folder.lexically_normal().string());
    return engine.LoadDefinitions(std::string()) > 0 ? engine.GetWorkDirectory() : programFolder;
}

std::unique_ptr<IScaleDelivery> MakeLibraryDelivery(const std::string& programFolder, int pool,
                                                    const std::string& definitionsFolder,
                                                    const std::string& country)
{
    return std::make_unique<LibraryDelivery>(programFolder, pool, definitionsFolder, country);
}

} // namespace uploader
