// The sheet's import and export commands: each hands over to its class in exchange/.
#include "Orlenta/exchange/PluExport.h"
#include "Orlenta/import/ExcelImport.h"
#include "Orlenta/import/TextImport.h"
#include "Orlenta/sheet/Orlentasheet.h"
#include "platform/Text.h"
#include "platform/Ui.h"

void COrlentasheet::Export()
{
    CPluExport(*this).Run();
}

int COrlentasheet::GetTextFile()
{
    return CTextImport(*this).GetTextFile();
}

void COrlentasheet::ImportTextSetting()
{
    CDlgTextImportSet dialog(SettingsFilePath(), CTextImport(*this).FieldTable(), HostInfo().rootPath);
    dialog.OnInitDialog();
    // Without a window the dialog is answered through the prompts: the text file, the range file.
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
    return ExcelImport().Import();
}

void COrlentasheet::OnDropFiles(const std::vector<std::string>& paths)
{
    // The first dropped file only, opened by the path as given; the extension is compared without
    // regard to case.
    if (paths.empty())
        return;
    const std::string& path = paths.front();
    const std::string lower = plat::ToLowerAscii(path);
    const bool xls = lower.size() >= 3 && lower.compare(lower.size() - 3, 3, "xls") == 0;
    const bool xlsx = lower.size() >= 4 && lower.compare(lower.size() - 4, 4, "xlsx") == 0;
    if (!xls && !xlsx)
        return;
    const std::size_t slash = path.find_last_of('/');
    ExcelImport().ImportExcelMapped(path, slash == std::string::npos ? path : path.substr(slash + 1));
}
