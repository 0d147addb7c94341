// ICommLibrary over the exports of ROREVED.so (linked by import, as the system names it).
#include "main/comm/ICommLibrary.h"

namespace {

// Hands each ICommLibrary call straight to the global function of the same name and returns its
// result unchanged. It holds no state and checks no arguments, so call order is up to the caller:
// Ccommctrl selects the library first, then adds interpreters, and closes it last.
class CCommLibraryExports final : public ICommLibrary {
public:
    int SetCommLibrary(int kind, const char* file, int reserved) override
    {
        // The leading :: is needed here and in the other methods: without it the name finds the
        // member itself, which would call itself without end.
        return ::SetCommLibrary(kind, file, reserved);
    }
    int AddInterpreter(int group, int code, const char* file) override
    {
        return ::AddInterpreter(group, code, file);
    }
    // Ccommctrl passes the text of a local string, so the pointer is good only during the call.
    int SetDataOptionFilePath(const char* path) override { return ::SetDataOptionFilePath(path); }
    int AddConnectionEx(const ConnectDescriptor& d) override { return ::AddConnectionEx(d); }
    int AddProcConnection(int link, const char* address, uint16_t port, int group, int interpreter,
                          int timeout, int retry, int param, PFN_COMM_RECEIVE receive,
                          PFN_COMM_STATUS status) override
    {
        return ::AddProcConnection(link, address, port, group, interpreter, timeout, retry, param, receive,
                                   status);
    }
    int AddProcConnectionEx(int link, const char* address, uint16_t port, int group, int interpreter,
                            int timeout, int retry, int param, PFN_COMM_RECEIVE receive,
                            PFN_COMM_STATUS status, int no, int reserved) override
    {
        return ::AddProcConnectionEx(link, address, port, group, interpreter, timeout, retry, param, receive,
                                     status, no, reserved);
    }
    int Connect(const char* address, int no) override { return ::Connect(address, no); }
    int Disconnect(const char* address, int no) override { return ::Disconnect(address, no); }
    int SendDataEx(const INTERPRETER_PACKET& p) override { return ::SendDataEx(p); }
    // Fills the caller's `d`; Ccommctrl::UpdateConnectInfo changes a few fields of it and writes
    // the whole back through SetConnectInfoEx.
    int GetConnectInfoEx(const char* address, int no, ConnectDescriptor* d) override
    {
        return ::GetConnectInfoEx(address, no, d);
    }
    int SetConnectInfoEx(const char* address, int no, const ConnectDescriptor& d) override
    {
        return ::SetConnectInfoEx(address, no, d);
    }
    int CheckIp(int kind, const char* address, uint16_t port) override
    {
        return ::CheckIp(kind, address, port);
    }
    int CloseCommLibrary() override { return ::CloseCommLibrary(); }
};

} // namespace

ICommLibrary& ICommLibrary::Exports()
{
    // Built on the first call, once even if threads race; callers share this object and must not
    // delete it.
    static CCommLibraryExports exports;
    return exports;
}
