// COrlentasheet: the item database — open and close, loading the item table into rows, saving the
// rows back in one transaction, the Save, Save As, Open and New commands and the schema check.
//
// A save writes the editor's changes (items added, changed or removed since the load, and only the
// fields the editor changed) in one transaction, which is rolled back when any statement fails, so
// the table keeps its previous items; what other programs wrote meanwhile stays (see "Saving").
// Only the fields the structure file names are written; the table's other columns keep their values.
// Save As and New build the new database file beside its final name and rename it into place
// only once it is complete; until then the editor keeps its current database, path and rows.
#include "Orlenta/items/FieldValues.h"
#include "Orlenta/items/SmallHelpers.h"
#include "Orlenta/sheet/Orlentasheet.h"

#include "Orlenta/sheet/SheetView.h"
#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"
#include "common/ado/AdoConnection.h"
#include "common/ado/DatabaseFileCheck.h"
#include "platform/FileReplace.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "platform/Ui.h"
#include "standins/schema/DevuzaRU.h"

#include <array>
#include <climits>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace fs = std::filesystem;

namespace {

constexpr const char* kDbFilter = "Database (*.MDB)|*.MDB;*.mdb||";

// The save dialog of a database file: a name typed without an extension gets the filter's ".MDB",
// so that the Open dialog's filter shows the file afterwards.
std::string ChooseDatabaseToSave(const std::string& title, const std::string& folder)
{
    CExFileDialog dialog(false, "MDB", "", 0, kDbFilter);
    dialog.SetTitle(title);
    dialog.SetInitialFolder(folder);
    return dialog.DoModal() ? dialog.GetPathName() : std::string();
}

constexpr const char* kSchemaPassword = ";PWD=dbk947";

std::string TrimSpaces(const std::string& text)
{
    return plat::TrimBlanks(text, " \t\r\n");
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string FileOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameFile(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    std::error_code ec;
    return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

// A free name beside `path` for a file that is renamed onto `path` when complete.
std::string TempBeside(const std::string& path)
{
    std::random_device rd;
    return path + ".new-" + std::to_string(rd() % 1000000);
}

} // namespace

// Marks the sheet busy while a long loop lets the view dispatch events.
class COrlentasheet::BusyScope {
public:
    explicit BusyScope(COrlentasheet& sheet) : m_sheet(sheet) { ++m_sheet.m_nBusy; }
    ~BusyScope() { --m_sheet.m_nBusy; }

private:
    COrlentasheet& m_sheet;
};

// ---------------------------------------------------------------------------------------------
// Paths and the connection

std::string COrlentasheet::MakeConnectionString(const std::string& path)
{
    // A path holding ';' is quoted so that it stays one value.
    const std::string source = path.find(';') == std::string::npos ? path : "\"" + path + "\"";
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + source + ";Jet OLEDB:Database Password=dbk947;";
}

std::string COrlentasheet::DatabasePath() const
{
    return m_strDbFolder.empty() ? m_strDbFile : m_strDbFolder + "/" + m_strDbFile;
}

std::string COrlentasheet::ResolveDatabasePath(const std::string& path) const
{
    if (plat::IsAbsoluteWinPath(path))
        return plat::ResolveCase(plat::ToPosix(path));
    return plat::Resolve(DocumentsRoot() + "/ZEV/Norvale", path);
}

std::string COrlentasheet::TemplateDatabasePath() const
{
    return plat::Resolve(m_host.rootPath, "AllUserDocumentFiles\\ZEV\\Norvale\\Data\\MAINDATA.mdb");
}

bool COrlentasheet::OpenInto(CADODatabase& db, const std::string& path)
{
    try {
        if (db.IsOpen())
            db.Close();
        return db.Open(MakeConnectionString(path));
    } catch (const CADOException&) {
        return false;
    }
}

bool COrlentasheet::OpenPluDatabase(const std::string& path)
{
    std::string target = path;
    if (target.empty()) {
        target = plat::Ini::GetString(SettingsFilePath(), "PATH", "PLU", "", 512);
        while (!target.empty() && static_cast<unsigned char>(target.back()) <= ' ')
            target.pop_back();
    }
    return OpenPluDatabaseAt(target);
}

bool COrlentasheet::OpenPluDatabaseAt(const std::string& path)
{
    if (!m_pDb)
        m_pDb = std::make_unique<CADODatabase>(false);
    const std::string resolved = ResolveDatabasePath(path);
    m_strConnection = MakeConnectionString(resolved);
    m_bLoadFailed = false; // another database: nothing of it has failed to load yet
    return OpenInto(*m_pDb, resolved);
}

bool COrlentasheet::ClosePluDatabase()
{
    try {
        if (m_pDb && m_pDb->IsOpen())
            m_pDb->Close();
        return true;
    } catch (const CADOException&) {
        return false;
    }
}

bool COrlentasheet::IsDatabaseOpen() const
{
    try {
        return m_pDb && m_pDb->IsOpen();
    } catch (const CADOException&) {
        return false;
    }
}

bool COrlentasheet::CheckPluTable()
{
    if (!IsDatabaseOpen())
        return false;
    CADORecordset rs(m_pDb.get(), false);
    return rs.Open("SELECT ID001 FROM PLU_DATA", CADORecordset::openQuery);
}

void COrlentasheet::AdoptDatabase(std::unique_ptr<CADODatabase> db, const std::string& path)
{
    ClosePluDatabase();
    m_bLoadFailed = false;
    m_pDb = std::move(db);
    m_strConnection = MakeConnectionString(path);
    m_strDbFolder = FolderOf(path);
    m_strDbFile = FileOf(path);
}

void COrlentasheet::WritePluPath(const std::string& path)
{
    plat::Ini::WriteString(SettingsFilePath(), "PATH", "PLU", path);
}

// ---------------------------------------------------------------------------------------------
// Loading

void COrlentasheet::ReportLoadFailure(const std::string& detail)
{
    m_bLoadFailed = true;
    std::string text =
        GetCaption("PLU_MSG", "MSG_LOAD01",
                   "The items could not all be read from the database.\r\nNothing will be saved "
                   "over it until it has been opened and read again.");
    if (!detail.empty())
        text += "\r\n\r\n" + detail;
    ShowError(text, plat::MB_ICONERROR);
}

bool COrlentasheet::LoadPluRows()
{
    if (!IsDatabaseOpen())
        return false;
    m_bLoadFailed = false;
    // The rows of another read: whatever the rows held before (and their changes) is forgotten.
    ClearPluRows();
    m_rows.Forget();
    CADORecordset rs(m_pDb.get(), false);
    // Each row keeps the table row it was read from (its rowid) and its key there, so that a save
    // writes the editor's changes to that row.
    if (!rs.Open("SELECT rowid AS NV_ROW_ID, * FROM PLU_DATA ORDER BY ID001,ID002",
                 CADORecordset::openQuery)) {
        ReportLoadFailure({});
        return false;
    }

    // What each definition reads: its column's position, and whether it shows a lookup text.
    struct Column {
        int field;
        int index; // -1 when the table lacks the column
        char storage;
        bool lookup;
    };
    std::vector<Column> columns;
    columns.reserve(static_cast<std::size_t>(m_nFieldDefCount));
    std::unordered_map<std::string, int> byName;
    for (long i = 0; i < rs.GetFieldCount(); ++i) {
        CADOFieldInfo info{};
        try {
            if (rs.GetFieldInfo(static_cast<int>(i), &info))
                byName[plat::ToUpperAscii(info.m_strName)] = static_cast<int>(i);
        } catch (const CADOException&) {
        }
    }
    const auto columnOf = [&byName](const char* name) {
        const auto it = byName.find(name);
        return it == byName.end() ? -1 : it->second;
    };
    const int idColumn = columnOf("NV_ROW_ID"), deptColumn = columnOf("ID001"), pluColumn = columnOf("ID002");
    for (int i = 0; i < m_nFieldDefCount; ++i) {
        const PluFieldDef& def = m_fieldDefs[i];
        if (def.fieldNo >= static_cast<int>(kPluRowFields))
            continue;
        char name[16];
        std::snprintf(name, sizeof name, "ID%03d", def.fieldNo);
        auto it = byName.find(name);
        int decimals = 0, maximum = 0;
        columns.push_back({def.fieldNo, it == byName.end() ? -1 : it->second, def.storageType,
                           GetFieldFormat(def.fieldNo, decimals, maximum) == kKindLookup});
    }

    try {
        std::string text;
        std::array<std::string, kPluRowFields> texts;
        std::array<std::string_view, kPluRowFields> views{};
        for (std::size_t f = 0; f < kPluRowFields; ++f)
            views[f] = texts[f];
        while (!rs.IsEof()) {
            for (const Column& c : columns) {
                std::string& out = texts[static_cast<std::size_t>(c.field)];
                out.clear();
                if (c.index < 0)
                    continue;
                if (c.storage == 'B' || c.storage == 'W' || c.storage == 'L' || c.storage == 'M') {
                    int value = 0;
                    rs.GetFieldValue(c.index, value);
                    if (c.lookup) {
                        text = std::to_string(value);
                        FormatLookupCode(text, c.field, out);
                    } else {
                        out = std::to_string(value);
                    }
                } else if (c.storage == 'S') {
                    rs.GetFieldValue(c.index, out);
                    if (!out.empty() && (static_cast<unsigned char>(out.front()) <= ' ' ||
                                         static_cast<unsigned char>(out.back()) <= ' '))
                        out = TrimSpaces(out);
                }
                views[static_cast<std::size_t>(c.field)] = out;
            }
            PluRow row;
            row.Assign(views);
            CPluRows::Origin origin;
            long id = 0;
            if (idColumn >= 0)
                rs.GetFieldValue(idColumn, id);
            origin.id = id;
            if (deptColumn >= 0)
                rs.GetFieldValue(deptColumn, origin.department);
            if (pluColumn >= 0)
                rs.GetFieldValue(pluColumn, origin.plu);
            const std::size_t position = m_rows.AppendLoaded(std::move(row), origin);
            m_rows.Index(RowDepartment(m_rows.At(position)), plat::AtoI(texts[2]),
                         static_cast<int>(position));
            rs.MoveNext();
        }
    } catch (const CADOException& e) {
        // The rows read so far stay to be looked at, but they are not the table: a save would
        // replace the table by them, so none is made over this database until a load succeeds.
        ReportLoadFailure(e.GetDescription().empty() ? e.GetErrorMessage() : e.GetDescription());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Saving
//
// A save writes what the editor changed since the rows were read, and nothing else: other programs
// (the job engine's imports and synchronisation) write the same table meanwhile.
// - Items the editor removed are deleted first, through the table row they were read from.
// - A changed item updates only the fields the editor changed, through its table row (found by its
//   rowid, checked against the key it was read with; when the table was rebuilt, by that key). A
//   field another program changed since the read and the editor did not keeps that program's value.
// - A new item is inserted, naming only the fields of the structure (the others take the table's
//   defaults); when another program added an item of the same key meanwhile, that row is updated.
// Where another program changed a field the editor changed too, deleted an item the editor changed,
// or added an item the editor added, the editor's values are stored and the end message says so.
// Everything runs in one transaction: a save that fails leaves the table as it was and the editor
// with every change still to save.

namespace {

// A column the save writes: a field of the structure.
struct SaveColumn {
    int field;
    char storage;
    bool lookup;
    std::string name; // IDnnn
};

// A value of a table cell as the load reads it: a number (null and empty as 0), or a text with its
// blanks at both ends removed.
Variant CellAsLoaded(AdoStatement& stmt, int col, char storage)
{
    if (storage == 'S') {
        if (stmt.Kind(col) == AdoKind::Null)
            return Variant::Text({});
        return Variant::Text(TrimSpaces(std::string(stmt.Text(col))));
    }
    switch (stmt.Kind(col)) {
    case AdoKind::Null:
        return Variant::I4(0);
    case AdoKind::Integer:
        return Variant::I4(static_cast<std::int32_t>(stmt.Int64(col)));
    case AdoKind::Real:
        return Variant::I4(static_cast<std::int32_t>(stmt.Double(col)));
    default:
        return Variant::I4(StoredInteger(stmt.Text(col)));
    }
}

std::int64_t StepRowId(AdoStatement& stmt)
{
    return stmt.Kind(0) == AdoKind::Integer ? stmt.Int64(0) : 0;
}

} // namespace

// One save into one database: the statements, the resolution of each item's table row, the report.
class COrlentasheet::ItemSave {
public:
    ItemSave(COrlentasheet& sheet, AdoConnection& connection, std::vector<SaveColumn> columns)
        : m_sheet(sheet), m_db(connection), m_columns(std::move(columns))
    {
        for (std::size_t i = 0; i < m_columns.size(); ++i) {
            if (m_columns[i].field == 1)
                m_deptColumn = static_cast<int>(i);
            if (m_columns[i].field == 2)
                m_pluColumn = static_cast<int>(i);
        }
        for (std::size_t i = 0; i < m_columns.size(); ++i) {
            m_insertColumns += (i ? ", " : "") + m_columns[i].name;
            m_insertMarks += i ? ", ?" : "?";
        }
    }

    // The value a save writes for a field of a row.
    Variant Stored(const PluRow& row, const SaveColumn& c) const
    {
        const std::string_view text = row.Get(static_cast<std::size_t>(c.field));
        if (c.storage == 'S')
            return Variant::Text(std::string(text));
        if (c.lookup)
            return Variant::I4(StoredInteger(m_sheet.ToStoredValue(std::string(text), 0, c.field)));
        return Variant::I4(StoredInteger(text));
    }

    int StoredNumber(const PluRow& row, const SaveColumn& c) const
    {
        const std::string_view text = row.Get(static_cast<std::size_t>(c.field));
        return c.lookup ? StoredInteger(m_sheet.ToStoredValue(std::string(text), 0, c.field))
                        : StoredInteger(text);
    }

    // The key a row is stored under (the values written for fields 1 and 2).
    CPluRows::Origin KeyOf(const PluRow& row) const
    {
        CPluRows::Origin key;
        if (m_deptColumn >= 0)
            key.department = StoredNumber(row, m_columns[static_cast<std::size_t>(m_deptColumn)]);
        if (m_pluColumn >= 0)
            key.plu = StoredNumber(row, m_columns[static_cast<std::size_t>(m_pluColumn)]);
        return key;
    }

    // "AND IFNULL(ID001,0)=? AND IFNULL(ID002,0)=?" for the key columns the structure has.
    std::string KeyCondition(const CPluRows::Origin& key, std::vector<Variant>& params) const
    {
        std::string sql;
        if (m_deptColumn >= 0) {
            sql += " AND IFNULL(ID001,0)=?";
            params.push_back(Variant::I4(key.department));
        }
        if (m_pluColumn >= 0) {
            sql += " AND IFNULL(ID002,0)=?";
            params.push_back(Variant::I4(key.plu));
        }
        return sql;
    }

    // The rowids of the table rows that hold `key`.
    std::vector<std::int64_t> RowsWithKey(const CPluRows::Origin& key)
    {
        std::vector<Variant> params;
        const std::string sql = "SELECT rowid FROM PLU_DATA WHERE 1=1" + KeyCondition(key, params);
        AdoStatement& stmt = m_db.Prepare(sql);
        AdoConnection::BindAll(stmt, params);
        std::vector<std::int64_t> ids;
        while (stmt.Step())
            ids.push_back(StepRowId(stmt));
        stmt.Reset();
        return ids;
    }

    // Deletes the table row an item removed in the editor was read from.
    void Delete(const CPluRows::Origin& origin)
    {
        std::vector<Variant> params{Variant::I8(origin.id)};
        const std::string sql = "DELETE FROM PLU_DATA WHERE rowid=?" + KeyCondition(origin, params);
        if (m_db.Execute(sql, params) > 0)
            return;
        // The row is no longer where it was read (the table was rebuilt): the one row of its key.
        const std::vector<std::int64_t> ids = RowsWithKey(origin);
        if (ids.size() == 1)
            m_db.Execute("DELETE FROM PLU_DATA WHERE rowid=?", {Variant::I8(ids[0])});
    }

    // Writes an item the editor changed; returns its table row.
    std::int64_t Update(const PluRow& row, const PluRow& loaded, const CPluRows::Origin& origin)
    {
        m_changed.clear();
        for (std::size_t i = 0; i < m_columns.size(); ++i) {
            const auto f = static_cast<std::size_t>(m_columns[i].field);
            if (row.Get(f) != loaded.Get(f) && !(Stored(row, m_columns[i]) == Stored(loaded, m_columns[i])))
                m_changed.push_back(i);
        }
        if (m_changed.empty())
            return origin.id;

        // At once when the row still holds the key and the values it was read with.
        std::string sets, same;
        std::vector<Variant> params;
        for (std::size_t i : m_changed) {
            sets += (sets.empty() ? "" : ", ") + m_columns[i].name + "=?";
            params.push_back(Stored(row, m_columns[i]));
        }
        params.push_back(Variant::I8(origin.id));
        std::string sql = "UPDATE PLU_DATA SET " + sets + " WHERE rowid=?" + KeyCondition(origin, params);
        for (std::size_t i : m_changed) {
            sql += " AND " + m_columns[i].name + " IS ?" +
                   (m_columns[i].storage == 'S' ? " COLLATE BINARY" : "");
            params.push_back(Stored(loaded, m_columns[i]));
        }
        if (m_db.Execute(sql, params) > 0)
            return origin.id;

        // Otherwise: where the row is now, and whether another program changed one of these fields.
        std::int64_t id = 0;
        bool conflict = false;
        std::vector<Variant> keyParams{Variant::I8(origin.id)};
        std::string select = "SELECT rowid";
        for (std::size_t i : m_changed)
            select += ", " + m_columns[i].name;
        select += " FROM PLU_DATA WHERE ";
        for (const std::string& where : {"rowid=?" + KeyCondition(origin, keyParams), std::string()}) {
            std::vector<Variant> p = keyParams;
            std::string text = select + where;
            if (where.empty()) { // the table was rebuilt: the one row of the key
                p.clear();
                text = select + "1=1" + KeyCondition(origin, p);
            }
            AdoStatement& stmt = m_db.Prepare(text);
            AdoConnection::BindAll(stmt, p);
            int found = 0;
            while (stmt.Step()) {
                if (++found > 1)
                    break;
                id = StepRowId(stmt);
                conflict = false;
                for (std::size_t k = 0; k < m_changed.size(); ++k) {
                    const SaveColumn& c = m_columns[m_changed[k]];
                    if (!(CellAsLoaded(stmt, static_cast<int>(k) + 1, c.storage) == Stored(loaded, c)))
                        conflict = true;
                }
            }
            stmt.Reset();
            if (found == 1)
                break;
            id = 0;
        }
        if (id == 0) {
            // Another program deleted the item: the editor's item is stored whole.
            Conflict(row);
            return Insert(row);
        }
        if (conflict)
            Conflict(row);
        std::vector<Variant> write;
        for (std::size_t i : m_changed)
            write.push_back(Stored(row, m_columns[i]));
        write.push_back(Variant::I8(id));
        m_db.Execute("UPDATE PLU_DATA SET " + sets + " WHERE rowid=?", write);
        return id;
    }

    // Writes a new item: into the row of its key that another program added meanwhile, else a new
    // row. `claimed` holds the table rows the editor's items were read from (not another's).
    std::int64_t Add(const PluRow& row, const std::unordered_set<std::int64_t>* claimed)
    {
        if (claimed) {
            if (!m_othersLoaded) {
                LoadOthers(*claimed);
                m_othersLoaded = true;
            }
            const CPluRows::Origin key = KeyOf(row);
            const auto it = m_others.find(Pack(key));
            if (it != m_others.end()) {
                const std::int64_t id = it->second;
                m_others.erase(it);
                Conflict(row);
                std::string sets;
                std::vector<Variant> params;
                for (const SaveColumn& c : m_columns) {
                    sets += (sets.empty() ? "" : ", ") + c.name + "=?";
                    params.push_back(Stored(row, c));
                }
                params.push_back(Variant::I8(id));
                m_db.Execute("UPDATE PLU_DATA SET " + sets + " WHERE rowid=?", params);
                return id;
            }
        }
        return Insert(row);
    }

    int Conflicts() const { return m_conflicts; }
    const CPluRows::Origin& FirstConflict() const { return m_first; }

private:
    static std::uint64_t Pack(const CPluRows::Origin& key)
    {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(key.department)) << 32) |
               static_cast<std::uint32_t>(key.plu);
    }

    std::int64_t Insert(const PluRow& row)
    {
        m_values.clear();
        for (const SaveColumn& c : m_columns)
            m_values.push_back(Stored(row, c));
        m_db.Execute("INSERT INTO PLU_DATA(" + m_insertColumns + ") VALUES (" + m_insertMarks + ")",
                     m_values);
        return m_db.Backend().LastRowId();
    }

    void Conflict(const PluRow& row)
    {
        if (m_conflicts++ == 0)
            m_first = KeyOf(row);
    }

    // The rows another program added: every table row the editor did not read, by its key (the
    // first of a key).
    void LoadOthers(const std::unordered_set<std::int64_t>& claimed)
    {
        AdoStatement& stmt = m_db.Prepare("SELECT rowid, IFNULL(ID001,0), IFNULL(ID002,0) FROM PLU_DATA");
        while (stmt.Step()) {
            const std::int64_t id = StepRowId(stmt);
            if (claimed.count(id))
                continue;
            CPluRows::Origin key;
            key.department = m_deptColumn >= 0 ? static_cast<int>(stmt.Int64(1)) : 0;
            key.plu = m_pluColumn >= 0 ? static_cast<int>(stmt.Int64(2)) : 0;
            m_others.emplace(Pack(key), id);
        }
        stmt.Reset();
    }

    COrlentasheet& m_sheet;
    AdoConnection& m_db;
    std::vector<SaveColumn> m_columns;
    int m_deptColumn = -1, m_pluColumn = -1;
    std::string m_insertColumns, m_insertMarks;
    std::vector<std::size_t> m_changed;
    std::vector<Variant> m_values;
    bool m_othersLoaded = false;
    std::unordered_map<std::uint64_t, std::int64_t> m_others;
    int m_conflicts = 0;
    CPluRows::Origin m_first;
};

bool COrlentasheet::DeleteAllPluData()
{
    return IsDatabaseOpen() && m_pDb->Execute("DELETE FROM PLU_DATA ");
}

bool COrlentasheet::SavePluRows()
{
    if (!IsDatabaseOpen())
        return false;
    if (m_bLoadFailed) {
        ShowError(GetCaption("PLU_MSG", "MSG_SAVE08",
                             "The items of this database were not all read, so nothing was saved over it.\r\n"
                             "Open it again, or use Save As to keep the items in another file."),
                  plat::MB_ICONEXCLAMATION);
        return false;
    }
    std::vector<CPluRows::Origin> saved;
    if (!SavePluRowsInto(*m_pDb, SaveInto::Changes, saved))
        return false;
    m_rows.Settle(saved);
    return true;
}

bool COrlentasheet::SavePluRowsInto(CADODatabase& db, SaveInto target, std::vector<CPluRows::Origin>& saved)
{
    m_strSaveNote.clear();
    // The columns: one per definition.
    std::vector<SaveColumn> columns;
    for (int i = 0; i < m_nFieldDefCount; ++i) {
        const PluFieldDef& def = m_fieldDefs[i];
        if (!def.IsNumber() && !def.IsText()) {
            // A field without a storage type cannot be written: nothing is saved.
            ShowError("Field " + std::to_string(def.fieldNo) + " of the PLU structure has no storage type.",
                      plat::MB_ICONEXCLAMATION);
            return false;
        }
        if (def.fieldNo >= static_cast<int>(kPluRowFields))
            continue;
        char name[16];
        std::snprintf(name, sizeof name, "ID%03d", def.fieldNo);
        int decimals = 0, maximum = 0;
        columns.push_back({def.fieldNo, def.storageType,
                           GetFieldFormat(def.fieldNo, decimals, maximum) == kKindLookup, name});
    }
    if (columns.empty()) {
        // Without fields a save could write nothing of the items.
        ShowError(GetCaption("PLU_MSG", "MSG_SAVE07", "The PLU structure has no fields: nothing was saved."),
                  plat::MB_ICONEXCLAMATION);
        return false;
    }

    BusyScope busy(*this);
    if (m_pView) {
        m_pView->BeginWaitCursor();
        m_pView->ShowProgress("Now saving...");
        m_pView->StepProgress(0);
    }
    bool ok = true;
    std::string error;
    int conflicts = 0;
    CPluRows::Origin firstConflict;
    const std::size_t count = m_rows.Count();
    std::vector<CPluRows::Origin> origins(count);
    std::shared_ptr<AdoConnection> connection = db.GetActiveConnection();
    try {
        db.BeginTrans();
        try {
            ItemSave save(*this, *connection, std::move(columns));
            const bool allNew = target == SaveInto::EmptyTable;
            const std::vector<CPluRows::Origin>& deletions = m_rows.Deletions();
            const std::size_t steps = (allNew ? 0 : deletions.size()) + count;
            std::size_t step = 0;
            auto progress = [&] {
                if (m_pView && (++step & 63) == 0) {
                    m_pView->StepProgress(static_cast<int>(step * 100 / steps));
                    m_pView->PumpMessages();
                }
            };
            if (!allNew) {
                for (const CPluRows::Origin& gone : deletions) {
                    save.Delete(gone);
                    progress();
                }
            }
            // The items read from the table first, then the new ones (which may take a key an item
            // read has left).
            std::vector<std::size_t> added;
            for (std::size_t r = 0; r < count; ++r) {
                const CPluRows::Origin& origin = m_rows.OriginOf(r);
                if (allNew || origin.id == 0) {
                    added.push_back(r);
                    continue;
                }
                const PluRow* loaded = m_rows.LoadedOf(r);
                origins[r] = origin;
                if (loaded)
                    origins[r].id = save.Update(m_rows.At(r), *loaded, origin);
                progress();
            }
            std::unordered_set<std::int64_t> claimed;
            if (!allNew && !added.empty())
                for (std::size_t r = 0; r < count; ++r)
                    if (origins[r].id != 0)
                        claimed.insert(origins[r].id);
            for (std::size_t r : added) {
                origins[r].id = save.Add(m_rows.At(r), allNew ? nullptr : &claimed);
                progress();
            }
            for (std::size_t r = 0; r < count; ++r) {
                const CPluRows::Origin key = save.KeyOf(m_rows.At(r));
                origins[r].department = key.department;
                origins[r].plu = key.plu;
            }
            conflicts = save.Conflicts();
            firstConflict = save.FirstConflict();
            db.CommitTrans();
        } catch (const CADOException& e) {
            ok = false;
            error = e.GetDescription().empty() ? e.GetErrorMessage() : e.GetDescription();
            try {
                db.RollbackTrans();
            } catch (const CADOException&) {
                // Closing the connection ends the transaction without committing it.
            }
        }
    } catch (const CADOException& e) {
        ok = false;
        error = e.GetDescription().empty() ? e.GetErrorMessage() : e.GetDescription();
    }
    if (m_pView) {
        m_pView->EndWaitCursor();
        m_pView->EndProgress();
    }
    if (!ok) {
        ShowError(GetCaption("PLU_MSG", "MSG_SAVE10",
                             "Nothing was saved: the items and every change are still in the editor.") +
                      "\r\n\r\n" + error,
                  plat::MB_ICONEXCLAMATION);
        return false;
    }
    if (conflicts > 0) {
        m_strSaveNote = GetCaption("PLU_MSG", "MSG_SAVE11",
                                   "Another program had changed items that the editor changed too; the "
                                   "editor's values were stored.") +
                        "\r\n" + std::to_string(conflicts) + (conflicts == 1 ? " item" : " items") +
                        ", the first: department " + std::to_string(firstConflict.department) + ", PLU " +
                        std::to_string(firstConflict.plu) + ".";
    }
    saved = std::move(origins);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Commands

void COrlentasheet::CommitPendingEdit()
{
    m_editing.CommitPendingEdit();
}

bool COrlentasheet::HasUnsavedChanges() const
{
    return m_bModified || m_editing.HasPendingEdit();
}

void COrlentasheet::ShowSaveCompleted()
{
    std::string text = GetCaption("PLU_MSG", "MSG_SAVE03", "Save is completed!");
    if (!m_strSaveNote.empty())
        text += "\r\n\r\n" + m_strSaveNote;
    m_strSaveNote.clear();
    plat::Ui().MessageBox(text, kProgramName, plat::MB_OK | plat::MB_ICONINFORMATION);
}

void COrlentasheet::ShowError(const std::string& text, unsigned icon)
{
    plat::Ui().MessageBox(text, kProgramName, plat::MB_OK | icon);
}

bool COrlentasheet::DataSave(bool ask)
{
    if (ask) {
        if (!HasUnsavedChanges())
            return true;
        const int answer = plat::Ui().MessageBox(GetCaption("PLU_MSG", "MSG_SAVE04", "Save changes?"),
                                                 kProgramName, plat::MB_YESNOCANCEL | plat::MB_ICONQUESTION);
        if (answer == plat::IDNO)
            return true;
        if (answer != plat::IDYES)
            return false;
    }
    CommitPendingEdit();
    if (!IsDatabaseOpen()) {
        // Nothing can be written: the changes stay marked, to be saved with Save As.
        ShowError(
            GetCaption("PLU_MSG", "MSG_SAVE05", "No item database is open. Use Save As to save the items."),
            plat::MB_ICONEXCLAMATION);
        return !ask;
    }
    const bool saved = SavePluRows();
    ViewHideCellEditors();
    if (!saved)
        return !ask; // the changes stay marked; a close or switch that asked does not go on
    m_bModified = 0;
    ShowSaveCompleted();
    return true;
}

int COrlentasheet::SaveBeforeSwitch()
{
    if (!HasUnsavedChanges())
        return 1;
    const int answer = plat::Ui().MessageBox(GetCaption("PLU_MSG", "MSG_SAVE04", "Save changes?"),
                                             kProgramName, plat::MB_YESNOCANCEL | plat::MB_ICONQUESTION);
    if (answer == plat::IDNO)
        return 1;
    if (answer != plat::IDYES)
        return 0; // Cancel (its button or Escape) ends the command: nothing changes
    CommitPendingEdit();
    if (!IsDatabaseOpen() || !SavePluRows()) {
        if (!IsDatabaseOpen())
            ShowError(GetCaption("PLU_MSG", "MSG_SAVE05",
                                 "No item database is open. Use Save As to save the items."),
                      plat::MB_ICONEXCLAMATION);
        return 0;
    }
    m_bModified = 0;
    ShowSaveCompleted();
    return 1;
}

bool COrlentasheet::DataSaveAs()
{
    const std::string chosen = ChooseDatabaseToSave("Save", m_strDbFolder);
    if (chosen.empty())
        return false;
    CommitPendingEdit(); // before the editors are hidden, which would drop it
    ViewHideCellEditors();
    const std::string newPath = plat::ToPosix(chosen);
    const std::string oldPath = DatabasePath();

    if (IsDatabaseOpen() && SameFile(newPath, oldPath))
        return DataSave(false) && !m_bModified;

    // The new file: a copy of the current database (its tables come along) with the editor's changes
    // written into it, or, when there is none, the template emptied of its items (as New makes it)
    // with every item; filled and checked beside its final name, then renamed into place.
    const bool copyOfCurrent = plat::FileExists(oldPath);
    const std::string source = copyOfCurrent ? oldPath : TemplateDatabasePath();
    const std::string temp = TempBeside(newPath);
    std::error_code ec;
    auto db = std::make_unique<CADODatabase>(false);
    bool ok = fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec) && OpenInto(*db, temp) &&
              (copyOfCurrent || db->Execute("DELETE FROM PLU_DATA "));
    std::vector<CPluRows::Origin> saved;
    if (!ok) {
        ShowError(GetCaption("PLU_MSG", "MSG_SAVE06", "The database could not be written."),
                  plat::MB_ICONEXCLAMATION);
    } else {
        ok = SavePluRowsInto(*db, copyOfCurrent ? SaveInto::Changes : SaveInto::EmptyTable, saved);
    }
    try {
        db->Close();
    } catch (const CADOException&) {
        ok = false;
    }
    if (ok) {
        // Synced before the rename and its folder after (plat::DurableMove).
        ok = plat::DurableMove(temp, newPath) == plat::Durable::Done;
        if (!ok)
            ShowError(GetCaption("PLU_MSG", "MSG_SAVE06", "The database could not be written."),
                      plat::MB_ICONEXCLAMATION);
    }
    if (!ok) {
        fs::remove(temp, ec);
        return false;
    }

    auto opened = std::make_unique<CADODatabase>(false);
    if (!OpenInto(*opened, newPath)) {
        ShowError(GetCaption("PLU_MSG", "MSG_SAVE06", "The database could not be written."),
                  plat::MB_ICONEXCLAMATION);
        return false;
    }
    AdoptDatabase(std::move(opened), newPath);
    m_rows.Settle(saved); // the new file is what the rows now stand for
    WritePluPath(newPath);
    SetFrameTitle(newPath);
    UpdateTitle();
    ShowSaveCompleted();
    ViewHideCellEditors();
    m_bModified = 0;
    return true;
}

bool COrlentasheet::DataOpen()
{
    if (!SaveBeforeSwitch())
        return false;
    ViewHideCellEditors();
    const std::string chosen = plat::Ui().OpenFileDialog("Open", kDbFilter, m_strDbFolder);
    if (chosen.empty())
        return false;
    const std::string path = plat::ResolveCase(plat::ToPosix(chosen));
    if (!plat::FileExists(path))
        return false;
    if (CheckDatabaseSchema(path, false, 1) < 0)
        return false;

    // The chosen database is opened beside the current one, which stays open when it fails.
    auto db = std::make_unique<CADODatabase>(false);
    if (!OpenInto(*db, path))
        return false;
    AdoptDatabase(std::move(db), path);
    ClearPluRows();
    AssignListColumns();
    ReloadAllLookups();
    LoadGroupFilter();
    LoadPluRows();
    m_bModified = 0;
    ViewShowRows();
    WritePluPath(path);
    SetFrameTitle(path);
    UpdateTitle();
    return true;
}

bool COrlentasheet::DataNew()
{
    // The question comes before the editors are hidden: a value typed and not yet ended is a change
    // to ask about, and hiding the editors would drop it.
    if (!SaveBeforeSwitch())
        return false;
    ViewHideCellEditors();
    if (!CreateNewDatabase(false))
        return false;
    ClearPluRows();
    m_rows.Forget(); // nothing of the old database's items is to be removed from the new one
    ReloadAllLookups();
    LoadGroupFilter();
    ViewShowRows();
    UpdateTitle();
    return true;
}

bool COrlentasheet::CreateNewDatabase(bool askToSave)
{
    if (askToSave && !SaveBeforeSwitch())
        return false;
    const std::string chosen =
        ChooseDatabaseToSave(GetCaption("PLU_MAIN", "NEWDB", "Create a new database file"), m_strDbFolder);
    if (chosen.empty())
        return false;
    const std::string newPath = plat::ToPosix(chosen);
    if (SameFile(newPath, DatabasePath())) {
        ShowError(GetCaption("PLU_MSG", "NEWDB", "The same file name of the database already being used."),
                  plat::MB_ICONERROR);
        return false;
    }

    // Always the template, made complete beside the new name and renamed into place. The shipped
    // template carries the demo items: a new database starts with none, its code tables stay.
    const std::string temp = TempBeside(newPath);
    std::error_code ec;
    auto db = std::make_unique<CADODatabase>(false);
    bool ok = fs::copy_file(TemplateDatabasePath(), temp, fs::copy_options::overwrite_existing, ec) &&
              OpenInto(*db, temp) && db->Execute("DELETE FROM PLU_DATA ");
    try {
        db->Close();
    } catch (const CADOException&) {
        ok = false;
    }
    if (ok) {
        // Synced before the rename and its folder after (plat::DurableMove).
        ok = plat::DurableMove(temp, newPath) == plat::Durable::Done;
    }
    if (ok)
        ok = OpenInto(*db, newPath);
    if (!ok) {
        fs::remove(temp, ec);
        ShowError(GetCaption("PLU_MSG", "MSG_NEWDB02", "The new database could not be created."),
                  plat::MB_ICONERROR);
        return false;
    }
    AdoptDatabase(std::move(db), newPath);
    WritePluPath(newPath);
    SetFrameTitle(newPath);
    UpdateTitle();
    m_bModified = 0;
    return true;
}

// ---------------------------------------------------------------------------------------------
// The schema check

std::string COrlentasheet::BackupFileName(const std::string& fileName, long long localTime)
{
    const std::time_t t = static_cast<std::time_t>(localTime);
    std::tm tm{};
    localtime_r(&t, &tm);
    return DatabaseBackupName(fileName, tm);
}

int COrlentasheet::CheckDatabaseSchema(const std::string& path, bool silent, int updateMode)
{
    const std::string schema = plat::Resolve(m_host.rootPath, "Config\\VrkSchema.txt");
    if (!plat::FileExists(schema))
        return 0;
    SettleAdoReaders(); // the schema library works through a connection of its own
    int result = 0;
    if (OpenDatabase(path.c_str(), kSchemaPassword) && LoadDbSchema() && LoadSchemaFile(schema.c_str())) {
        result = CompareDbAndSchema();
        if (result < 0) {
            if (!silent &&
                plat::Ui().MessageBox(
                    "Different shchema between database and Norvale\n\nDo you want to update Database?",
                    kProgramName, plat::MB_YESNO | plat::MB_ICONQUESTION) != plat::IDYES) {
                // The checked database is not taken; the one in use stays open.
                ShowError("Different database type!", plat::MB_ICONERROR);
                CloseDatabase();
                return result;
            }
            const std::string backup =
                FolderOf(path) + "/" + BackupFileName(FileOf(path), std::time(nullptr));
            std::error_code ec;
            fs::copy_file(path, backup, fs::copy_options::overwrite_existing, ec);
            if (ec) {
                ShowError(GetCaption("PLU_MSG", "MSG_BACKUP01",
                                     "The database could not be backed up, so it was not updated."),
                          plat::MB_ICONERROR);
                CloseDatabase();
                return result;
            }
            result = UpdateDatabase(schema.c_str(), updateMode);
        }
    }
    CloseDatabase();
    return result;
}
