// The sheet's import and export commands: each hands over to its class in exchange/.
#include "Orlenta/exchange/PluExport.h"
#include "Orlenta/import/TextImport.h"
#include "Orlenta/sheet/Orlentasheet.h"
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
