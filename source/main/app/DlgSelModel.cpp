/*
 * Turns nine check box answers into 0/1 flags, matched purely by position, so texts, ids, values
 * and flags must keep one order. Values given as text pass through OnOKValues into OnOK, the one
 * place here that sets the flags.
 */
#include "main/app/DlgSelModel.h"

#include "common/models/Caption.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/Ui.h"

const std::array<const char*, 9>& CDlgSelModel::CheckTexts()
{
    static const std::array<const char*, 9> texts = {"MV1200", "MV1200Q", "MV1400", "MV2600", "TB41",
                                                     "PX300",  "TALLIER", "MV0800", "MV1300"};
    return texts;
}

void CDlgSelModel::OnInitDialog()
{
    const std::string commonIni =
        plat::Resolve(plat::CommonDocumentsRoot(), "ZEV\\Norvale\\config\\VRKPC.ini");
    // Read before the prompt, because the caption file's path is built from this country.
    m_strCountry = plat::Ini::GetString(commonIni, "STARTUP", "COUNTRY", "UN", 512);
    m_strPrompt = ReadCaption(MainCaptionFilePath(m_strCountry), "SEL_MODEL", "MSG01",
                              "Choose the scale used in the program.");
}

std::vector<std::string> CDlgSelModel::ControlValues() const
{
    std::vector<std::string> values;
    for (int flag : m_flags)
        values.push_back(flag ? "1" : "0");
    return values;
}

bool CDlgSelModel::OnOKValues(const std::vector<std::string>& values)
{
    std::array<bool, 9> ticked{};
    // Stops at the shorter length: with three values, boxes four to nine stay unticked, and a
    // tenth value is ignored.
    for (std::size_t i = 0; i < ticked.size() && i < values.size(); ++i)
        ticked[i] = values[i] == "1";
    return OnOK(ticked);
}

std::array<int, 9> CDlgSelModel::RunWithoutWindow()
{
    OnInitDialog();
    // The callback's false refuses an answer.
    plat::RunAnsweredDialog(kTitle, ControlValues(),
                            [this](const std::vector<std::string>& values) { return OnOKValues(values); });
    return m_flags;
}

bool CDlgSelModel::OnOK(const std::array<bool, 9>& ticked)
{
    bool any = false;
    for (bool t : ticked)
        any = any || t;
    if (!any) {
        plat::Ui().MessageBox("Please select a scale model!", "Norvale",
                              plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return false;
    }
    // Reached only with a tick, so a refused OK leaves the flags unchanged.
    for (std::size_t i = 0; i < ticked.size(); ++i)
        m_flags[i] = ticked[i] ? 1 : 0;
    return true;
}
