// The sheet's import and export commands: each hands over to its class in exchange/.
#include "Orlenta/exchange/PluExport.h"
#include "Orlenta/import/ExcelImport.h"
#include "Orlenta/import/TB8DbInfo.h"
#include "Orlenta/import/TextImport.h"
#include "Orlenta/items/SmallHelpers.h"
#include "Orlenta/sheet/Orlentasheet.h"
#include "platform/CodePage.h"
#include "platform/Text.h"
#include "platform/Ui.h"

void COrlentasheet::Export()
{
    CPluExport(*this).Run();
}

int COrlentasheet::GetTextFile()
{
    CommitPendingEdit(); // the typed value goes into its item before the items are replaced
    return CTextImport(*this).GetTextFile();
}

void COrlentasheet::ImportTextSetting()
{
    CDlgTextImportSet dialog(SettingsFilePath(), CTextImport(*this).FieldTable(), HostInfo().rootPath);
    dialog.OnInitDialog();
    // The window when the sheet has one, else the prompts answer: the text file, the range file.
    if (!plat::Ui().AnswersDialog("Text Import Configuration") && CTextImport::s_showSettings) {
        CTextImport::s_showSettings(dialog);
        return;
    }
    plat::RunAnsweredDialog("Text Import Configuration", {dialog.m_strTextFile, dialog.m_strRangeFile},
                            [&dialog](const std::vector<std::string>& v) {
                                if (v.size() > 0)
                                    dialog.m_strTextFile = v[0];
                                if (v.size() > 1)
                                    dialog.m_strRangeFile = v[1];
                                return dialog.OnOK();
                            });
}

CExcelImport& COrlentasheet::ExcelImport()
{
    if (!m_pExcelImport)
        m_pExcelImport = std::make_unique<CExcelImport>(*this);
    return *m_pExcelImport;
}

int COrlentasheet::Import()
{
    CommitPendingEdit(); // the typed value goes into its item before the items are replaced
    return ExcelImport().Import();
}

void COrlentasheet::OnDropFiles(const std::vector<std::string>& paths)
{
    // The first dropped file only, opened by the path as given; the extension is compared without
    // regard to case. A file that is not a workbook is not imported, and the user is told which
    // files Import reads.
    if (paths.empty())
        return;
    const std::string& path = paths.front();
    if (DispatchImport(path, "") != ImportRoad::Excel) {
        plat::Ui().MessageBox(NotImportedText(path, Country()), kProgramName,
                              plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return;
    }
    const std::size_t slash = path.find_last_of('/');
    CommitPendingEdit();
    ExcelImport().ImportExcelMapped(path, slash == std::string::npos ? path : path.substr(slash + 1));
}

void COrlentasheet::ImportTB8()
{
    CExFileDialog dialog(true, "zev", "*.zev", 0, "TB8 DB File (*.zev)|*.zev|All files|*.*|");
    dialog.SetTitle("Import TB8DB");
    if (!dialog.DoModal())
        return;
    CTB8DBINFO info(dialog.GetPathName());
    const bool read = info.Load() > 0;
    if (!read) {
        if (info.LastResult() == CTB8DBINFO::Result::WrongVersion)
            plat::Ui().MessageBox("This file format is wrong or file version is not correct!", kProgramName,
                                  plat::MB_OK | plat::MB_ICONEXCLAMATION);
        plat::Ui().MessageBox(GetCaption("PLU_MSG", "MSG_IMPORT01", "Failed on import TB8DB!"), kProgramName,
                              plat::MB_OK | plat::MB_ICONERROR);
        return;
    }
    // Whatever the answer, nothing changes: moving the data into the editor is not defined.
    plat::Ui().MessageBox(
        GetCaption("PLU_MSG", "MSG_IMPORT02",
                   "The current data(PLU, Table1-2-3, ..., etc. wiil be changed.\nContinue to import?"),
        kProgramName, plat::MB_ABORTRETRYIGNORE | plat::MB_ICONQUESTION);
    info.TransferToEditor();
}
