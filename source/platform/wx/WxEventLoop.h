#pragma once
// The program's event loop: the message router's queue and timers run on the wx main thread.
// Work posted from any thread wakes the wx loop (a queued call on a private event handler); the
// due timers are driven by a one-shot wxTimer armed for the earliest due time.
// Construct it on the wx main thread once the wxApp exists; destroy it before the app goes.
#include "platform/EventLoop.h"

#include <memory>

namespace plat {

class WxEventLoop : public EventLoop {
public:
    WxEventLoop();
    ~WxEventLoop() override;
    // Our queued work or due timer first, else one pending wx event.
    bool PumpOnce() override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace plat
