#pragma once
// What the view needs of the scale network control (Cnetctrl). The control implements this; the
// view works without one (no list, no target).
#include "common/include/ScaleNetInfo.h"
#include "platform/MessageRouter.h"

#include <cstdint>
#include <vector>

// The scale network control (network type 2, TCP/IP).
class INetControl {
public:
    virtual ~INetControl() = default;
    // The message target of the control: the plug-in sends WM_NET_COMMAND / WM_NET_LOCAL_EVENT there.
    virtual plat::Handle CommandHandle() const = 0;
    // The scale list (at most SCALE_LIST_MAX entries). The view writes entry statuses (replies).
    virtual std::vector<ScaleNetInfo>& ScaleList() = 0;
    // The entry's traffic has ended (a status of 9 and above): a reply changes its status no more.
    virtual bool IsTrafficEnded(int index)
    {
        const std::vector<ScaleNetInfo>& list = ScaleList();
        return index < 0 || index >= static_cast<int>(list.size()) ||
               list[static_cast<std::size_t>(index)].status >= SCALE_STATUS_FINISHED;
    }
    // 1 upload, 2 download, 3 delete.
    virtual void SetTransferMode(int mode) = 0;
    // Listed addresses become ready (0), every other entry not selected (10); each entry reported.
    virtual void MarkSelectedScales(const uint32_t* addresses, int count) = 0;
    // Sends the last raw frame of a slot again (a result 'E' with value 254).
    virtual void Resend(int slot) = 0;
};
