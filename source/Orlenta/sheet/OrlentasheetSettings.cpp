// COrlentasheet: the settings file (VrkPC.ini), the caption file (orlenta_<country>.cap) and the
// field availability of the scale model (DATAOPTION.INI).
#include "Orlenta/sheet/Orlentasheet.h"

#include "Orlenta/exchange/DataOption.h"

#include "common/models/Caption.h"
#include "platform/CodePage.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "standins/schema/DevuzaRU.h"

#include <algorithm>

namespace {

// Countries whose list font takes the code page's own character set.
constexpr const char* kListCharsetCountries[] = {"LV", "RU", "IR", "AR", "VN", "GR", "CN"};

// Folds both sides to lower case before searching, so ".mdb" is found in "MAINDATA.MDB". Only
// ASCII letters are folded.
bool ContainsNoCase(const std::string& text, const std::string& part)
{
    return plat::ToLowerAscii(text).find(plat::ToLowerAscii(part)) != std::string::npos;
}

// Drops every occurrence of c and keeps the other characters in order: "DD-MM-YY" without '-'
// becomes "DDMMYY".
std::string Without(const std::string& text, char c)
{
    std::string out;
    for (char ch : text)
        if (ch != c)
            out += ch;
    return out;
}

} // namespace

std::string COrlentasheet::DocumentsRoot() const
{
    // Zeroed first, so the returned string is empty if the call writes nothing.
    char buffer[4096] = {};
    GetPathDocuments(buffer, static_cast<int>(sizeof buffer));
    return buffer;
}

std::string COrlentasheet::SettingsFilePath() const
{
    return plat::Resolve(DocumentsRoot(), "ZEV\\Norvale\\Config\\VrkPC.ini");
}

std::string COrlentasheet::CaptionFilePath() const
{
    return plat::Resolve(m_host.rootPath, "config\\" + m_strCountry + "\\orlenta_" + m_strCountry + ".cap");
}

// The path is rebuilt on each call, so a changed country takes effect with the next caption. A
// caller passes the text to fall back on as def.
std::string COrlentasheet::GetCaption(const std::string& section, const std::string& key,
                                      const std::string& def) const
{
    return ReadCaption(CaptionFilePath(), section, key, def);
}

// Reads from the default settings file, even when LoadSettings is later given another path.
void COrlentasheet::LoadCountry()
{
    std::string country =
        plat::TrimBlanks(plat::Ini::GetString(SettingsFilePath(), "STARTUP", "COUNTRY", "UN", 512));
    // The country names a folder and files: a value that could leave the config folder is refused.
    if (country.empty() || country.find_first_of("/\\.") != std::string::npos)
        country = "UN";
    m_strCountry = country;
}

void COrlentasheet::LoadDateFormat()
{
    // Only '-' is removed; any other separator in the setting stays in the format.
    m_strDateFormat =
        Without(plat::Ini::GetString(SettingsFilePath(), "SCALE", "DATEFORMAT", "DD-MM-YY", 512), '-');
}

void COrlentasheet::LoadSettings(const std::string& settingsPath)
{
    // An empty argument selects the default VrkPC.ini in the documents folder.
    const std::string ini = settingsPath.empty() ? SettingsFilePath() : settingsPath;
    const std::string docs = DocumentsRoot();

    // Database folder and file from [PATH] PLU.
    const std::string plu = plat::TrimBlanks(plat::Ini::GetString(ini, "PATH", "PLU", "", 512));
    if (!plu.empty()) {
        // An absolute Windows path is converted and used as it stands; a relative one is taken
        // from ZEV/Norvale in the documents folder.
        const std::string path = plat::IsAbsoluteWinPath(plu) ? plat::ResolveCase(plat::ToPosix(plu))
                                                              : plat::Resolve(docs + "/ZEV/Norvale", plu);
        // A setting without ".mdb" is ignored, which leaves the folder and file to the defaults
        // below.
        if (ContainsNoCase(path, ".mdb")) {
            const std::size_t slash = path.find_last_of('/');
            // Splits at the last slash: "/d/Data/SHOP.MDB" gives folder "/d/Data" and file
            // "SHOP.MDB". Without a slash the folder is empty, so the default folder is filled in
            // next.
            m_strDbFolder = slash == std::string::npos ? std::string() : path.substr(0, slash);
            m_strDbFile = slash == std::string::npos ? path : path.substr(slash + 1);
        }
    }
    // Each default fills only an empty member, so folder and file are completed independently.
    if (m_strDbFolder.empty())
        m_strDbFolder = plat::Resolve(docs, "ZEV\\Norvale\\Data");
    if (m_strDbFile.empty())
        m_strDbFile = "MAINDATA.MDB";

    // The database, then the lookups and the group filter, which need it. The settings below are
    // read whether it opened or not.
    if (OpenPluDatabase(DatabasePath())) {
        LoadTable1Lookups(0);
        LoadTextLookups(0);
        LoadGroupFilter();
    }

    // The list character set of the country.
    for (const char* c : kListCharsetCountries)
        if (plat::EqualsNoCase(m_strCountry, c))
            m_nListCharset = plat::CodePageForCountry(c).charset;

    // Scale interval and weight unit.
    const std::string interval = plat::Ini::GetString(ini, "SCALE", "Interval", "1", 512);
    // Keeps the whole part only: "2.0" gives 2. Without a point, find returns npos and substr
    // takes the whole string.
    const int step = plat::AtoI(interval.substr(0, interval.find('.')));
    const std::string unit = plat::TrimBlanks(plat::Ini::GetString(ini, "SCALE", "Weight Unit", "kg", 512));
    const bool kg = unit == "kg";
    // Index by interval and unit: 1 kg is 0, 2 kg is 1, 1 in another unit is 2, 2 in another unit
    // is 3. Any other interval leaves the index unchanged.
    if (step == 1)
        m_nUnitIndex = kg ? 0 : 2;
    else if (step == 2)
        m_nUnitIndex = kg ? 1 : 3;

    // The remaining members, in the order of the member table.
    m_strPriceLength = plat::Ini::GetString(ini, "SCALE", "Price Length", "7", 512);
    m_strPriceDecimals = plat::Ini::GetString(ini, "SCALE", "Price Decimal Point", "0", 512);
    m_strWeightDecimals = plat::Ini::GetString(ini, "SCALE", "Weight Decimal Point", "0", 512);
    m_nUseTallierScale = plat::Ini::GetInt(ini, "SCALE", "UseTallierScale", 0);
    m_strPicturePath = plat::Ini::GetString(ini, "PATH", "PLU_PICTURE", "", 512);
    m_nMv2600Code = plat::Ini::GetInt(ini, "PROTOCOL_TYPE", "MV2600", 2600);
    m_strFtpUser = plat::Ini::GetString(ini, "FTPINFO", "ID", "zev", 512);
    m_strFtpPassword = plat::Ini::GetString(ini, "FTPINFO", "Password", "wirmo735hpd", 512);
    // This and the flags below come from the country's caption file, not from the ini file.
    m_nMainStyle = plat::AtoI(plat::TrimBlanks(GetCaption("PLU_MAIN", "MAINSTYLE", "0")));
    // Off unless the caption is exactly "Y"; a missing key counts as "N".
    auto yes = [this](const char* section, const char* key) {
        return plat::TrimBlanks(GetCaption(section, key, "N")) == "Y" ? 'Y' : 'N';
    };
    m_cEdit15 = yes("PLU_MAIN", "MAINP15_EDIT");
    m_cEdit25 = yes("PLU_MAIN", "MAINP25_EDIT");
    m_cEdit55 = yes("PLU_MAIN", "MAINP55_EDIT");
    // The opposite default: on unless the caption is exactly "N", so a missing key leaves the
    // field in use.
    auto notNo = [this](const char* key) {
        return plat::TrimBlanks(GetCaption("PLU_PROPERTY", key, "Y")) == "N" ? 'N' : 'Y';
    };
    // LoadModelPluStructure reads these two flags, so they must be set before it runs.
    m_cDeptUse = notNo("PLU_DEPT_ENABLE");
    m_cPluTypeUse = notNo("PLU_PTYPE_ENABLE");
}

void COrlentasheet::LoadGroupFilter()
{
    // Cleared first so that a repeated load does not add the entries twice.
    m_groupFilter.clear();
    m_groupFilter.push_back("00. " + GetCaption("PLU_FIND", "FINDALLGROUP", "All Group"));
    const CLookup* group = LookupOfField(9);
    if (!group || group->Count() == 0) {
        // With no lookup or an empty one, the list still gets a second entry after the "all"
        // entry.
        m_groupFilter.push_back("00. " + m_strUndefined);
        return;
    }
    // Keys containing the undefined text are left out of the filter.
    for (const std::string& key : group->Keys())
        if (key.find(m_strUndefined) == std::string::npos)
            m_groupFilter.push_back(key);
}

namespace {
// The captions of the import dialogs, module-wide (g_strImportCaptions).
std::vector<std::string> g_strImportCaptions(8);
} // namespace

// Returns the shared vector itself, so a later LoadImportCaptions shows through a reference
// already held. Until the first load it holds eight empty strings.
const std::vector<std::string>& COrlentasheet::ImportCaptions()
{
    return g_strImportCaptions;
}

void COrlentasheet::LoadImportCaptions()
{
    // Pairs of caption key and default text. The row number is the index in the shared vector, so
    // reordering rows changes which caption a reader gets at an index.
    static const char* const kKeys[8][2] = {
        {"IMPTXT01", "File Name"}, {"IMPTXT02", "Sheet Name"}, {"IMPBTN01", "Default"}, {"IMPBTN02", "Save"},
        {"IMPBTN03", "Reset"},     {"IMPBTN04", "OK"},         {"IMPBTN05", "Cancel"},  {"IMPBTN06", "Load"},
    };
    for (int i = 0; i < 8; ++i)
        g_strImportCaptions[static_cast<std::size_t>(i)] = GetCaption("PLU_IMPORT", kKeys[i][0], kKeys[i][1]);
}

void COrlentasheet::LoadDataOptionVersion()
{
    const std::string path = CDataOption::PathUnder(DocumentsRoot());
    (void)CDataOption(path).LoadDataOptionVersion(); // read, not used further
    LoadModelPluStructure(path);
}

// Rebuilds the availability flags in three steps: clear all, set the fields the model lists, then
// switch off those the captions disable.
void COrlentasheet::LoadModelPluStructure(const std::string& path)
{
    std::fill(m_fieldAvailable.begin(), m_fieldAvailable.end(), 0);
    // Field numbers outside the array are skipped, so a bad entry in the file cannot write past
    // its end.
    for (int field : CDataOption(path).LoadModelPluStructure())
        if (field >= 0 && field < static_cast<int>(m_fieldAvailable.size()))
            m_fieldAvailable[static_cast<std::size_t>(field)] = 1;
    // Comes after the loop so that a caption's "N" wins even when the model lists the field.
    if (m_cDeptUse == 'N')
        m_fieldAvailable[1] = 0;
    if (m_cPluTypeUse == 'N')
        m_fieldAvailable[4] = 0;
}
