/*
 * Loads an interpreter plug-in, binds its exports to function pointers and forwards calls to them.
 * Load must succeed first, because Prepare, Deinterpret and Interpret call their pointers without
 * a null check. Each call into the plug-in runs under m_call; the exchange lock is not taken here,
 * so holding it across Deinterpret and Interpret is up to the caller.
 */
#include "standins/comm/InterpreterModule.h"

bool CInterpreterModule::Load(const std::string& file, const std::string& folder)
{
    if (!m_module.Load(file, folder)) {
        m_error = m_module.Error();
        return false;
    }
    static const std::vector<std::string> kExports = {
        "Initialize",  "GetLibraryInfo", "OnConnect", "OnDisconnect", "RunCommand",
        "Deinterpret", "Interpret",      "AddBuffer", "DeleteBuffer", "SetDataStruct"};
    // The list also holds names that are not bound below, such as OnConnect, so a plug-in lacking
    // one of them is refused too.
    if (!m_module.HasExports(kExports)) {
        m_error = m_module.Error();
        m_module.Unload();
        return false;
    }
    m_initialize = m_module.Bind<PFN_IP_Initialize>("Initialize");
    m_deinterpret = m_module.Bind<PFN_IP_Deinterpret>("Deinterpret");
    m_interpret = m_module.Bind<PFN_IP_Interpret>("Interpret");
    m_addBuffer = m_module.Bind<PFN_IP_AddBuffer>("AddBuffer");
    m_setDataStruct = m_module.Bind<PFN_IP_SetDataStruct>("SetDataStruct");
    m_setDataOptionFile = m_module.Bind<PFN_IP_SetDataOptionFile>("SetDataOptionFile"); // optional
    std::lock_guard lock(m_call);
    m_initialize(nullptr);
    return true;
}

void CInterpreterModule::SetDataOptionFile(const std::string& path)
{
    std::lock_guard lock(m_call);
    if (m_setDataOptionFile)
        m_setDataOptionFile(path.c_str());
    m_prepared.clear(); // SetDataStruct reads the new file at the next request
}

void CInterpreterModule::Prepare(const char* address, int scaleNo, int dataCode)
{
    std::lock_guard lock(m_call);
    // Address COM3, scale 2 and data code 54 give "COM3_2#54"; a null address gives the same key
    // as an empty one.
    const std::string key =
        std::string(address ? address : "") + "_" + std::to_string(scaleNo) + "#" + std::to_string(dataCode);
    // The key is recorded under the same lock as the two calls, so a second caller with this key
    // returns only after they have finished.
    if (!m_prepared.insert(key).second)
        return;
    m_addBuffer(address, 0, scaleNo, dataCode);
    m_setDataStruct(dataCode);
}

int CInterpreterModule::Deinterpret(INTERPRETER_PACKET* packet, unsigned char* out)
{
    std::lock_guard lock(m_call);
    return m_deinterpret(packet, out, 0);
}

int CInterpreterModule::Interpret(INTERPRETER_PACKET* packet)
{
    std::lock_guard lock(m_call);
    return m_interpret(packet);
}

bool CInterpreterModule::HoldsExchange(int c)
{
    return c == 17 || c == 40 || (c >= 54 && c <= 60) || c == 105;
}

bool CInterpreterModule::IsIdentification(int c)
{
    return c == 61 || c == 62 || c == 65;
}
