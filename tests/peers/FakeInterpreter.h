// FakeInterpreter.so: an interpreter plug-in for the tests of the communication library. It has the ten
// exports (and SetDataOptionFile), records every call, and answers as the test scripts it:
//  - Deinterpret: by default the frame is the request's data bytes after a status-2 header; per data
//    code it can build nothing to send (status-1 header alone) or refuse (0). Identification codes 61,
//    62 and 65 are recognised unless told otherwise.
//  - Interpret: by default each piece is a whole reply, accepted with status 2 and the piece as the
//    result record; with a terminator set, pieces are gathered until one ends with it (status 0 before).
//    Scripted results are used first, one per completed reply (status, return value, record text).
// The test reaches the plug-in's state through FakeInterpreterControl(), looked up in the loaded file.
// A copy of the file under another name is a second, independent interpreter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FakeInterpreterCall {
    std::string fn; // "Deinterpret", "Interpret", "AddBuffer", "SetDataStruct", "DeleteBuffer"
    std::string address;
    int scaleNo = 0;
    int dataCode = 0;
    int command = 0;
    int linkType = 0;
    int deviceModel = 0;
    int versionMajor = 0, versionMinor = 0, param1 = 0, param2 = 0;
    std::string data;        // the request record or the piece (wDataLength bytes)
    bool zeroFilled = false; // Interpret: the buffer held zeros from the piece's end to 8,196 bytes
                             // Deinterpret: the record buffer held zeros up to 8,196 bytes
    bool outZeroed = false;  // Deinterpret: the output buffer held 8,193 zero bytes
};

struct FakeInterpreterResult {
    int status = 2;          // header status written ('0' + status); -1 writes no header
    int returnValue = -1;    // Interpret's result; -1: the new wDataLength
    std::string record;      // the result record after the header
    int rewriteDataCode = 0; // nonzero: written to byDataCode (as identification does)
    int rewriteModel = 0;    // nonzero: written to wDeviceModel
};

enum class FakeBuild { Frame, NothingToSend, Refuse };

class FakeInterpreterState {
public:
    virtual ~FakeInterpreterState() = default;
    virtual void Reset() = 0; // forgets calls and script, back to the defaults
    virtual void SetBuild(int dataCode, FakeBuild build) = 0;
    virtual void SetRecognisesIdentification(bool yes) = 0;
    virtual void SetTerminator(char c) = 0; // 0: each piece is a whole reply
    virtual void PushResult(const FakeInterpreterResult& r) = 0;
    virtual std::vector<FakeInterpreterCall> Calls() const = 0;
    virtual int MaxConcurrentCalls() const = 0; // how many exports ever ran at the same time
    virtual std::string DataOptionFile() const = 0;
    // [PLU_STRUCTURE_1200QT] PLU_STRUCTURE_USE of the data-option file as the last SetDataStruct of a
    // PLU code read it ("" when the file was missing).
    virtual std::string DataOptionStructureUse() const = 0;
    // Off: calls are neither recorded nor checked (a trivial interpreter for benchmarks). On by default.
    virtual void SetRecording(bool on) = 0;
};

extern "C" {
typedef FakeInterpreterState* (*PFN_FakeInterpreterControl)(void);
}
