#pragma once
// The call log of the test editor plug-ins: every export of every variant records its calls here
// (a shared library of its own, so the log outlives the plug-in modules the host unloads). The
// tests also set here what the plug-ins answer.
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace testplugin {

struct Call {
    std::string module; // the variant, e.g. "full11"
    std::string name;   // the export
    std::string args;   // the arguments as text
    std::thread::id thread;
};

void Record(const std::string& module, const std::string& name, const std::string& args = {});
std::vector<Call> Calls();
// "name(args)" of every call, optionally only those of one module.
std::vector<std::string> CallTexts(const std::string& module = {});
void Clear(); // clears the calls and restores the default answers

// Answers
void SetCheckSave(int value); // DataCheckSave (default 0)
int CheckSave();
void SetConfirmSave(int value); // DataConfirmSave (default 1)
int ConfirmSave();
void SetLocalIps(const std::vector<uint32_t>& addresses, int reportedCount = -1); // GetLocalIP
std::vector<uint32_t> LocalIps();
int LocalIpCount(); // what GetLocalIP returns (default: the number of addresses)

} // namespace testplugin
