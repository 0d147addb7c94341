#pragma once
// CInterpreterModule: one interpreter plug-in loaded by the communication library, with the locks that
// its calling rules ask for.
//  - One export call at a time (the plug-in keeps all its codecs in one object).
//  - The exchange lock: the kinds that keep one reply state for all connections (data codes 17, 40,
//    54 to 60 and 105) are held by one connection from Deinterpret to the final Interpret, so the reply
//    of one scale never mixes with another's.
//  - AddBuffer and SetDataStruct once per connection key and data code before the first Deinterpret.
#include "common/include/InterpreterPacket.h"
#include "platform/ModuleLoader.h"

#include <mutex>
#include <set>
#include <string>

class CInterpreterModule {
public:
    // Loads `file` ("PX300Interpreter.dll" is PX300Interpreter.so): the program folder first, then
    // `folder`. False with Error() when the file or one of its exports is missing.
    bool Load(const std::string& file, const std::string& folder);
    const std::string& Path() const { return m_module.Path(); }
    const std::string& Error() const { return m_error; }

    // The DATAOPTION.INI the plug-in reads (when it offers SetDataOptionFile); empty: its own default.
    void SetDataOptionFile(const std::string& path);

    // AddBuffer and SetDataStruct for a connection key and data code, the first time only.
    void Prepare(const char* address, int scaleNo, int dataCode);
    int Deinterpret(INTERPRETER_PACKET* packet, unsigned char* out);
    int Interpret(INTERPRETER_PACKET* packet);

    std::mutex& ExchangeLock() { return m_exchange; }
    static bool HoldsExchange(int dataCode);    // 17, 40, 54-60, 105
    static bool IsIdentification(int dataCode); // 61, 62, 65

private:
    plat::Module m_module;
    std::string m_error;
    PFN_IP_Initialize m_initialize = nullptr;
    PFN_IP_Deinterpret m_deinterpret = nullptr;
    PFN_IP_Interpret m_interpret = nullptr;
    PFN_IP_AddBuffer m_addBuffer = nullptr;
    PFN_IP_SetDataStruct m_setDataStruct = nullptr;
    PFN_IP_SetDataOptionFile m_setDataOptionFile = nullptr;
    std::mutex m_call;
    std::mutex m_exchange;
    std::set<std::string> m_prepared; // "<address>_<scale number>#<data code>"
};
