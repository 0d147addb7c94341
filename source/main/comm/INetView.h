#pragma once
// What the scale network control calls on the main view (CVRKmgrView, Part of the plug-in host): the
// control reaches the plug-in only through these. Always called on the user-interface thread.
#include "common/include/InterpreterPacket.h"
#include "common/include/ScaleNetInfo.h"

class INetView {
public:
    virtual ~INetView() = default;
    // A library reply, by value (its pointers valid during the call).
    virtual void OnRecvData(const INTERPRETER_PACKET& packet) = 0;
    // Reporting an entry: its list index and a copy.
    virtual void CallSetNetStatus(int index, const ScaleNetInfo& entry) = 0;
    virtual void SendNetList() = 0;
    virtual void OnTransferDelete() = 0;
    // The raw path's completed replies.
    virtual void OnSerialDataRecv(int slot, char letter, const void* data, int length) = 0;
    virtual void OnSerialResult(int slot, int sequence, char request, char result, int value) = 0;
    virtual void CallCodeWrite(int slot, int number, int address, int value, const void* data,
                               int length) = 0;
};
