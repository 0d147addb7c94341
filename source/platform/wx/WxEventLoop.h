#pragma once
// The program's event loop: the message router's queue and timers run on the wx main thread.
// Work posted from any thread wakes the wx loop (a queued call on a private event handler); the
// due timers are driven by a one-shot wxTimer armed for the earliest due time.
// Whatever wx loop runs, the main one or a modal dialog's, runs them: before each handler is called
// the wxTimer is armed for the next due time and a wake-up is queued for the work still waiting, so
// a handler that opens a modal dialog does not hold up the timers and messages behind it.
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

protected:
    void BeforeDispatch() override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace plat
