/*
 * Plays an interpreter plug-in whose answers a test scripts beforehand and whose calls it can read
 * afterwards. The exports that record or answer from the script work on one State, which
 * FakeInterpreterControl hands to the test. Deinterpret starts a request and empties what was
 * gathered for its connection; Interpret then adds reply pieces under the same key until a reply
 * is complete. A mutex guards the script and the records, while atomics count overlapping calls
 * outside it.
 */
#include "tests/peers/FakeInterpreter.h"

#include "common/include/InterpreterPacket.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

// C linkage keeps the plain function name for lookup in the loaded file, and default visibility
// exports it even if the build hides symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

class State final : public FakeInterpreterState {
public:
    void Reset() override
    {
        std::lock_guard lock(m);
        calls.clear();
        builds.clear();
        results.clear();
        gathered.clear();
        ident = true;
        terminator = 0;
        maxConcurrent = 0;
        recording = true;
    }
    void SetBuild(int code, FakeBuild b) override
    {
        std::lock_guard lock(m);
        builds[code] = b;
    }
    void SetRecognisesIdentification(bool yes) override
    {
        std::lock_guard lock(m);
        ident = yes;
    }
    void SetTerminator(char c) override
    {
        std::lock_guard lock(m);
        terminator = c;
    }
    void PushResult(const FakeInterpreterResult& r) override
    {
        std::lock_guard lock(m);
        results.push_back(r);
    }
    std::vector<FakeInterpreterCall> Calls() const override
    {
        std::lock_guard lock(m);
        return calls;
    }
    int MaxConcurrentCalls() const override { return maxConcurrent; }
    std::string DataOptionFile() const override
    {
        std::lock_guard lock(m);
        return dataOptionFile;
    }
    void SetRecording(bool on) override { recording = on; }
    std::string DataOptionStructureUse() const override
    {
        std::lock_guard lock(m);
        return structureUse;
    }

    // One export at a time is what the library promises; count overlaps instead of serialising.
    struct InCall {
        explicit InCall(State& s) : s(s)
        {
            const int n = ++s.inCalls;
            int seen = s.maxConcurrent.load();
            // Raises the maximum without a lock. A failed exchange reloads seen, so a thread with
            // n = 2 stops as soon as another has stored 3, and the maximum never falls.
            while (n > seen && !s.maxConcurrent.compare_exchange_weak(seen, n)) {
            }
        }
        ~InCall() { --s.inCalls; }
        State& s;
    };

    mutable std::mutex m;
    std::vector<FakeInterpreterCall> calls;
    std::map<int, FakeBuild> builds;
    std::deque<FakeInterpreterResult> results;
    std::map<std::string, std::string> gathered; // per connection key
    bool ident = true;
    char terminator = 0;
    std::atomic<int> inCalls{0};
    std::atomic<int> maxConcurrent{0};
    std::atomic<bool> recording{true};
    std::string dataOptionFile;
    std::string structureUse;
};

State& S()
{
    static State s;
    return s;
}

bool IsIdentify(int code)
{
    return code == 61 || code == 62 || code == 65;
}

bool IsPlu(int code)
{
    return code == 9 || code == 10 || code == 109 || code == 110 || code == 218;
}

FakeInterpreterCall Record(const char* fn, const INTERPRETER_PACKET& p)
{
    FakeInterpreterCall c;
    c.fn = fn;
    c.address = p.lpszAddress ? p.lpszAddress : "";
    c.scaleNo = p.nScaleNo;
    c.dataCode = p.byDataCode;
    c.command = p.wCommand;
    c.linkType = p.byLinkType;
    c.deviceModel = p.wDeviceModel;
    c.versionMajor = p.nVersionMajor;
    c.versionMinor = p.nVersionMinor;
    c.param1 = p.nParam1;
    c.param2 = p.nParam2;
    // The length is given explicitly, so zero bytes inside the data are kept.
    if (p.lpData && p.wDataLength)
        c.data.assign(static_cast<const char*>(p.lpData), p.wDataLength);
    return c;
}

// Checks the half-open range from..to; an empty range counts as zero.
bool ZeroFrom(const void* data, size_t from, size_t to)
{
    const auto* b = static_cast<const unsigned char*>(data);
    for (size_t i = from; i < to; ++i)
        if (b[i])
            return false;
    return true;
}

// Tells a missing file ("") from a missing key ("0"), a difference SetDataStruct relies on.
// Section and key must match exactly, including case and blanks.
std::string IniValue(const std::string& path, const std::string& section, const std::string& key)
{
    std::ifstream in(path);
    if (!in)
        return "";
    std::string line, current;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[') {
            // For "[AB]" the bracket is found at 3, so two characters are taken from position 1.
            current = line.substr(1, line.find(']') - 1);
            continue;
        }
        const auto eq = line.find('=');
        if (current == section && eq != std::string::npos && line.substr(0, eq) == key)
            return line.substr(eq + 1);
    }
    return "0";
}

// Only the last decimal digit of the status is written: status 2 gives "0200000/".
void WriteHeader(unsigned char* out, int status)
{
    const char h[IP_RESULT_HEADER_SIZE + 1] = {
        '0', static_cast<char>('0' + status % 10), '0', '0', '0', '0', '0', '/', 0};
    std::memcpy(out, h, IP_RESULT_HEADER_SIZE);
}

} // namespace

FAKE_EXPORT FakeInterpreterState* FakeInterpreterControl(void)
{
    return &S();
}

FAKE_EXPORT int Initialize(void*)
{
    return 1;
}

FAKE_EXPORT int GetLibraryInfo(unsigned char* info)
{
    if (info)
        info[2] = 9;
    return 1;
}

FAKE_EXPORT int OnConnect(void)
{
    return 1;
}

FAKE_EXPORT int OnDisconnect(void)
{
    return 1;
}

FAKE_EXPORT int RunCommand(int, int)
{
    return 0;
}

FAKE_EXPORT int Deinterpret(INTERPRETER_PACKET* p, unsigned char* out, int)
{
    State& s = S();
    // The count must come before the lock. The other way round, a second caller would wait at the
    // mutex uncounted and the maximum could never pass 1. On return the lock is released first,
    // then the count drops.
    State::InCall guard(s);
    std::lock_guard lock(s.m);
    const std::string key =
        std::string(p->lpszAddress ? p->lpszAddress : "") + "_" + std::to_string(p->nScaleNo);
    // Must run before a header is written, since it checks that the caller passed an output buffer
    // full of zeros.
    if (s.recording) {
        FakeInterpreterCall c = Record("Deinterpret", *p);
        c.zeroFilled = p->lpData ? ZeroFrom(p->lpData, p->wDataLength, IP_INTERPRET_BUFFER_SIZE) : true;
        c.outZeroed = ZeroFrom(out, 0, IP_DEINTERPRET_OUT_SIZE);
        s.calls.push_back(c);
    }
    // A new request drops pieces left from an unfinished reply on the same address and scale
    // number, so they can't run into the next reply.
    s.gathered[key].clear();
    // Comes before the scripted builds, so an unrecognised identification code is refused whatever
    // SetBuild set for it.
    if (IsIdentify(p->byDataCode) && !s.ident)
        return 0;
    const auto it = s.builds.find(p->byDataCode);
    const FakeBuild b = it == s.builds.end() ? FakeBuild::Frame : it->second;
    if (b == FakeBuild::Refuse)
        return 0;
    if (b == FakeBuild::NothingToSend) {
        WriteHeader(out, 1);
        return 8;
    }
    WriteHeader(out, 2);
    if (p->wDataLength)
        std::memcpy(out + 8, p->lpData, p->wDataLength);
    // A request of 5 bytes returns 13, header included.
    return 8 + p->wDataLength;
}

FAKE_EXPORT int Interpret(INTERPRETER_PACKET* p)
{
    State& s = S();
    State::InCall guard(s);
    std::lock_guard lock(s.m);
    const std::string key =
        std::string(p->lpszAddress ? p->lpszAddress : "") + "_" + std::to_string(p->nScaleNo);
    // The reply is written over the piece in the same buffer, so the piece is recorded here and
    // gathered below before the header goes in.
    if (s.recording) {
        FakeInterpreterCall c = Record("Interpret", *p);
        c.zeroFilled = p->lpData && ZeroFrom(p->lpData, p->wDataLength, IP_INTERPRET_BUFFER_SIZE);
        s.calls.push_back(c);
    }
    auto* data = static_cast<unsigned char*>(p->lpData);
    std::string& got = s.gathered[key];
    if (p->lpData && p->wDataLength)
        got.append(static_cast<const char*>(p->lpData), p->wDataLength);
    // An unfinished reply takes no scripted result from the queue; that waits for the piece that
    // ends with the terminator.
    if (s.terminator && (got.empty() || got.back() != s.terminator)) {
        WriteHeader(data, 0);
        p->wDataLength = 8;
        return 1;
    }
    FakeInterpreterResult r;
    r.record = got;
    if (!s.results.empty()) {
        r = s.results.front();
        s.results.pop_front();
    }
    got.clear();
    size_t len = 0;
    if (r.status >= 0) {
        WriteHeader(data, r.status);
        len = 8;
    }
    // Cuts a long record so that header and record together stay within the buffer.
    const size_t n = std::min(r.record.size(), IP_INTERPRET_BUFFER_SIZE - len);
    std::memcpy(data + len, r.record.data(), n);
    len += n;
    p->wDataLength = static_cast<uint16_t>(len);
    if (r.rewriteDataCode)
        p->byDataCode = static_cast<uint8_t>(r.rewriteDataCode);
    if (r.rewriteModel)
        p->wDeviceModel = static_cast<uint16_t>(r.rewriteModel);
    // A scripted return value changes only the result; wDataLength still holds the length really
    // written.
    return r.returnValue >= 0 ? r.returnValue : static_cast<int>(len);
}

FAKE_EXPORT int AddBuffer(const char* address, int, int scaleNo, int dataCode)
{
    State& s = S();
    State::InCall guard(s);
    std::lock_guard lock(s.m);
    FakeInterpreterCall c;
    c.fn = "AddBuffer";
    c.address = address ? address : "";
    c.scaleNo = scaleNo;
    c.dataCode = dataCode;
    s.calls.push_back(c);
    return 1;
}

FAKE_EXPORT int DeleteBuffer(const char* address, int, int, int dataCode)
{
    State& s = S();
    State::InCall guard(s);
    std::lock_guard lock(s.m);
    FakeInterpreterCall c;
    c.fn = "DeleteBuffer";
    c.address = address ? address : "";
    c.dataCode = dataCode;
    s.calls.push_back(c);
    return 1;
}

FAKE_EXPORT int SetDataStruct(int dataCode)
{
    State& s = S();
    State::InCall guard(s);
    std::lock_guard lock(s.m);
    FakeInterpreterCall c;
    c.fn = "SetDataStruct";
    c.dataCode = dataCode;
    s.calls.push_back(c);
    // Other codes succeed without touching the file. PLU codes read it anew at each call, so a
    // changed file takes effect, and they fail when the value is empty, as it is when the file
    // can't be opened.
    if (!IsPlu(dataCode))
        return 1;
    s.structureUse = IniValue(s.dataOptionFile, "PLU_STRUCTURE_1200QT", "PLU_STRUCTURE_USE");
    return s.structureUse.empty() ? 0 : 1;
}

FAKE_EXPORT int SetDataOptionFile(const char* path)
{
    State& s = S();
    State::InCall guard(s);
    std::lock_guard lock(s.m);
    // Only the path is kept; a missing file shows up later, in SetDataStruct.
    s.dataOptionFile = path ? path : "";
    return 1;
}
