/*
 * Keeps one process-wide record of plug-in calls together with the answers the plug-ins are to
 * give. Plug-ins append calls and fetch answers, while tests set answers and read copies of the
 * calls. One mutex guards all of it, so calls may come from different threads.
 */
#include "tests/main/plugin/PluginLog.h"

#include <mutex>

namespace testplugin {
namespace {
// The default answers here are repeated in Clear, and the two must stay in step.
struct State {
    std::mutex mutex;
    std::vector<Call> calls;
    int checkSave = 0;
    int confirmSave = 1;
    std::vector<uint32_t> ips;
    int ipCount = -1;
};
// Built on first use, so a call made during another module's start-up still finds it ready.
State& S()
{
    static State state;
    return state;
}
} // namespace

void Record(const std::string& module, const std::string& name, const std::string& args)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    S().calls.push_back({module, name, args, std::this_thread::get_id()});
}

std::vector<Call> Calls()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().calls;
}

std::vector<std::string> CallTexts(const std::string& module)
{
    std::vector<std::string> texts;
    // Works on the copy from Calls and takes no lock itself; holding the mutex here would
    // deadlock, as it is not recursive.
    for (const Call& c : Calls())
        if (module.empty() || c.module == module)
            texts.push_back(c.name + "(" + c.args + ")");
    return texts;
}

void Clear()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    S().calls.clear();
    S().checkSave = 0;
    S().confirmSave = 1;
    S().ips.clear();
    S().ipCount = -1;
}

void SetCheckSave(int value)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    S().checkSave = value;
}
int CheckSave()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().checkSave;
}
void SetConfirmSave(int value)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    S().confirmSave = value;
}
int ConfirmSave()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().confirmSave;
}

void SetLocalIps(const std::vector<uint32_t>& addresses, int reportedCount)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    S().ips = addresses;
    S().ipCount = reportedCount;
}

std::vector<uint32_t> LocalIps()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().ips;
}

int LocalIpCount()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    // A negative count means the real number: two addresses give 2, but with a reported count of 0
    // they give 0.
    return S().ipCount >= 0 ? S().ipCount : static_cast<int>(S().ips.size());
}

} // namespace testplugin
