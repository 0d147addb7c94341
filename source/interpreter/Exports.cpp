// The ten exports of PX300Interpreter.so. C linkage, default visibility; everything else in the
// plug-in is hidden. Each call is serialised by one lock (the communication library calls from its
// own threads) and nothing is thrown across the boundary.
#include "interpreter/PX300Interpreter.h"

#include <mutex>

#define PX300_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_lock;

CPX300Interpreter& Interpreter()
{
    static CPX300Interpreter interpreter; // lives from load to unload
    return interpreter;
}

template <class Fn> int Guarded(Fn fn) noexcept
{
    try {
        std::lock_guard<std::mutex> lock(g_lock);
        return fn(Interpreter());
    } catch (...) {
        return 0;
    }
}

// Construct the interpreter at load time rather than at the first call.
[[maybe_unused]] const bool g_constructed = (Interpreter(), true);

} // namespace

PX300_EXPORT int Initialize(void*)
{
    return 1;
}

PX300_EXPORT int GetLibraryInfo(unsigned char* info)
{
    if (!info)
        return 0;
    const unsigned char version[5] = {1, 0, 7, 1, 9};
    for (int i = 0; i < 5; ++i)
        info[2 + i] = version[i];
    return 1;
}

PX300_EXPORT int OnConnect(void)
{
    return 1;
}

PX300_EXPORT int OnDisconnect(void)
{
    return 1;
}

PX300_EXPORT int RunCommand(int, int)
{
    return 0;
}

PX300_EXPORT int Deinterpret(INTERPRETER_PACKET* packet, unsigned char* out, int follow)
{
    return Guarded([&](CPX300Interpreter& in) { return in.Deinterpret(packet, out, follow); });
}

PX300_EXPORT int Interpret(INTERPRETER_PACKET* packet)
{
    return Guarded([&](CPX300Interpreter& in) { return in.Interpret(packet); });
}

PX300_EXPORT int AddBuffer(const char* address, int reserved, int scaleNo, int dataCode)
{
    return Guarded([&](CPX300Interpreter& in) { return in.AddBuffer(address, reserved, scaleNo, dataCode); });
}

PX300_EXPORT int DeleteBuffer(const char* address, int a, int b, int dataCode)
{
    return Guarded([&](CPX300Interpreter& in) { return in.DeleteBuffer(address, a, b, dataCode); });
}

PX300_EXPORT int SetDataStruct(int dataCode)
{
    return Guarded([&](CPX300Interpreter& in) { return in.SetDataStruct(dataCode); });
}

// Not one of the ten: the communication library names the DATAOPTION.INI it was given.
PX300_EXPORT int SetDataOptionFile(const char* path)
{
    return Guarded([&](CPX300Interpreter& in) {
        in.PluCodec().SetDataOptionFile(path ? path : "");
        return 1;
    });
}
