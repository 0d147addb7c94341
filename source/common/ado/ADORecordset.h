#pragma once
// CADORecordset: a static, client-side recordset. Open runs the statement; rows are read as the
// caller moves forward, and as soon as anything needs more than the current row (the count, a move
// back, Find, Filter, Sort, a clone, editing) or a statement on the same connection (or a writer of
// this program on the same file) would change the data, the recordset keeps all its remaining rows
// and lets go of the file. What it shows is what the statement returned when it was run (moving
// back before rows that were passed unkept runs the statement again). Until then it holds the
// file's read lock, which other programs' writers wait for (up to the connection timeout).
// Navigation, typed column access by name (case-insensitive, hashed) or 0-based index, editing
// written back with bound parameters, Find/Filter/Sort over the kept rows, chunks, GetString, XML
// save and load, schema rowsets, clones and record binding.
//
// Errors: the bool operations catch, record "Query = <query>\n<report>", report through the hook
// and return false. Navigation (IsEof, IsBof, MoveFirst, MoveNext, ...), GetRecordCount, Find,
// Close, IsOpen, the edit calls other than Update, GetString and GetFieldInfo throw CADOException.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/ado/ADOException.h"
#include "common/ado/AdoDataType.h"
#include "common/ado/AdoReader.h"
#include "common/ado/ValueText.h"
#include "common/ado/Variant.h"

class CADODatabase;
class CADOCommand;
class AdoConnection;
class AdoStatement;
struct AdoRowIdentity;
struct AdoRowSet;
namespace plat {
class DateTime;
}

struct CADOFieldInfo {
    char m_strName[30];          // up to 29 characters; longer names are cut on a character boundary
    std::int16_t m_nType;        // AdoDataType
    std::int32_t m_lSize;        // actual size in the current row (0 at EOF)
    std::int32_t m_lDefinedSize; // defined size of the column
    std::int32_t m_lAttributes;  // AdoFieldAttribute bits
};

// Record binding: a table of (column, type, target) that the recordset fills on every move and
// reads for AddNew(binding). Supported target types: VT_I2 int16_t, VT_I4 int32_t, VT_I8 int64_t,
// VT_R4 float, VT_R8 double, VT_BOOL bool, VT_BSTR std::string, VT_DATE plat::DateTime.
// The optional status receives adFldOK (0) or adFldNull (3).
class CADORecordBinding {
public:
    enum { adFldOK = 0, adFldNull = 3 };
    struct Entry {
        std::string column;
        std::uint16_t type;
        void* target;
        long* status;
    };
    void Bind(const std::string& column, std::uint16_t type, void* target, long* status = nullptr)
    {
        m_entries.push_back({column, type, target, status});
    }
    const std::vector<Entry>& Entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};

class CADORecordset : private IAdoReader {
public:
    // Open options.
    enum cadoOpenEnum { openUnknown = 0, openQuery = 1, openTable = 2, openStoredProc = 3 };
    // Edit states.
    enum cadoEditEnum { dbEditNone = 0, dbEditNew = 1, dbEdit = 2 };
    enum cadoSearchEnum { searchForward = 1, searchBackward = -1 };

    explicit CADORecordset(bool reportErrors = NV_ADO_REPORTS);
    explicit CADORecordset(CADODatabase* pAdoDatabase, bool reportErrors = NV_ADO_REPORTS);
    // Copying takes the other object's connection and, when it is open, its rows and position
    // (a clone); assigning a fresh recordset rebinds this one to the fresh one's connection.
    CADORecordset(const CADORecordset& other);
    CADORecordset& operator=(const CADORecordset& other);
    virtual ~CADORecordset(); // closes; never throws

    // --- opening and closing -------------------------------------------------------------
    bool Open(const std::string& lpstrExec = "", int nOption = openUnknown);
    bool Open(std::shared_ptr<AdoConnection> mpdb, const std::string& lpstrExec = "",
              int nOption = openUnknown);
    void Close();
    bool IsOpen() const;
    bool IsConnectionOpen() const;
    std::string GetQuery() const { return m_strQuery; }
    bool Requery();
    bool OpenSchema(int nSchema, const std::string& SchemaID = "");
    bool OpenXML(const std::string& lpstrXMLPath);
    bool SaveAsXML(const std::string& lpstrXMLPath);
    bool Clone(CADORecordset& pRs); // `pRs` becomes a clone of this recordset (shared rows, own cursor)
    bool Execute(CADOCommand* pCommand);
    bool RecordBinding(CADORecordBinding& pAdoRecordBinding); // throws

    // --- navigation and search (throw CADOException) -------------------------------------
    bool IsEof() const;
    bool IsBof() const;
    long MoveFirst();
    long MoveNext();
    long MovePrevious();
    long MoveLast();
    long GetRecordCount();
    long GetAbsolutePosition() const; // 1-based; -1 when on no record
    // Criteria: "<column> <op> <value>" with op = < > <= >= <> = LIKE; value 'text', #date# or a number.
    bool Find(const std::string& lpFind, int nSearchDirection = searchForward);
    bool FindFirst(const std::string& lpFind);
    bool FindNext();
    bool SetBookmark();
    // Filter: criteria joined with AND / OR and parentheses; "" removes the filter.
    bool SetFilter(const std::string& strFilter);
    // Sort: "col [ASC|DESC], ..."; "" restores the open order.
    bool SetSort(const std::string& strCriteria);

    // --- columns -------------------------------------------------------------------------
    bool GetFieldValue(const std::string& lpFieldName, std::string& strValue,
                       const std::string& strDateFormat = "");
    bool GetFieldValue(int nIndex, std::string& strValue, const std::string& strDateFormat = "");
    bool GetFieldValue(const std::string& lpFieldName, int& nValue);
    bool GetFieldValue(int nIndex, int& nValue);
    bool GetFieldValue(const std::string& lpFieldName, long& lValue);
    bool GetFieldValue(int nIndex, long& lValue);
    bool GetFieldValue(const std::string& lpFieldName, unsigned long& ulValue);
    bool GetFieldValue(int nIndex, unsigned long& ulValue);
    bool GetFieldValue(const std::string& lpFieldName, double& dbValue);
    bool GetFieldValue(int nIndex, double& dbValue);
    bool GetFieldValue(const std::string& lpFieldName, bool& bValue);
    bool GetFieldValue(int nIndex, bool& bValue);
    bool GetFieldValue(const std::string& lpFieldName, plat::DateTime& time);
    bool GetFieldValue(int nIndex, plat::DateTime& time);
    bool GetFieldValue(const std::string& lpFieldName, COleCurrency& cyValue);
    bool GetFieldValue(int nIndex, COleCurrency& cyValue);
    bool GetFieldValue(const std::string& lpFieldName, Variant& vtValue);
    bool GetFieldValue(int nIndex, Variant& vtValue);

    bool IsFieldNull(const std::string& lpFieldName);
    bool IsFieldNull(int nIndex);
    bool IsFieldEmpty(const std::string& lpFieldName);
    bool IsFieldEmpty(int nIndex);

    // Setters write only while an Edit or AddNew is pending. An empty text writes null;
    // int and long write 32-bit values.
    bool SetFieldValue(const std::string& lpFieldName, const std::string& strValue);
    bool SetFieldValue(int nIndex, const std::string& strValue);
    bool SetFieldValue(const std::string& lpFieldName, const char* strValue);
    bool SetFieldValue(int nIndex, const char* strValue);
    bool SetFieldValue(const std::string& lpFieldName, int nValue);
    bool SetFieldValue(int nIndex, int nValue);
    bool SetFieldValue(const std::string& lpFieldName, long lValue);
    bool SetFieldValue(int nIndex, long lValue);
    bool SetFieldValue(const std::string& lpFieldName, unsigned int ulValue);
    bool SetFieldValue(int nIndex, unsigned int ulValue);
    bool SetFieldValue(const std::string& lpFieldName, unsigned long ulValue);
    bool SetFieldValue(int nIndex, unsigned long ulValue);
    bool SetFieldValue(const std::string& lpFieldName, double dblValue);
    bool SetFieldValue(int nIndex, double dblValue);
    bool SetFieldValue(const std::string& lpFieldName, const plat::DateTime& time);
    bool SetFieldValue(int nIndex, const plat::DateTime& time);
    bool SetFieldValue(const std::string& lpFieldName, bool bValue);
    bool SetFieldValue(int nIndex, bool bValue);
    bool SetFieldValue(const std::string& lpFieldName, const COleCurrency& cyValue);
    bool SetFieldValue(int nIndex, const COleCurrency& cyValue);
    bool SetFieldValue(const std::string& lpFieldName, const Variant& vtValue);
    bool SetFieldValue(int nIndex, const Variant& vtValue);
    bool SetFieldEmpty(const std::string& lpFieldName);
    bool SetFieldEmpty(int nIndex);
    bool PutFieldValue(const std::string& lpFieldName, const Variant& vtFld);
    bool PutFieldValue(int nIndex, const Variant& vtFld);

    bool GetFieldInfo(const std::string& lpFieldName, CADOFieldInfo* fldInfo); // throws
    bool GetFieldInfo(int nIndex, CADOFieldInfo* fldInfo);                     // throws
    long GetFieldCount() const;

    // Long columns in pieces. The byte form takes the buffer's capacity and returns false, copying
    // nothing, when the value does not fit; `pnCopied` receives the byte count copied (or needed).
    bool GetChunk(const std::string& lpFieldName, std::string& strValue);
    bool GetChunk(int nIndex, std::string& strValue);
    bool GetChunk(const std::string& lpFieldName, unsigned char* pData, std::size_t nCapacity,
                  std::size_t* pnCopied = nullptr);
    bool GetChunk(int nIndex, unsigned char* pData, std::size_t nCapacity, std::size_t* pnCopied = nullptr);
    bool AppendChunk(const std::string& lpFieldName, const void* lpData, std::size_t nBytes);
    bool AppendChunk(int nIndex, const void* lpData, std::size_t nBytes);

    // The rows from the current one as text; "" separators mean "\t" and "\r"; 0 rows means all.
    // The row separator follows every row. Throws.
    std::string GetString(const std::string& lpCols = "", const std::string& lpRows = "", long numRows = 0);

    // --- editing ------------------------------------------------------------------------
    void Edit();
    bool AddNew();                                     // throws
    bool AddNew(CADORecordBinding& pAdoRecordBinding); // caught
    bool Update();                                     // caught
    void CancelUpdate();                               // throws
    bool Delete();                                     // throws
    int GetEditMode() const { return m_nEditStatus; }

    // --- errors --------------------------------------------------------------------------
    std::string GetLastErrorString() const { return m_strLastError; }
    std::uint32_t GetLastError() const { return m_dwLastError; }
    void SetReportErrors(bool on) { m_bReport = on; }

private:
    // IAdoReader: the connection has this recordset keep its rows or stop reading.
    void KeepRows() noexcept override;
    void StopReading() noexcept override;
    void dump_com_error(const CADOException& e);
    // Rows are read as the caller moves forward (only the current row is kept) until something
    // needs them all: then the statement is run again and every row kept (Materialise). A stream
    // that has passed rows stays known to its connection until it is settled, also at EOF, and
    // every write of this thread's connections settles such streams first; the statement run
    // again thus still sees the rows as they were at the opening. When another program wrote to the
    // file after EOF (the file's data version moved), running it again throws instead.
    void Materialise(); // all rows, read again from the start when some were passed unkept
    void SettleRest();  // all rows, kept; the statement ends; the position stays
    void StepStream();
    void FinishStream() noexcept; // ends the statement; the recordset stays in stream mode at EOF
    void StopStream() noexcept;   // leaves stream mode
    void RequireOpen() const;
    std::size_t CurrentRow() const;                 // throws NoCurrentRecord
    int ColumnIndex(const std::string& name) const; // throws ItemNotFound
    int ColumnIndex(int index) const;               // throws ItemNotFound
    // Reads the current row's column `key` with read(row, column); errors are reported, giving false.
    template <class K, class Read> bool GetField(const K& key, Read read);
    // Sets the filter or sort text and applies it; on an error the old text stays and false is given.
    bool ChangeView(std::string& setting, const std::string& value);
    bool PutValue(int col, const Variant& v);
    template <class K> bool Put(const K& key, const Variant& v);
    void OpenRows(const std::shared_ptr<AdoConnection>& conn, const std::string& sql,
                  const std::vector<Variant>& params, bool stream);
    // The statement with the identity of its rows' table read beside its columns (when its rows are
    // each one row of one table with an identity); otherwise `sql` and the reason in `reason`.
    static std::string WithIdentity(AdoConnection& conn, const std::string& sql, AdoRowIdentity& identity,
                                    std::string& reason);
    // Where the rows are written back: the identity's table when every shown column is one of its
    // columns; read-only otherwise.
    static void SetWriteTarget(AdoRowSet& rows, const AdoRowIdentity& identity, const std::string& reason);
    void ApplyView();
    void FillBinding();
    // Writing back: by each row's own identity, into the one table the rows come from.
    void RequireWritable() const; // throws NotAllowed with the reason the rows are read-only
    std::string IdentityCondition(std::size_t row, std::vector<Variant>& params) const;
    std::string ReturningList() const; // the shown columns and the identity, as the table has them
    // Runs a write that returns the written row and loads that row into `row`; false when no row.
    bool WriteAndReload(const std::string& sql, const std::vector<Variant>& params, std::size_t row);
    void InsertPending();
    void UpdatePending();
    long FindFrom(long start, int direction);
    long IndexOfRow(long row) const;

    std::shared_ptr<AdoConnection> m_pConnection;
    std::shared_ptr<AdoRowSet> m_pRows; // null while closed
    bool m_bDetached = false;           // rows loaded from a file: no connection needed, edits stay in memory
    std::vector<std::uint32_t> m_order; // the rows in view order (filter and sort applied)
    std::string m_strFilter;
    std::string m_strSort;
    long m_nPos = 0;                     // index into m_order; -1 before the first, size() after the last
    mutable std::size_t m_nNameHint = 0; // where the next column looked up by name is tried first
    bool m_bCurDeleted = false;          // the current record was deleted and not moved off
    int m_nSearchDirection = searchForward;
    std::string m_strFind;
    long m_foundPosition = -1; // row of the last found record
    long m_savedBookmark = -1; // target of SetBookmark; nothing fills it
    int m_nEditStatus = dbEditNone;
    std::vector<Variant> m_pending; // values written during Edit/AddNew
    std::vector<bool> m_pendingSet;
    std::string m_strLastError;
    std::uint32_t m_dwLastError = 0;
    CADORecordBinding* m_pBinding = nullptr;
    std::string m_strQuery;
    std::string m_strRunSql; // what Open/Execute ran, for Requery
    std::vector<Variant> m_runParams;
    bool m_bReport = true;
    bool m_bStreaming = false;
    std::unique_ptr<AdoStatement> m_stream; // live while streaming rows not yet read
    std::shared_ptr<AdoConnection> m_pStreamConn;
    long m_streamIndex = 0; // index of the current row; the row count at EOF
    bool m_streamEof = false;
    long long m_dataVersion = -1; // the file's data version while the stream read its first row
};
