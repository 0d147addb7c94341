// Per-scale results: the outcome of the last transfer to each scale, as the transmission log and
// the command-file rewrite read it, and the scales still waiting for theirs.
#include "common/scheduler/job/JobEngine.h"

namespace {

// The texts stored for a transfer result code: (transmission result, per-scale result).
struct ResultTexts {
    int code;
    const char* transmit;
    const char* perScale;
};
constexpr ResultTexts kResultTexts[] = {
    {211001, "1", "1"}, {211002, "0", "0"}, {211003, "0", ""},
    {211005, "", "1"},  {211006, "", "1"}, // taken whole, some texts as the scale's code page holds them
};

const ResultTexts* TextsOf(int code)
{
    for (const ResultTexts& r : kResultTexts)
        if (r.code == code)
            return &r;
    return nullptr;
}

} // namespace

int CJobEngine::SetScaleResult(const std::string& address, int code)
{
    const ResultTexts* r = TextsOf(code);
    m_transmitResults.erase(address);
    m_transmitResults[address] = r ? r->transmit : "";
    return static_cast<int>(m_transmitResults.size());
}

int CJobEngine::SetScaleResult2(const std::string& address, int code)
{
    const ResultTexts* r = TextsOf(code);
    m_scaleResults.erase(address);
    m_scaleResults[address] = r ? r->perScale : "";
    return static_cast<int>(m_scaleResults.size());
}

int CJobEngine::GetScaleResult(const std::string& address) const
{
    const auto found = m_transmitResults.find(address);
    return SchedAtoi(found == m_transmitResults.end() ? std::string("0") : found->second);
}

int CJobEngine::CountFailedScales() const
{
    int failed = 0;
    for (const auto& entry : m_transmitResults)
        if (SchedAtoi(entry.second) < 1)
            ++failed;
    return failed;
}

int CJobEngine::RemoveScaleEntry(const std::string& address)
{
    if (address.empty()) {
        m_pendingScales.clear();
        return 1;
    }
    return m_pendingScales.erase(address) > 0 ? 1 : 0;
}
