#include "platform/DesktopOpener.h"

#include "platform/EventLoop.h"
#include "platform/LoopQueue.h"
#include "platform/Process.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace plat {

namespace {

std::atomic<IDesktopOpener*> g_opener{nullptr};

// Runs `done` on the main loop; without one it is dropped.
void Answer(const std::shared_ptr<LoopQueue>& queue, IDesktopOpener::Done done, bool ok, std::string error)
{
    if (!queue || !done)
        return;
    queue->Post([done = std::move(done), ok, error = std::move(error)] { done(ok, error); });
}

} // namespace

bool IsWebAddress(const std::string& address)
{
    std::string rest;
    if (address.rfind("http://", 0) == 0)
        rest = address.substr(7);
    else if (address.rfind("https://", 0) == 0)
        rest = address.substr(8);
    else
        return false;
    if (rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#')
        return false;
    for (unsigned char c : address)
        if (c <= ' ' || c == 0x7F)
            return false;
    return true;
}

void XdgOpener::Open(const std::string& address, Done done)
{
    EventLoop* loop = EventLoop::Main();
    std::shared_ptr<LoopQueue> queue = loop ? loop->Queue() : nullptr;
    if (!IsWebAddress(address)) {
        Answer(queue, std::move(done), false, "Not a web address: \"" + address + "\"");
        return;
    }
    std::vector<std::string> argv = m_program;
    argv.push_back(address);
    auto process = std::make_shared<Process>();
    if (!process->Start(argv)) {
        Answer(queue, std::move(done), false, process->Error());
        return;
    }
    // The opener may run as long as the browser it started: wait for it on a thread of its own.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_answerWithinMs);
    std::thread([process, queue, done = std::move(done), limit, program = argv.front()]() mutable {
        const ExitStatus st = process->Wait();
        if (st.Success() || std::chrono::steady_clock::now() > limit) {
            // Ended well, or handed over long ago (a browser that ends later is not the page failing).
            if (st.Success())
                Answer(queue, std::move(done), true, {});
            return;
        }
        const std::string why = st.exited ? program + " ended with code " + std::to_string(st.code)
                                          : program + " ended by signal " + std::to_string(st.signal);
        Answer(queue, std::move(done), false, why);
    }).detach();
}

IDesktopOpener& DesktopOpener()
{
    static XdgOpener standard;
    IDesktopOpener* o = g_opener.load();
    return o ? *o : standard;
}

void SetDesktopOpener(IDesktopOpener* opener)
{
    g_opener.store(opener);
}

} // namespace plat
