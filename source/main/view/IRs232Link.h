#pragma once
// What the view needs of the RS-232 link control (network type 1). The control implements this; the
// view works without one (no target, COM port 0).
#include "platform/MessageRouter.h"

class IRs232Link {
public:
    virtual ~IRs232Link() = default;
    virtual plat::Handle CommandHandle() const = 0;
    // The COM port number of the link.
    virtual int ComPort() const = 0;
};
