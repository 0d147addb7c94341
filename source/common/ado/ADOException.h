#pragma once
// CADOException: the error of the database access classes. Operations that return bool catch it,
// record a report and return false; navigation, the record count, closing, the open tests and the
// transaction calls let it reach the caller.
// Also: the error report text, and the one reporter hook through which the main program shows
// reports in an error box (the default is silent).
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

// Result codes carried by the errors (the automation codes the report prints).
namespace AdoCode {
constexpr std::uint32_t Fail = 0x80004005; // generic: cannot open, engine error
constexpr std::uint32_t OutOfMemory = 0x8007000E;
constexpr std::uint32_t InvalidArg = 0x80070057;
constexpr std::uint32_t NoCurrentRecord = 0x800A0BCD; // BOF or EOF, or the record was deleted
constexpr std::uint32_t ArgumentsWrong = 0x800A0BB9;  // wrong type, out of range, conflicting
constexpr std::uint32_t NotAllowed = 0x800A0C93;      // operation not allowed in this context
constexpr std::uint32_t NotSupported = 0x800A0CB3;    // feature not supported by this provider
constexpr std::uint32_t ItemNotFound = 0x800A0CC1;    // no column of that name or ordinal
constexpr std::uint32_t ObjectClosed = 0x800A0E78;    // the object is closed
constexpr std::uint32_t ProviderNotFound = 0x800A0E7A;
constexpr std::uint32_t Syntax = 0x80040E14; // SQL syntax or statement error
constexpr std::uint32_t NoSuchTable = 0x80040E37;
constexpr std::uint32_t Integrity = 0x80040E2F; // constraint violated
constexpr std::uint32_t TypeMismatch = 0x80040E07;
} // namespace AdoCode

class CADOException : public std::exception {
public:
    // The error code and the error text (the text is the description when no other is given).
    CADOException(long lErrorCode, const std::string& strError);
    CADOException(std::uint32_t code, const std::string& source, const std::string& description);
    ~CADOException() override;

    long GetErrorCode() const { return m_lErrorCode; }
    std::uint32_t GetCode() const { return static_cast<std::uint32_t>(m_lErrorCode); }
    const std::string& GetErrorMessage() const { return m_strErrorString; }
    const std::string& GetSource() const { return m_source; }           // "" = none attached
    const std::string& GetDescription() const { return m_description; } // "" = none attached
    const char* what() const noexcept override { return m_strErrorString.c_str(); }

private:
    long m_lErrorCode = 0;
    std::string m_strErrorString;
    std::string m_source;
    std::string m_description;
};

// Throws a CADOException by value (catch it by reference).
[[noreturn]] void AfxThrowADOException(long lErrorCode = -1, const std::string& strError = "");

// Unused helper kept with the classes: true for any nonzero value.
bool IsTrue(std::int32_t value);

// "Code meaning" of a result code: a small table of known texts, else "IDispatch error #%d" for
// interface-facility failures with low word 0x0201..0xFFFF, else "Unknown error 0x%0lX".
std::string AdoCodeMeaning(std::uint32_t code);
// "<header> Error\n\tCode = %08lx\n\tCode meaning = %s\n\tSource = %s\n\tDescription = %s\n";
// an empty source or description prints "(null)". `header` is e.g. "CADODataBase".
std::string AdoErrorReport(const std::string& header, const CADOException& e);

// The reporter hook: called with the report text of every caught error of an object whose
// reporting is on. Default: none (silent). The main program installs one that shows an error box.
using AdoReporter = std::function<void(const std::string& report)>;
void SetAdoErrorReporter(AdoReporter reporter);
void ReportAdoError(const std::string& report); // calls the hook when one is installed

// Whether objects constructed in a translation unit report through the hook by default.
// The editor plug-in's build compiles with -DNV_ADO_REPORTS=0 so that its objects stay silent
// even though it shares the process (and this library) with the main program.
#ifndef NV_ADO_REPORTS
#define NV_ADO_REPORTS 1
#endif
