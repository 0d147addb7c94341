/*
 * Turns calls made through two interfaces into records that a test can inspect afterwards. A
 * recorded call is appended to a public vector, so the order of the vector is the order of the
 * calls, and a test may clear it between steps. Text and payload bytes are copied into strings at
 * that moment, because the pointers handed in may not outlive the call. Tests pick records by call
 * name or compare the whole sequence, and set the answers beforehand through public fields.
 */
#pragma once
// Fakes for the network control's tests: a communication library that records every call with deep
// copies and answers as scripted, and a view that records what the control tells it.
#include "main/comm/ICommLibrary.h"
#include "main/comm/INetView.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

// The records below are filled member by member; the rest stays at its default.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

struct LibCall {
    // Several methods fill this struct by position, so the order of the members matters: a member
    // inserted before text would shift their values.
    std::string fn;
    std::string address;
    int number = 0;
    ConnectDescriptor d{}; // pointers cleared; texts below
    std::string dAddress;
    INTERPRETER_PACKET p{}; // pointers cleared
    std::string data;
    // For GetConnectInfoEx a and b are flags instead: 1 when the caller supplied an address or
    // info buffer, 0 when not.
    int a = 0, b = 0, c = 0; // other integer arguments (port, group, interpreter ...)
    std::string text;        // file or path arguments
};

// Keeps no connection state: a Disconnect without an earlier Connect is recorded and answered like
// one that had it.
class FakeLibrary : public ICommLibrary {
public:
    std::vector<LibCall> calls;
    int setCommResult = 1;
    // Keyed by the file name exactly as passed. A name that is not listed gets 0, the reverse of
    // connectResult, where an unlisted address gets 1.
    std::map<std::string, int> addInterpreterResult{{"PX300Interpreter.dll", 1}};
    std::map<std::string, int> connectResult; // by address; default 1
    int disconnectResult = 1;
    ConnectDescriptor info{}; // what GetConnectInfoEx hands out

    // Returns copies in call order, so a result already taken is unaffected when calls is cleared
    // or grows.
    std::vector<LibCall> Of(const std::string& fn) const
    {
        std::vector<LibCall> out;
        for (const LibCall& c : calls)
            if (c.fn == fn)
                out.push_back(c);
        return out;
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> out;
        for (const LibCall& c : calls)
            out.push_back(c.fn);
        return out;
    }

    int SetCommLibrary(int kind, const char* file, int reserved) override
    {
        calls.push_back({"SetCommLibrary", "", 0, {}, "", {}, "", kind, reserved, 0, file ? file : ""});
        return setCommResult;
    }
    int AddInterpreter(int group, int code, const char* file) override
    {
        calls.push_back({"AddInterpreter", "", 0, {}, "", {}, "", group, code, 0, file ? file : ""});
        const auto it = addInterpreterResult.find(file ? file : "");
        return it == addInterpreterResult.end() ? 0 : it->second;
    }
    int SetDataOptionFilePath(const char* path) override
    {
        calls.push_back({"SetDataOptionFilePath", "", 0, {}, "", {}, "", 0, 0, 0, path ? path : ""});
        return 1;
    }
    int AddConnectionEx(const ConnectDescriptor& d) override
    {
        LibCall c{"AddConnectionEx"};
        c.d = d;
        // The text is taken from the caller's descriptor, then the copied pointer is cleared so
        // that the record never refers to the caller's memory for it.
        c.dAddress = d.lpszAddress ? d.lpszAddress : "";
        c.d.lpszAddress = nullptr;
        c.address = c.dAddress;
        c.number = d.nConnectNo;
        calls.push_back(c);
        return 1;
    }
    int AddProcConnection(int link, const char* address, uint16_t port, int group, int interpreter,
                          int timeout, int retry, int param, PFN_COMM_RECEIVE r, PFN_COMM_STATUS s) override
    {
        // Forwards with number -1, so the call leaves a single record, the same as an Ex call made
        // with -1.
        return AddProcConnectionEx(link, address, port, group, interpreter, timeout, retry, param, r, s, -1,
                                   0);
    }
    int AddProcConnectionEx(int link, const char* address, uint16_t port, int group, int interpreter,
                            int timeout, int retry, int param, PFN_COMM_RECEIVE r, PFN_COMM_STATUS s, int no,
                            int) override
    {
        // Both variants are filed under this shorter name, which is the one to pass to Of().
        LibCall c{"AddProc"};
        c.address = address ? address : "";
        c.number = no;
        c.d.nConnectNo = static_cast<int16_t>(no);
        c.d.wPort = port;
        c.d.wInterpreterGroup = static_cast<uint16_t>(group);
        c.d.wInterpreter = static_cast<uint16_t>(interpreter);
        // The casts narrow to the descriptor's field widths: a timeout of 70000 would be recorded
        // as 4464 (70000 - 65536).
        c.d.wTimeout = static_cast<uint16_t>(timeout);
        c.d.wRetry = static_cast<uint16_t>(retry);
        c.d.byLinkType = static_cast<uint8_t>(link);
        c.d.byParam = static_cast<uint8_t>(param);
        c.d.pfnReceive = r;
        c.d.pfnStatus = s;
        calls.push_back(c);
        return 1;
    }
    int Connect(const char* address, int no) override
    {
        calls.push_back({"Connect", address ? address : "", no});
        // Looked up after recording, so a connection scripted to fail still shows in calls. The
        // number plays no part in the choice.
        const auto it = connectResult.find(address ? address : "");
        return it == connectResult.end() ? 1 : it->second;
    }
    int Disconnect(const char* address, int no) override
    {
        calls.push_back({"Disconnect", address ? address : "", no});
        return disconnectResult;
    }
    int SendDataEx(const INTERPRETER_PACKET& p) override
    {
        LibCall c{"SendDataEx"};
        c.address = p.lpszAddress ? p.lpszAddress : "";
        c.number = p.nScaleNo;
        c.p = p;
        c.p.lpszAddress = nullptr;
        c.p.lpData = nullptr;
        // Copied by length and not up to a terminator, so zero bytes inside the payload survive. A
        // null pointer leaves data empty.
        if (p.lpData)
            c.data.assign(static_cast<const char*>(p.lpData), p.wDataLength);
        calls.push_back(c);
        return 1;
    }
    int GetConnectInfoEx(const char* address, int no, ConnectDescriptor* d) override
    {
        LibCall c{"GetConnectInfoEx", address ? address : "", no};
        // Taken before the answer overwrites *d, so the record shows what the caller asked with.
        c.d = *d;
        c.a = d->lpszAddress != nullptr;
        c.b = d->lpszInfo != nullptr;
        calls.push_back(c);
        // Assigning info replaces the whole descriptor, pointers included. The caller's two buffer
        // pointers are saved here and put back afterwards, or it would lose its buffers; no text
        // is written into them.
        char* a = d->lpszAddress;
        char* i = d->lpszInfo;
        *d = info;
        d->lpszAddress = a;
        d->lpszInfo = i;
        return 1;
    }
    int SetConnectInfoEx(const char* address, int no, const ConnectDescriptor& d) override
    {
        LibCall c{"SetConnectInfoEx", address ? address : "", no};
        c.d = d;
        c.d.lpszAddress = nullptr;
        c.d.lpszInfo = nullptr;
        calls.push_back(c);
        return 1;
    }
    // Leaves no record, so a check on Names() does not see it.
    int CheckIp(int, const char*, uint16_t) override { return 1; }
    int CloseCommLibrary() override
    {
        calls.push_back({"CloseCommLibrary"});
        return 1;
    }
};

struct ViewCall {
    std::string fn;
    int index = 0;
    ScaleNetInfo entry{};
    // Still holds the sender's pointers; after the call, read the address and data strings
    // instead.
    INTERPRETER_PACKET packet{};
    std::string address, data;
    char letter = 0, result = 0;
    int sequence = 0, value = 0, number = 0, addressValue = 0;
};

class FakeView : public INetView {
public:
    std::vector<ViewCall> calls;
    // Optional hook that lets a test react while the result is still being delivered.
    std::function<void(int slot, int sequence, char request, char result, int value)> onResult;

    std::vector<ViewCall> Of(const std::string& fn) const
    {
        std::vector<ViewCall> out;
        for (const ViewCall& c : calls)
            if (c.fn == fn)
                out.push_back(c);
        return out;
    }

    void OnRecvData(const INTERPRETER_PACKET& p) override
    {
        ViewCall c{"OnRecvData"};
        c.packet = p;
        c.address = p.lpszAddress ? p.lpszAddress : "";
        if (p.lpData)
            c.data.assign(static_cast<const char*>(p.lpData), p.wDataLength);
        calls.push_back(c);
    }
    void CallSetNetStatus(int index, const ScaleNetInfo& e) override
    {
        ViewCall c{"SetNetStatus", index, e};
        calls.push_back(c);
    }
    void SendNetList() override { calls.push_back({"SendNetList"}); }
    void OnTransferDelete() override { calls.push_back({"OnTransferDelete"}); }
    void OnSerialDataRecv(int slot, char letter, const void* data, int length) override
    {
        ViewCall c{"OnSerialDataRecv", slot};
        c.letter = letter;
        // The length must not be negative: the cast would turn -1 into the largest size_t.
        c.data.assign(static_cast<const char*>(data), static_cast<size_t>(length));
        calls.push_back(c);
    }
    void OnSerialResult(int slot, int sequence, char request, char result, int value) override
    {
        ViewCall c{"OnSerialResult", slot};
        c.sequence = sequence;
        c.letter = request;
        c.result = result;
        c.value = value;
        calls.push_back(c);
        // Runs after the record is stored, so the hook already finds this result in calls, and it
        // may trigger further view calls because nothing here refers into the vector.
        if (onResult)
            onResult(slot, sequence, request, result, value);
    }
    void CallCodeWrite(int slot, int number, int address, int value, const void* data, int length) override
    {
        ViewCall c{"CallCodeWrite", slot};
        c.number = number;
        c.addressValue = address;
        c.value = value;
        c.data.assign(static_cast<const char*>(data), static_cast<size_t>(length));
        calls.push_back(c);
    }
};

#pragma GCC diagnostic pop
