/*
 * Collects typed values as Variants and turns a command text into one call on the database
 * connection. Values enter the command's list through a CADOParameter or directly through an
 * AddParameter overload. Execute takes the statement from GetSql and the values from
 * GetParameterValues, and hands both to the AdoConnection that the command shares with its
 * CADODatabase. The list only grows: a command that runs twice sends its earlier values again,
 * followed by those added in between.
 */
#include "common/ado/ADOCommand.h"

#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"
#include "common/ado/AdoConnection.h"
#include "common/ado/JetSql.h"
#include "common/ado/ValueText.h"
#include "platform/DateTime.h"
#include "platform/Text.h"

namespace {

const char* const kCommandSource = "ADODB.Command";

// Picks the narrowest integer variant, since long has 64 bits on some platforms. 2147483647 is
// stored as I4, while 2147483648 would not fit and is stored as I8.
Variant LongVariant(long v)
{
    if (v >= INT32_MIN && v <= INT32_MAX) {
        return Variant::I4(static_cast<std::int32_t>(v));
    }
    return Variant::I8(v);
}

// An invalid date becomes a null value instead of an error, so the caller gets no sign of it.
Variant DateVariant(const plat::DateTime& t)
{
    return t.IsValid() ? Variant::Date(t.ToOleDate()) : Variant::Null();
}

} // namespace

// ------------------------------------------------------------------------------------------------
// CADOParameter

CADOParameter::CADOParameter(int nType, long lSize, int nDirection, const std::string& strName,
                             bool reportErrors)
    : m_strName(strName), m_nType(nType), m_nDirection(nDirection), m_lSize(lSize), m_bReport(reportErrors)
{
}

CADOParameter::~CADOParameter()
{
    m_strName.clear();
}

void CADOParameter::dump_com_error(const CADOException& e)
{
    m_strLastError = AdoErrorReport("CADOParameter", e);
    m_dwLastError = e.GetCode();
    if (m_bReport) {
        ReportAdoError(m_strLastError);
    }
}

// As in the other setters, the size is filled in only while it is 0, so the first value fixes it.
// With text, "abc" sets the size to 3 and a later "abcdef" leaves it at 3; an empty text leaves it
// at 0, open for the next value.
bool CADOParameter::SetValue(int nValue)
{
    if (m_lSize == 0) {
        m_lSize = 4;
    }
    m_value = Variant::I4(nValue); // all 32 bits
    return true;
}

bool CADOParameter::SetValue(long lValue)
{
    if (m_lSize == 0) {
        m_lSize = 4;
    }
    m_value = LongVariant(lValue);
    return true;
}

bool CADOParameter::SetValue(double dblValue)
{
    if (m_lSize == 0) {
        m_lSize = 8;
    }
    m_value = Variant::R8(dblValue);
    return true;
}

bool CADOParameter::SetValue(const std::string& strValue)
{
    if (m_lSize == 0) {
        m_lSize = static_cast<long>(strValue.size());
    }
    // Empty text is stored as null here. The text overloads of CADOCommand::AddParameter have no
    // such step and hand the empty text to Variant::Text, so the two routes can bind different
    // values.
    m_value = strValue.empty() ? Variant::Null() : Variant::Text(strValue);
    return true;
}

bool CADOParameter::SetValue(const char* strValue)
{
    // Building a std::string from a null pointer is undefined, so null is first turned into "",
    // which the overload above stores as a null value.
    return SetValue(std::string(strValue ? strValue : ""));
}

bool CADOParameter::SetValue(const plat::DateTime& time)
{
    if (m_lSize == 0) {
        m_lSize = 8;
    }
    m_value = DateVariant(time);
    return true;
}

bool CADOParameter::SetValue(const Variant& vtValue)
{
    if (m_lSize == 0) {
        m_lSize = 16;
    }
    m_value = vtValue;
    return true;
}

bool CADOParameter::GetValue(int& nValue)
{
    return AdoConvert::ToInt(m_value, nValue);
}

bool CADOParameter::GetValue(long& lValue)
{
    return AdoConvert::ToLong(m_value, lValue);
}

bool CADOParameter::GetValue(double& dbValue)
{
    return AdoConvert::ToDouble(m_value, dbValue);
}

bool CADOParameter::GetValue(std::string& strValue, const std::string& strDateFormat)
{
    // These two types are refused before any conversion, which leaves strValue as the caller
    // passed it.
    if (m_value.vt() == VT_BOOL || m_value.vt() == VT_UI4) {
        return false;
    }
    return AdoConvert::ToText(m_value, strValue, strDateFormat);
}

bool CADOParameter::GetValue(plat::DateTime& time)
{
    return AdoConvert::ToDate(m_value, time);
}

bool CADOParameter::GetValue(Variant& vtValue)
{
    vtValue = m_value;
    return true;
}

// ------------------------------------------------------------------------------------------------
// CADOCommand

CADOCommand::CADOCommand(CADODatabase* pAdoDatabase, const std::string& strCommandText, int nCommandType,
                         bool reportErrors)
    : m_nCommandType(nCommandType), m_strCommandText(strCommandText), m_bReport(reportErrors)
{
    // The null test must come first, because IsOpen is called through the pointer. A throw here
    // means that no command object exists, so there is no last error to read and the caller has to
    // catch it.
    if (!pAdoDatabase || !pAdoDatabase->IsOpen()) {
        throw CADOException(AdoCode::ObjectClosed, kCommandSource,
                            "Operation is not allowed when the object is closed.");
    }
    // Shared ownership keeps the connection object alive after the CADODatabase is gone, though
    // that destructor closes it. Reopening the same CADODatabase reuses this object, so the
    // command then runs on the new connection.
    m_pConnection = pAdoDatabase->GetActiveConnection();
}

CADOCommand::~CADOCommand()
{
    m_strCommandText.clear();
}

// Success never resets the stored text and code; they describe the latest failure, however old.
// Callers must go by the bool result first.
void CADOCommand::dump_com_error(const CADOException& e)
{
    m_strLastError = AdoErrorReport("CADOCommand", e);
    m_dwLastError = e.GetCode();
    if (m_bReport) {
        ReportAdoError(m_strLastError);
    }
}

// Takes over name, type, direction and current value but not the pointer, so the parameter object
// may be destroyed afterwards, and a later SetValue on it does not reach the command. A null
// pointer is thrown and caught locally so that it is reported like a failed Execute.
bool CADOCommand::AddParameter(CADOParameter* pAdoParameter)
{
    try {
        if (!pAdoParameter) {
            throw CADOException(AdoCode::InvalidArg, kCommandSource, "No parameter was given.");
        }
        m_params.push_back({pAdoParameter->GetName(), pAdoParameter->GetType(), pAdoParameter->GetDirection(),
                            pAdoParameter->GetParameter()});
        return true;
    } catch (const CADOException& e) {
        dump_com_error(e);
        return false;
    }
}

// The other value overloads end up here. Size, precision and scale are accepted but dropped. The
// name is stored, yet GetParameterValues returns values alone, so it is the order of the calls
// that ties a value to its marker.
bool CADOCommand::AddParameter(const std::string& strName, int nType, int nDirection, long,
                               const Variant& vtValue, int, int)
{
    m_params.push_back({strName, nType, nDirection, vtValue});
    return true;
}

bool CADOCommand::AddParameter(const std::string& strName, int nType, int nDirection, long lSize, int nValue)
{
    return AddParameter(strName, nType, nDirection, lSize, Variant::I4(nValue), 0, 0);
}

bool CADOCommand::AddParameter(const std::string& strName, int nType, int nDirection, long lSize, long lValue)
{
    return AddParameter(strName, nType, nDirection, lSize, LongVariant(lValue), 0, 0);
}

bool CADOCommand::AddParameter(const std::string& strName, int nType, int nDirection, long lSize,
                               double dblValue, int nPrecision, int nScale)
{
    return AddParameter(strName, nType, nDirection, lSize, Variant::R8(dblValue), nPrecision, nScale);
}

bool CADOCommand::AddParameter(const std::string& strName, int nType, int nDirection, long lSize,
                               const std::string& strValue)
{
    return AddParameter(strName, nType, nDirection, lSize, Variant::Text(strValue), 0, 0);
}

bool CADOCommand::AddParameter(const std::string& strName, int nType, int nDirection, long lSize,
                               const char* strValue)
{
    // A null pointer becomes empty text here, not a null value; pass a null Variant to bind null.
    return AddParameter(strName, nType, nDirection, lSize, Variant::Text(strValue ? strValue : ""), 0, 0);
}

bool CADOCommand::AddParameter(const std::string& strName, int nType, int nDirection, long lSize,
                               const plat::DateTime& time)
{
    return AddParameter(strName, nType, nDirection, lSize, DateVariant(time), 0, 0);
}

void CADOCommand::SetText(const std::string& strCommandText)
{
    // Throws to the caller without recording a last error, and the previous text stays in force.
    // Text made up of blanks gets through here and is refused later by GetSql.
    if (strCommandText.empty()) {
        throw CADOException(AdoCode::InvalidArg, kCommandSource, "The command text must not be empty.");
    }
    m_strCommandText = strCommandText;
}

void CADOCommand::SetType(int nCommandType)
{
    m_nCommandType = nCommandType;
}

std::vector<Variant> CADOCommand::GetParameterValues() const
{
    std::vector<Variant> values;
    for (const Param& p : m_params) {
        // Output and return-value entries supply no input, so they take no marker. Input 5, an
        // output entry and input-output 7 give {5, 7}, which fits a statement with two markers.
        // Entries of unknown direction are sent too.
        if (p.direction != adParamOutput && p.direction != adParamReturnValue) {
            values.push_back(p.value);
        }
    }
    return values;
}

std::string CADOCommand::GetSql() const
{
    if (plat::TrimBlanks(m_strCommandText).empty()) {
        throw CADOException(AdoCode::Syntax, kCommandSource,
                            "Command text was not set for the command object.");
    }
    switch (m_nCommandType) {
    case adCmdStoredProc:
    case adCmdTable:
        // Counts only the values that would be sent, so a command whose entries are all output or
        // return-value still passes.
        if (!GetParameterValues().empty()) {
            throw CADOException(AdoCode::NotSupported, kCommandSource,
                                "A stored query of this database takes no parameters: '" + m_strCommandText +
                                    "'.");
        }
        // The command text is a name here and is quoted as an identifier. Backend() is asked only
        // while the connection is open; otherwise the general quoting applies, so the SQL can be
        // built on a closed connection too.
        return "SELECT * FROM " + (m_pConnection && m_pConnection->IsOpen()
                                       ? m_pConnection->Backend().QuoteTableName(m_strCommandText)
                                       : QuoteSqlName(m_strCommandText));
    case adCmdText:
    case adCmdUnknown:
    case adCmdUnspecified:
        return m_strCommandText;
    // SetType accepts any number, so a bad type such as 3 first shows up here.
    default:
        throw CADOException(AdoCode::ArgumentsWrong, kCommandSource,
                            "Unknown command type " + std::to_string(m_nCommandType) + ".");
    }
}

bool CADOCommand::Execute()
{
    try {
        if (!m_pConnection) {
            throw CADOException(AdoCode::ObjectClosed, kCommandSource, "The command has no connection.");
        }
        // GetSql may throw as well, and inside the try its errors also become a report and false.
        // The count is assigned only after success, so after a failure it still holds the previous
        // run's number.
        m_nRecordsAffected = m_pConnection->Execute(GetSql(), GetParameterValues());
        return true;
    } catch (const CADOException& e) {
        dump_com_error(e);
        return false;
    }
}
