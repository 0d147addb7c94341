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

    // From any thread: a queued call of Run, unless one is queued already.
    void Wake()
    {
        if (!wakePending.exchange(true))
            CallAfter([this] { Run(); }); // thread-safe: queues an event and wakes wx
    }

    // The wxTimer for the earliest due time (stopped when no timer is set). A timer that is already
    // armed for that time is left running.
    void Arm()
    {
        const std::int64_t due = loop.NextTimerDue();
        if (due < 0) {
            timer.Stop();
            armedFor = -1;
            return;
        }
        if (due == armedFor && timer.IsRunning())
            return;
        const std::int64_t delay = std::max<std::int64_t>(1, due - Clock::NowMs());
        timer.StartOnce(static_cast<int>(std::min<std::int64_t>(delay, 1 << 30)));
        armedFor = due;
    }

    // Before a handler runs (see BeforeDispatch): whatever wx loop runs while it does, the one of a
    // modal dialog it opens included, gets the next timer and the work still queued.
    void BeforeDispatch()
    {
        Arm();
        if (loop.QueuedCount() > 0)
            Wake();
    }

    WxEventLoop& loop;
    wxTimer timer;
    std::int64_t armedFor = -1;
    std::atomic<bool> wakePending{false};
};

WxEventLoop::WxEventLoop() : m_impl(std::make_unique<Impl>(*this))
{
    Impl* impl = m_impl.get();
    SetWakeHook([impl] { impl->Wake(); });
}

WxEventLoop::~WxEventLoop()
{
    SetWakeHook({});
    m_impl.reset(); // drops the queued wake-ups with the handler
}

void WxEventLoop::BeforeDispatch()
{
    if (m_impl)
        m_impl->BeforeDispatch();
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
