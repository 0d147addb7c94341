#pragma once
// What the transfer engine talks to, each behind a small interface so that the engine runs without
// windows and without the rest of the editor:
//  - ITransferHost: the host's command window (requests, raw frames, local events);
//  - ITransferProgress: the running status dialog (progress records, the message area);
//  - ITransferDialogs: opens the status dialog and the percent window;
//  - ITransferItems: the item grid and the item rows (check marks, PLU numbers, the upload's store);
//  - TransferScales: the checked scales of the editor's scale list and the list's index lookup.
// CRouterTransferHost is the host link over the message router (WM_NET_COMMAND, WM_NET_LOCAL_EVENT).
#include "common/include/CommStatus.h"
#include "common/include/InterpreterPacket.h"
#include "common/include/ScaleNetInfo.h"
#include "common/plu/PluRow.h"
#include "common/plu/PluTransferRecord.h"
#include "common/progress/CommProgressSink.h"
#include "platform/MessageRouter.h"

#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class CTransferEngine;

class ITransferHost {
public:
    virtual ~ITransferHost() = default;
    // A request (wParam 0, lParam the packet); returns when the host has handed it on. False when
    // nothing took it (no link control to send to): nothing will ever answer it.
    virtual bool SendCommand(const INTERPRETER_PACKET& packet) = 0;
    // A raw frame: wParam = length | slot << 16, the bytes.
    virtual void SendRawFrame(uint32_t wParam, const char* bytes) = 0;
    // A local event (9: the scale at IP-list index lParam is finished).
    virtual void LocalEvent(int wParam, int lParam) = 0;
};

// Where the host wants the requests and local events: its command window and message numbers.
struct HostEndpoints {
    plat::Handle commandTarget = 0;
    unsigned commandMsg = 0;
    plat::Handle localTarget = 0;
    unsigned localMsg = 0;
};

class CRouterTransferHost : public ITransferHost {
public:
    // The endpoints are read at every send, so that values the host gives (or changes) after the
    // link was made are the ones used.
    explicit CRouterTransferHost(std::function<HostEndpoints()> endpoints) : m_endpoints(std::move(endpoints))
    {
    }
    CRouterTransferHost(plat::Handle commandTarget, unsigned commandMsg, plat::Handle localTarget,
                        unsigned localMsg)
        : m_endpoints([e = HostEndpoints{commandTarget, commandMsg, localTarget, localMsg}] { return e; })
    {
    }
    bool SendCommand(const INTERPRETER_PACKET& packet) override
    {
        const HostEndpoints e = m_endpoints();
        if (!plat::MessageRouter::IsHandle(e.commandTarget))
            return false;
        plat::MessageRouter::Send(e.commandTarget, e.commandMsg, 0, reinterpret_cast<std::intptr_t>(&packet));
        return true;
    }
    void SendRawFrame(uint32_t wParam, const char* bytes) override
    {
        const HostEndpoints e = m_endpoints();
        plat::MessageRouter::Send(e.commandTarget, e.commandMsg, wParam,
                                  reinterpret_cast<std::intptr_t>(bytes));
    }
    void LocalEvent(int wParam, int lParam) override
    {
        const HostEndpoints e = m_endpoints();
        plat::MessageRouter::Send(e.localTarget, e.localMsg, static_cast<std::uintptr_t>(wParam), lParam);
    }

private:
    std::function<HostEndpoints()> m_endpoints;
};

// The running status dialog (its model): progress records and the message area.
using ITransferProgress = ICommProgressSink;

// What the status dialog starts with.
struct StatusDialogSetup {
    int mode = 1;                                    // COMM_MODE_...
    int total = 0;                                   // items
    int forcedOneBar = 1;                            // 3 on RS-232 (one bar), 1 on TCP/IP
    std::string rootPath;                            // for the caption file
    std::string country;                             // for the caption file
    std::vector<std::pair<std::string, int>> scales; // IP text, scale number
};

class ITransferDialogs {
public:
    virtual ~ITransferDialogs() = default;
    // Opens the status dialog (modal in the program). The dialog calls owner.OnTransferNotify(10, itself)
    // and then owner.OnTransferNotify(mode); when the user ends it, owner.OnTransferNotify(9).
    virtual void RunStatusDialog(const StatusDialogSetup& setup, CTransferEngine& owner) = 0;
    // The modeless percent window of work inside the editor; null when there is none.
    virtual ITransferProgress* PercentWindow(const std::string& title) = 0;
};

class ITransferItems {
public:
    virtual ~ITransferItems() = default;
    virtual int RowCount() const = 0;
    virtual bool IsRowChecked(int row) const = 0;
    virtual void SetRowChecked(int row, bool checked) = 0;
    // The text of the row's cell in the column that shows field 2 (the PLU number).
    virtual std::string PluNumberText(int row) const = 0;
    // The text of the row's department cell ("1" when departments are off).
    virtual std::string DepartmentText(int row) const { return "1"; }
    virtual bool DepartmentsOn() const { return false; }
    // The item that grid row `row` shows (the row the user checked, by its identity); null when none.
    virtual const PluRow* ItemOfRow(int row) const = 0;
    // Every item row (the 100-number rule looks at all of them, checked or not).
    virtual std::vector<int> AllPluNumbers() const = 0;

    // ---- the upload's row store
    // Overwrite: the rows, their index, the grid's items and the modified flag are put aside, and
    // the editor is left empty for the received items.
    virtual void PutItemsAside() = 0;
    // The upload did not reach its normal end: the received items go, and the items put aside come
    // back as they were (the grid's order and check marks, the modified flag).
    virtual void RestoreItemsPutAside() = 0;
    // The normal end: the items put aside go; the editor holds the received items.
    virtual void ForgetItemsPutAside() = 0;
    // What a scale sent of a received item besides its values: the fields its record carried (an
    // empty one too) and the scale's model (request model: 300 is the PX300; 0 when not known).
    struct ReceivedFields {
        std::bitset<kPluRowFields> present;
        int model = 0;
    };
    // Stores one received item: a new row unless updating and the item exists (then the fields the
    // scale sent replace the editor's); index, grid and the modified flag follow. True when it
    // replaced an item of the editor, false when it added one.
    virtual bool StoreItem(const PluRow& row, const ReceivedFields& sent, bool update) = 0;
    // The shown text of a lookup field's code; nothing when the field is not a lookup field.
    virtual bool LookupShownText(int field, const std::string& code, std::string& shown) const
    {
        (void)field, (void)code, (void)shown;
        return false;
    }
    virtual void AfterUpload() {} // column widths fitted, title with the row count
    // ---- the editor-only delete all: removes the items these grid rows show, at once
    virtual void RemoveItems(const std::vector<int>& gridRows) = 0;
    // The "Delete in Scale" check box cleared.
    virtual void ClearDeleteInScale() {}
};

// The checked scales of the editor's scale list, in list order, and the list's lookups.
struct TransferScales {
    int listSize = 0; // entries in the list (checked or not)
    std::vector<ScaleNetInfo> checked;
    // The position of a scale in the IP list (FindIpListEntry), -1 when it is not there.
    std::function<int(const std::string& ipText, int scaleNo)> indexOf;
};
