#pragma once
// What the item editor's text-import fuzz targets share: sheets without a window or an item
// database on the tests' small structure (every field shown), in a program folder and a documents
// folder of their own under $TMPDIR (NORVALE_DOCUMENTS), made once per process. The sheets' prompts
// go to a scripted UI that each input empties.
#include "Orlenta/sheet/Orlentasheet.h"
#include "platform/FakeUi.h"
#include "platform/Ini.h"
#include "tests/Orlenta/SmallStructure.h"
#include "tests/fuzz/FuzzWork.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace orlfuzz {

class Sheets {
public:
    explicit Sheets(const std::string& prefix) : m_folder(prefix)
    {
        ::setenv("NORVALE_DOCUMENTS", m_folder.Path("docs").c_str(), 1);
        fuzzwork::Write(m_folder.Path("prog/config/.keep"), "");
        fuzzwork::Write(m_folder.Path("docs/ZEV/Norvale/Data/.keep"), "");
        // A file where the log folder would be: the list file every import with a message writes
        // cannot be made, so that millions of inputs do not leave millions of files.
        fuzzwork::Write(m_folder.Path("docs/ZEV/Norvale/Log"), "");
        fuzzwork::Write(m_folder.Path("docs/ZEV/Norvale/DATAOPTION.INI"),
                        orltest::DataOptionForAll(orltest::SmallStructure()));
        plat::SetUi(&m_ui);
    }
    ~Sheets() { plat::SetUi(nullptr); }
    Sheets(const Sheets&) = delete;
    Sheets& operator=(const Sheets&) = delete;

    // A sheet of the country (which picks the code page of text files and the import's mode).
    std::unique_ptr<COrlentasheet> Make(const std::string& country, const std::string& extraSettings = "")
    {
        fuzzwork::Write(SettingsFile(), "[STARTUP]\nCOUNTRY=" + country +
                                            "\n[SCALE]\nPrice Length=7\nPrice Decimal Point=2\n"
                                            "Weight Decimal Point=3\nDATEFORMAT=DD-MM-YY\n" +
                                            extraSettings);
        plat::Ini::ClearCache();
        auto sheet = std::make_unique<COrlentasheet>();
        SheetHostInfo info;
        info.rootPath = m_folder.Path("prog");
        sheet->SetHostInfo(info);
        sheet->SetFieldDefs(orltest::SmallStructure());
        sheet->Initialize();
        sheet->RefreshFieldAvailability();
        if (sheet->Country() != country)
            std::abort();
        return sheet;
    }

    std::string SettingsFile() const { return m_folder.Path("docs/ZEV/Norvale/Config/VrkPC.ini"); }
    plat::FakeUi& Ui() { return m_ui; }
    const fuzzwork::Folder& Folder() const { return m_folder; }

private:
    fuzzwork::Folder m_folder;
    plat::FakeUi m_ui;
};

} // namespace orlfuzz
