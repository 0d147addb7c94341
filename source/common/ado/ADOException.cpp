/*
 * Carries database errors from the throw to the user: CADOException holds code, source and
 * description, AdoErrorReport formats them, and ReportAdoError passes the text to one process-wide
 * hook. The hook may be set and called from different threads.
 */
#include "common/ado/ADOException.h"

#include <cstdio>
#include <mutex>

// No source is attached, so the report prints "(null)" for it.
CADOException::CADOException(long lErrorCode, const std::string& strError)
    : m_lErrorCode(lErrorCode), m_strErrorString(strError), m_description(strError)
{
}

// The cast keeps the code's 32 bits as a signed number on every width of long: 0x80004005 is held
// as -2147467259, and GetCode turns it back into 0x80004005.
CADOException::CADOException(std::uint32_t code, const std::string& source, const std::string& description)
    : m_lErrorCode(static_cast<std::int32_t>(code)), m_strErrorString(description), m_source(source),
      m_description(description)
{
}

CADOException::~CADOException() = default;

void AfxThrowADOException(long lErrorCode, const std::string& strError)
{
    throw CADOException(lErrorCode, strError);
}

bool IsTrue(std::int32_t value)
{
    return value != 0;
}

std::string AdoCodeMeaning(std::uint32_t code)
{
    struct Known {
        std::uint32_t code;
        const char* text;
    };
    static const Known known[] = {
        {0x80004005u, "Unspecified error"},
        {0x8007000Eu, "Not enough memory resources are available to complete this operation."},
        {0x80070057u, "The parameter is incorrect."},
        {0x80004001u, "Not implemented"},
    };
    for (const Known& k : known) {
        if (k.code == code) {
            return k.text;
        }
    }
    char buf[64];
    // Bits 16 to 28 hold the facility. 0x80040E14 has facility 4 and low word 0x0E14, giving
    // "IDispatch error #3092"; 0x800A0E78 has facility 10 and prints as unknown.
    const std::uint32_t facility = (code >> 16) & 0x1FFF;
    const std::uint32_t low = code & 0xFFFF;
    if ((code & 0x80000000u) && facility == 4 && low >= 0x0201) {
        std::snprintf(buf, sizeof buf, "IDispatch error #%d", static_cast<int>(low - 0x0200));
    } else {
        std::snprintf(buf, sizeof buf, "Unknown error 0x%0lX", static_cast<unsigned long>(code));
    }
    return buf;
}

std::string AdoErrorReport(const std::string& header, const CADOException& e)
{
    char code[16];
    std::snprintf(code, sizeof code, "%08lx", static_cast<unsigned long>(e.GetCode()));
    std::string report =
        header + " Error\n\tCode = " + code + "\n\tCode meaning = " + AdoCodeMeaning(e.GetCode()) +
        "\n\tSource = " + (e.GetSource().empty() ? "(null)" : e.GetSource()) +
        "\n\tDescription = " + (e.GetDescription().empty() ? "(null)" : e.GetDescription()) + "\n";
    return report;
}

namespace {
// Guards g_reporter; hold it for every read or write of the hook.
std::mutex g_reporterLock;
AdoReporter g_reporter;
} // namespace

void SetAdoErrorReporter(AdoReporter reporter)
{
    std::lock_guard<std::mutex> lock(g_reporterLock);
    g_reporter = std::move(reporter);
}

void ReportAdoError(const std::string& report)
{
    // The hook is copied under the lock and called after its release. std::mutex is not recursive,
    // so a reporter that itself reported an error or replaced the hook would otherwise deadlock.
    AdoReporter r;
    {
        std::lock_guard<std::mutex> lock(g_reporterLock);
        r = g_reporter;
    }
    if (r) {
        try {
            r(report);
        } catch (...) {
            // A failing reporter must not turn a caught database error into a new one.
        }
    }
}
