// COrlentasheet: the item database — open and close, loading the item table into rows, saving the
// rows back in one transaction, the Save, Save As, Open and New commands and the schema check.
//
// A save is all or nothing: the old items are deleted and every row inserted again inside one
// transaction, which is rolled back when any statement fails, so the table keeps its previous
// items. Save As and New build the new database file beside its final name and rename it into place
// only once it is complete; until then the editor keeps its current database, path and rows.
#include "Orlenta/items/FieldValues.h"
#include "Orlenta/items/SmallHelpers.h"
#include "Orlenta/sheet/Orlentasheet.h"

#include "Orlenta/sheet/SheetView.h"
#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"
#include "common/ado/AdoConnection.h"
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
    CADORecordset rs(m_pDb.get(), false);
    if (!rs.Open("SELECT * FROM PLU_DATA ORDER BY ID001,ID002", CADORecordset::openQuery)) {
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
            const std::size_t position = m_rows.Append(std::move(row));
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
    return SavePluRowsInto(*m_pDb);
}

bool COrlentasheet::SavePluRowsInto(CADODatabase& db)
{
    // The statement: one column per definition, every value bound.
    struct Column {
        int field;
        char storage;
        bool lookup;
    };
    std::vector<Column> columns;
    std::string sql = "INSERT INTO PLU_DATA(";
    std::string marks;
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
        sql += (columns.empty() ? "" : ", ") + std::string(name);
        marks += columns.empty() ? "?" : ", ?";
        int decimals = 0, maximum = 0;
        columns.push_back(
            {def.fieldNo, def.storageType, GetFieldFormat(def.fieldNo, decimals, maximum) == kKindLookup});
    }
    sql += ") VALUES (" + marks + ")";
    if (columns.empty()) {
        // Without fields a save would only delete the items.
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
    std::shared_ptr<AdoConnection> connection = db.GetActiveConnection();
    try {
        db.BeginTrans();
        try {
            connection->Execute("DELETE FROM PLU_DATA ");
            std::vector<Variant> values;
            values.reserve(columns.size());
            const std::size_t count = m_rows.Count();
            for (std::size_t r = 0; r < count; ++r) {
                const PluRow& row = m_rows.At(r);
                values.clear();
                for (const Column& c : columns) {
                    const std::string_view text = row.Get(static_cast<std::size_t>(c.field));
                    if (c.storage == 'S')
                        values.push_back(Variant::Text(std::string(text)));
                    else if (c.lookup)
                        values.push_back(
                            Variant::I4(StoredInteger(ToStoredValue(std::string(text), 0, c.field))));
                    else
                        values.push_back(Variant::I4(StoredInteger(text)));
                }
                connection->Execute(sql, values);
                if (m_pView) {
                    m_pView->StepProgress(static_cast<int>(r * 100 / count));
                    m_pView->PumpMessages();
                }
            }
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
    if (!ok)
        ShowError(error, plat::MB_ICONEXCLAMATION);
    return ok;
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
    plat::Ui().MessageBox(GetCaption("PLU_MSG", "MSG_SAVE03", "Save is completed!"), kProgramName,
                          plat::MB_OK | plat::MB_ICONINFORMATION);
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

    // The new file: a copy of the current database (its tables come along), or of the template when
    // there is none; filled and checked beside its final name, then renamed into place.
    const std::string source = plat::FileExists(oldPath) ? oldPath : TemplateDatabasePath();
    const std::string temp = TempBeside(newPath);
    std::error_code ec;
    auto db = std::make_unique<CADODatabase>(false);
    bool ok = fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec) && OpenInto(*db, temp);
    if (!ok) {
        ShowError(GetCaption("PLU_MSG", "MSG_SAVE06", "The database could not be written."),
                  plat::MB_ICONEXCLAMATION);
    } else {
        ok = SavePluRowsInto(*db);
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
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "_%m%d%H%M%S", &tm);
    const std::size_t dot = fileName.find('.');
    if (dot == std::string::npos)
        return fileName + stamp;
    return fileName.substr(0, dot) + stamp + fileName.substr(dot);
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
