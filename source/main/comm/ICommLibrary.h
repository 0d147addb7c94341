#pragma once
// The communication library as the link controls call it: the exports of ROREVED.so behind an
// interface, so that a control can be tested over a fake library. Exports() is the real one.
#include "common/include/CommLibrary.h"

#include <cstdint>

class ICommLibrary {
public:
    virtual ~ICommLibrary() = default;
    virtual int SetCommLibrary(int kind, const char* transportFile, int reserved) = 0;
    virtual int AddInterpreter(int group, int code, const char* file) = 0;
    virtual int SetDataOptionFilePath(const char* path) = 0;
    virtual int AddConnectionEx(const ConnectDescriptor& descriptor) = 0;
    virtual int AddProcConnection(int linkType, const char* address, uint16_t port, int group,
                                  int interpreter, int timeout, int retry, int param,
                                  PFN_COMM_RECEIVE receive, PFN_COMM_STATUS status) = 0;
    virtual int AddProcConnectionEx(int linkType, const char* address, uint16_t port, int group,
                                    int interpreter, int timeout, int retry, int param,
                                    PFN_COMM_RECEIVE receive, PFN_COMM_STATUS status, int connectNo,
                                    int reserved) = 0;
    virtual int Connect(const char* address, int connectNo) = 0;
    virtual int Disconnect(const char* address, int connectNo) = 0;
    virtual int SendDataEx(const INTERPRETER_PACKET& packet) = 0;
    virtual int GetConnectInfoEx(const char* address, int connectNo, ConnectDescriptor* descriptor) = 0;
    virtual int SetConnectInfoEx(const char* address, int connectNo, const ConnectDescriptor& descriptor) = 0;
    virtual int CheckIp(int kind, const char* address, uint16_t port) = 0;
    // Ends every connection of the library (when the control goes).
    virtual int CloseCommLibrary() = 0;

    // The exports of ROREVED.so.
    static ICommLibrary& Exports();
};
