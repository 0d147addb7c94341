#pragma once
// CADOCommand and CADOParameter. SQLite has no stored procedures, so a command of type
// adCmdStoredProc names a view (run as SELECT * FROM the view, parameters not allowed); a command
// of type adCmdText or adCmdUnknown is one SQL statement whose '?' markers take the parameters in
// the order they were added. Errors of the operations that talk to the database: report ("CADOCommand
// Error..." / "CADOParameter Error..."), last error text = the report alone, false.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/ado/ADOException.h"
#include "common/ado/AdoDataType.h"
#include "common/ado/Variant.h"

class CADODatabase;
class AdoConnection;
namespace plat {
class DateTime;
}

enum AdoCommandType {
    adCmdUnspecified = -1,
    adCmdText = 1,
    adCmdTable = 2,
    adCmdStoredProc = 4,
    adCmdUnknown = 8
};
enum AdoParameterDirection {
    adParamUnknown = 0,
    adParamInput = 1,
    adParamOutput = 2,
    adParamInputOutput = 3,
    adParamReturnValue = 4,
};

class CADOParameter {
public:
    // nType is a provider data type code (AdoDataType).
    CADOParameter(int nType, long lSize = 0, int nDirection = adParamInput, const std::string& strName = "",
                  bool reportErrors = NV_ADO_REPORTS);
    virtual ~CADOParameter();

    // int and long become 32-bit values; an empty text becomes null. A size of 0 becomes 4, 4, 8,
    // the text's length, 8 or 16 (variant).
    bool SetValue(int nValue);
    bool SetValue(long lValue);
    bool SetValue(double dblValue);
    bool SetValue(const std::string& strValue);
    bool SetValue(const char* strValue);
    bool SetValue(const plat::DateTime& time);
    bool SetValue(const Variant& vtValue);

    bool GetValue(int& nValue);
    bool GetValue(long& lValue);
    bool GetValue(double& dbValue);
    bool GetValue(std::string& strValue, const std::string& strDateFormat = ""); // VT_BOOL, VT_UI4: false
    bool GetValue(plat::DateTime& time);
    bool GetValue(Variant& vtValue);

    void SetPrecision(int nPrecision) { m_nPrecision = nPrecision; }
    void SetScale(int nScale) { m_nScale = nScale; }
    void SetName(const std::string& strName) { m_strName = strName; }
    std::string GetName() const { return m_strName; }
    int GetType() const { return m_nType; }
    int GetDirection() const { return m_nDirection; }
    long GetSize() const { return m_lSize; }
    const Variant& GetParameter() const { return m_value; }

    std::string GetLastErrorString() const { return m_strLastError; }
    std::uint32_t GetLastError() const { return m_dwLastError; }

private:
    void dump_com_error(const CADOException& e);

    Variant m_value;
    std::string m_strName;
    int m_nType;
    int m_nDirection;
    long m_lSize;
    int m_nPrecision = 0;
    int m_nScale = 0;
    std::string m_strLastError;
    std::uint32_t m_dwLastError = 0;
    bool m_bReport;
};

class CADOCommand {
public:
    // Throws CADOException when the database is not open.
    CADOCommand(CADODatabase* pAdoDatabase, const std::string& strCommandText = "",
                int nCommandType = adCmdStoredProc, bool reportErrors = NV_ADO_REPORTS);
    virtual ~CADOCommand();

    bool AddParameter(CADOParameter* pAdoParameter);
    bool AddParameter(const std::string& strName, int nType, int nDirection, long lSize,
                      const Variant& vtValue, int nPrecision = 0, int nScale = 0);
    bool AddParameter(const std::string& strName, int nType, int nDirection, long lSize, int nValue);
    bool AddParameter(const std::string& strName, int nType, int nDirection, long lSize, long lValue);
    bool AddParameter(const std::string& strName, int nType, int nDirection, long lSize, double dblValue,
                      int nPrecision = 0, int nScale = 0);
    bool AddParameter(const std::string& strName, int nType, int nDirection, long lSize,
                      const std::string& strValue);
    bool AddParameter(const std::string& strName, int nType, int nDirection, long lSize,
                      const char* strValue);
    bool AddParameter(const std::string& strName, int nType, int nDirection, long lSize,
                      const plat::DateTime& time);

    void SetText(const std::string& strCommandText); // throws on an empty text
    void SetType(int nCommandType);
    int GetType() const { return m_nCommandType; }
    std::string GetText() const { return m_strCommandText; }
    std::shared_ptr<AdoConnection> GetConnection() const { return m_pConnection; }

    // Runs the command; rows it returns are not kept.
    bool Execute();
    long GetRecordsAffected() const { return m_nRecordsAffected; }

    // The SQL the command runs and its parameter values (used by CADORecordset::Execute).
    std::string GetSql() const; // throws
    std::vector<Variant> GetParameterValues() const;

    std::string GetLastErrorString() const { return m_strLastError; }
    std::uint32_t GetLastError() const { return m_dwLastError; }

private:
    void dump_com_error(const CADOException& e);

    std::shared_ptr<AdoConnection> m_pConnection;
    int m_nCommandType;
    std::string m_strCommandText;
    struct Param {
        std::string name;
        int type;
        int direction;
        Variant value;
    };
    std::vector<Param> m_params;
    long m_nRecordsAffected = 0;
    std::string m_strLastError;
    std::uint32_t m_dwLastError = 0;
    bool m_bReport;
};
