#pragma once
// CLibraryCallbacks<Control>: the communication library's callbacks for one kind of control (the
// network control, the RS-232 link control). The library calls plain functions on its own threads;
// they find the live control of that kind under a lock and queue the work for its message target, so
// the control handles replies and states on the user-interface thread. Replies and states keep their
// order; one posted call hands over everything that arrived until it runs (so a busy user-interface
// thread is not woken once per reply). A control that has gone (or a target that was closed
// meanwhile) gets nothing.
#include "common/include/CommLibrary.h"
#include "common/include/ScaleNetInfo.h"
#include "main/comm/PacketCopy.h"
#include "platform/MessageRouter.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

template <class Control> class CLibraryCallbacks {
public:
    // The control that gets the callbacks from now on, and its message target.
    static void Attach(Control* control, plat::Handle handle)
    {
        std::lock_guard lock(Mutex());
        Instance() = control;
        Target() = handle;
        Waiting().clear(); // what was for an earlier control
        Posted() = false;
        ++Epoch();
    }
    // Nothing goes to `control` any more (when it is still the attached one).
    static void Detach(Control* control)
    {
        std::lock_guard lock(Mutex());
        if (Instance() == control) {
            Instance() = nullptr;
            Target() = 0;
        }
    }

    // A reply: copied off the library's thread, handed to Control::OnLibraryReply.
    static int Receive(INTERPRETER_PACKET packet)
    {
        auto [self, handle] = Current();
        if (!self)
            return 1;
        auto copy = std::make_shared<CPacketCopy>(packet);
        Queue(handle, [self = self, copy] { self->OnLibraryReply(copy->Packet()); });
        return 1;
    }

    // A connection state: the states a control shows go to Control::OnLibraryStatus; others are
    // dropped.
    static int Status(int16_t connectNo, const char* address, int32_t, int32_t, int32_t,
                      const uint16_t* state)
    {
        if (!state)
            return 1;
        const uint16_t s = *state;
        if (s != COMM_STATE_CONNECTED && s != COMM_STATE_CONNECT_FAILED && s != COMM_STATE_NO_REPLY &&
            s != COMM_STATE_CANNOT_SEND && s != COMM_STATE_LOST)
            return 1;
        auto [self, handle] = Current();
        if (!self)
            return 1;
        std::string text =
            address ? std::string(address).substr(0, sizeof(ScaleNetInfo::ipText) - 1) : std::string();
        Queue(handle, [self = self, connectNo, text = std::move(text), s] {
            self->OnLibraryStatus(connectNo, text, s);
        });
        return 1;
    }

private:
    struct Work {
        plat::Handle handle;
        std::function<void()> call;
    };

    static void Queue(plat::Handle handle, std::function<void()> call)
    {
        unsigned epoch;
        {
            std::lock_guard lock(Mutex());
            Waiting().push_back({handle, std::move(call)});
            if (Posted())
                return; // the call posted before takes this one too
            Posted() = true;
            epoch = Epoch();
        }
        if (!plat::MessageRouter::PostCall(handle, [epoch] { Drain(epoch); })) {
            std::lock_guard lock(Mutex());
            if (Epoch() == epoch) {
                Waiting().clear(); // the target is gone
                Posted() = false;
            }
        }
    }
    // On the target's thread: everything that waits, in order.
    static void Drain(unsigned epoch)
    {
        std::vector<Work> work;
        {
            std::lock_guard lock(Mutex());
            if (Epoch() != epoch)
                return; // posted for a control that has been replaced
            work.swap(Waiting());
            Posted() = false;
        }
        for (Work& w : work)
            if (plat::MessageRouter::IsHandle(w.handle))
                w.call();
    }
    static std::vector<Work>& Waiting()
    {
        static std::vector<Work> w;
        return w;
    }
    static bool& Posted()
    {
        static bool p = false;
        return p;
    }
    static unsigned& Epoch()
    {
        static unsigned e = 0;
        return e;
    }
    static std::pair<Control*, plat::Handle> Current()
    {
        std::lock_guard lock(Mutex());
        return {Instance(), Target()};
    }
    static std::mutex& Mutex()
    {
        static std::mutex m;
        return m;
    }
    static Control*& Instance()
    {
        static Control* c = nullptr;
        return c;
    }
    static plat::Handle& Target()
    {
        static plat::Handle h = 0;
        return h;
    }
};
