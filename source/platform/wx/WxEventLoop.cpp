#include "platform/wx/WxEventLoop.h"

#include "platform/DateTime.h"

#include <algorithm>
#include <atomic>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/timer.h>

namespace plat {

struct WxEventLoop::Impl : public wxEvtHandler {
    explicit Impl(WxEventLoop& owner) : loop(owner), timer(this)
    {
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Run(); });
    }
    ~Impl() override { timer.Stop(); }

    // On the wx main thread: the queued work and the due timers, then the timer for the next one.
    void Run()
    {
        wakePending = false;
        loop.RunPending();
        Arm();
    }

    void Arm()
    {
        std::int64_t due = loop.NextTimerDue();
        if (due < 0) {
            timer.Stop();
            return;
        }
        std::int64_t delay = std::max<std::int64_t>(1, due - Clock::NowMs());
        timer.StartOnce(static_cast<int>(std::min<std::int64_t>(delay, 1 << 30)));
    }

    WxEventLoop& loop;
    wxTimer timer;
    std::atomic<bool> wakePending{false};
};

WxEventLoop::WxEventLoop() : m_impl(std::make_unique<Impl>(*this))
{
    Impl* impl = m_impl.get();
    SetWakeHook([impl] {
        if (!impl->wakePending.exchange(true))
            impl->CallAfter([impl] { impl->Run(); }); // thread-safe: queues an event and wakes wx
    });
}

WxEventLoop::~WxEventLoop()
{
    SetWakeHook({});
    m_impl.reset(); // drops the queued wake-ups with the handler
}

bool WxEventLoop::PumpOnce()
{
    bool ran = EventLoop::PumpOnce();
    if (m_impl)
        m_impl->Arm();
    if (ran)
        return true;
    if (wxTheApp)
        wxTheApp->ProcessPendingEvents();
    if (wxEventLoopBase* active = wxEventLoopBase::GetActive())
        return active->DispatchTimeout(0) > 0;
    return false;
}

} // namespace plat
