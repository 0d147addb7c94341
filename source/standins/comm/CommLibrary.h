#pragma once
// CCommLibrary: the state behind the exports of ROREVED.so: the transport chosen by SetCommLibrary, the
// registered interpreters, the data-option path and the connections. One object per process.
#include "platform/ModuleLoader.h"
#include "standins/comm/CommConnection.h"
#include "standins/comm/InterpreterModule.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CCommLibrary {
public:
    static CCommLibrary& Instance();
    ~CCommLibrary();

    int SetCommLibrary(int kind, const char* transportFile);
    int AddInterpreter(int group, int code, const char* file);
    void SetDataOptionFilePath(const char* path);
    const std::string& DataOptionPath() const { return m_dataOption; }

    // Adds a connection, or updates the one with the same address and number; false without an address.
    bool AddConnection(const CommSettings& settings);
    // Ends the connection with exactly this address and number and forgets it; false when none.
    bool RemoveConnection(const char* address, int number);
    // Exact address and number first; otherwise, when either number is -1, the address alone.
    std::shared_ptr<CCommConnection> Find(const char* address, int number);

    const CommTransport* Transport();
    // The interpreter of (group, code), or null.
    std::shared_ptr<CInterpreterModule> InterpreterFor(uint16_t group, uint16_t code);
    // Every loaded interpreter once, in the order they were registered.
    std::vector<std::shared_ptr<CInterpreterModule>> Interpreters();

    // Ends every connection and unloads interpreters and transports.
    void Close();

    // Wakes the sleeping I/O thread of `connection`, which has a new request. A wake costs the waking
    // thread a system call, so the caller (normally the user-interface thread, which hands over a
    // request per reply) pays for at most one at a time: while a wake is under way, further
    // connections wait in a list, and each woken I/O thread wakes the next two of them (PassKicks).
    void Kick(const std::shared_ptr<CCommConnection>& connection);
    // Called by an I/O thread that was woken: wakes up to two waiting connections.
    void PassKicks();

    // The folder of ROREVED.so: transports and interpreters are looked for there after the program folder.
    static std::string OwnFolder();

private:
    CCommLibrary() = default;

    std::mutex m_mutex;
    int m_kind = 0;
    std::vector<std::unique_ptr<plat::Module>> m_transportModules; // kept while links may use them
    const CommTransport* m_transport = nullptr;
    std::vector<std::pair<std::pair<uint16_t, uint16_t>, std::shared_ptr<CInterpreterModule>>> m_interpreters;
    std::vector<std::shared_ptr<CInterpreterModule>> m_modules;
    std::string m_dataOption;
    std::vector<std::shared_ptr<CCommConnection>> m_connections;

    std::mutex m_kickMutex;
    std::deque<std::shared_ptr<CCommConnection>> m_kicks;
    bool m_kicking = false; // a wake is under way: it passes the list on
};
