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

// Hands a data request (read, write, delete, delete all, file command) to the library as a fresh
// packet: the request's fields with `address` and `linkType`, the reserved fields zero. Other commands
// and a request without an address send nothing (0).
inline int SendDataRequest(ICommLibrary& library, const INTERPRETER_PACKET& request, const char* address,
                           uint8_t linkType)
{
    switch (request.wCommand) {
    case IP_CMD_READ:
    case IP_CMD_WRITE:
    case IP_CMD_DELETE:
    case IP_CMD_DELETE_ALL:
    case IP_CMD_FILE:
        break;
    default:
        return 0;
    }
    if (!address)
        return 0;
    INTERPRETER_PACKET p{};
    p.nScaleNo = request.nScaleNo;
    p.lpszAddress = address;
    p.byLinkType = linkType;
    p.byOption = request.byOption;
    p.byDataCode = request.byDataCode;
    p.wModel = request.wModel;
    p.wDeviceModel = request.wDeviceModel;
    p.wCommand = request.wCommand;
    p.wDataLength = request.wDataLength;
    p.lpData = request.lpData;
    p.nVersionMajor = request.nVersionMajor;
    p.nVersionMinor = request.nVersionMinor;
    p.nParam1 = request.nParam1;
    p.nParam2 = request.nParam2;
    return library.SendDataEx(p);
}
