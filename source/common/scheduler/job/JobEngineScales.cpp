// Scale lists and scale records: the members of a scale group from the scale address file or the
// local database, the scale-list query with its per-scale detail rows, the scale records, the
// command codes of a list setting and the character set of a country.
//
// The scale address file is the main program's (one scale list for both): its [IPLIST] holds up to
// 200 keys, and a scale's [IPNAME] entry is found under either key form the system writes, the
// address alone ("192.168.000.005") or the address with the scale number ("192.168.000.005_1").
#include "common/scheduler/job/JobEngine.h"

#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"
#include "platform/CodePage.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/Text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

// Equals 402542 + 1, the number whose text LoadScaleInfo stores as the address in its first
// numbering, so the record map is keyed by the same column that keys the scale info map.
constexpr int kKeyColumn = 402543; // the scale key of the scale-list query

// Cuts at every separator; every piece counts, the last (and an empty text's only) one included.
std::vector<std::string> Cut(const std::string& text, const std::string& separators)
{
    // Starting with one empty piece is what makes the count one more than the separators: "a,,b"
    // gives "a", "" and "b", and an empty text gives one empty piece. Callers that build fixed
    // text layouts rely on this.
    std::vector<std::string> pieces(1);
    for (const char c : text) {
        if (separators.find(c) != std::string::npos)
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    return pieces;
}

// Removes trailing white space only; leading blanks are part of the value and stay.
std::string TrimRight(std::string text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

std::string WithoutDots(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '.'), text.end());
    return text;
}

// An address with every dotted part written with three digits: 192.168.0.5 -> 192.168.000.005.
std::string ThreeDigitAddress(const std::string& address)
{
    // The last part gets no dot after it, so four parts give 15 characters, the length ScaleName
    // compares against.
    const std::vector<std::string> parts = Cut(address, ".");
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        char piece[24];
        std::snprintf(piece, sizeof piece, i + 1 < parts.size() ? "%03d." : "%03d", plat::AtoI(parts[i]));
        out += piece;
    }
    return out;
}

// The [IPNAME] value of a scale: under the address alone, else under the first key of the form
// "<address>_<scale number>".
std::string ScaleName(const std::string& file, const std::string& address)
{
    const std::string key = ThreeDigitAddress(address);
    // The exact key wins over a numbered one, so the section is walked only when the address alone
    // is not there.
    if (std::optional<std::string> name = plat::Ini::Lookup(file, "IPNAME", key))
        return *name;
    for (const auto& [k, value] : plat::Ini::GetSection(file, "IPNAME")) {
        const std::string trimmed = plat::TrimBlanks(k);
        if (trimmed.size() > key.size() + 1 && trimmed.compare(0, key.size(), key) == 0 &&
            trimmed[key.size()] == '_' &&
            std::all_of(trimmed.begin() + static_cast<long>(key.size()) + 1, trimmed.end(),
                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
            return value;
    }
    return {};
}

// A field that cannot be read gives an empty text instead of an error, so the callers still store
// one text per item and the positions in their lists hold.
std::string FieldText(CADORecordset& rs, const std::string& field)
{
    Variant value;
    std::string text;
    if (rs.GetFieldValue(field, value))
        text = CSchedulerInfo::VariantToString(value);
    return TrimRight(text);
}

} // namespace

// The shared file under the documents root is preferred; the copy in the job's own config folder
// serves only when the shared one is missing. An empty result means neither exists, and callers
// must test for it before reading.
std::string CJobEngine::GetScaleAddressFile() const
{
    const std::string shared = plat::Resolve(plat::DocumentsRoot(), "\\ZEV\\Norvale\\Config\\VozOROV.ini");
    if (plat::FileExists(shared))
        return shared;
    std::string folder;
    if (!MakeFolderPath(folder, m_info.GetFolderSetting().config, kPathConfig, 0))
        return {};
    const std::string own = plat::ResolveCase(folder + "/VOZOROV.ini");
    return plat::FileExists(own) ? own : std::string();
}

// Appends to out without clearing it. Scales come in the order of their IPLIST keys, not in the
// order of the group's list, and m_scaleTextCounts receives one length per scale so that a reader
// can split the flat list again.
int CJobEngine::ReadScaleListFromIni(const std::string& group, std::vector<std::string>* out)
{
    std::string config;
    if (!out || !m_info.MakeFilePath(config, m_info.GetFolderSetting().config, m_info.GetConfigFileName(0),
                                     kPathConfig, 1))
        return 0;
    const std::string file = GetScaleAddressFile();
    if (file.empty())
        return 0;
    const int count = plat::AtoI(plat::Ini::GetString(file, "GROUP", "GROUP_COUNT", "0"));
    if (count < 1)
        return 0;
    std::string list;
    bool found = false;
    // Groups are numbered from 0, so a count of 3 looks at GROUP000_NAME to GROUP002_NAME. The
    // first group with exactly this name ends the search, and a later one of the same name is not
    // read.
    for (int i = 0; i < count && !found; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "GROUP%03d_NAME", i);
        if (plat::Ini::GetString(file, "GROUP", key) == group) {
            std::snprintf(key, sizeof key, "GROUP%03d_LIST", i);
            list = plat::Ini::GetString(file, "GROUP", key);
            found = true;
        }
    }
    if (!found)
        return 0;
    const std::vector<std::string> members = Cut(list, ",");
    const std::size_t before = out->size();
    m_scaleTextCounts.clear();
    for (int i = 0; i < kIpListSize; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "IP%03d", i);
        const std::string entry = plat::Ini::GetString(file, "IPLIST", key);
        const std::size_t colon = entry.find(':');
        // Keys without a colon, which includes unused ones, are skipped rather than ending the
        // loop, so gaps in the numbering do no harm.
        if (colon == std::string::npos)
            continue;
        const std::string address = entry.substr(0, colon);
        // The address is compared as text exactly as both places write it; the three-digit form is
        // used only for the name lookup. The empty test keeps an entry starting with a colon from
        // matching the empty piece of a trailing comma.
        if (address.empty() || std::find(members.begin(), members.end(), address) == members.end())
            continue;
        const std::size_t first = out->size();
        out->push_back(ScaleName(file, address));
        for (std::string& piece : Cut(entry, ":,"))
            out->push_back(std::move(piece));
        for (std::string& piece : Cut(plat::Ini::GetString(file, "SCALEVERSION", key), ","))
            out->push_back(std::move(piece));
        out->push_back(plat::Ini::GetString(file, "MODEL", key));
        // The length is taken as a difference because out may already hold texts of earlier scales
        // or of the caller, and the number of pieces varies from scale to scale.
        m_scaleTextCounts.push_back(out->size() - first);
        PumpMessages();
    }
    // An empty piece of the list (a trailing comma) is no member.
    const auto named =
        std::count_if(members.begin(), members.end(), [](const std::string& m) { return !m.empty(); });
    // The result is the number of non-empty names in the group's list, not of the entries matched:
    // a list of three addresses with one found in IPLIST gives 3. With nothing appended it is 0.
    return out->size() > before ? static_cast<int>(named) : 0;
}

// Runs the configured list query with the group as its parameter and appends the texts of each
// record to out. A database error returns 0, but texts appended before it stay in out.
int CJobEngine::ReadScaleListFromDb(const std::string& group, std::vector<std::string>* out)
{
    m_scaleTextCounts.clear(); // every record gives the same number of texts
    const _programsetting& program = m_info.GetProgramSetting();
    if (!out || program.localDbIp.empty() || program.localDbConnect.empty() || program.getScaleListQuery < 1)
        return 0;
    std::unique_ptr<CADODatabase> db = OpenDatabase(program.localDbConnect);
    if (!db)
        return 0;
    const int32_t queryId = program.getScaleListQuery;
    const std::string sql = m_info.MakeQueryText({group}, queryId, std::string(), 0);
    _define_lq* define = nullptr;
    // Declared after db, so on an early return or an exception the recordset is destroyed before
    // the connection it uses.
    CADORecordset rs(db.get(), false);
    if (sql.empty() || !rs.Open(sql) || !m_info.GetQueryDefine(queryId, std::string(), define))
        return 0;
    int records = 0;
    try {
        CSchedulerData* grid = Grid(1);
        grid->RemoveData(0, 0);
        grid->CreateTable(GetDefineTableId(define->fourth));
        for (; !rs.IsEof(); rs.MoveNext(), ++records) {
            for (const _define_listitem& item : define->items) {
                // Two item kinds are taken here, and their order in the query definition is the
                // order of the texts. The other loaders accept "OUT" alone and also need a column
                // number.
                if (item.text1 == "O/F" || item.text1 == "OUT") {
                    std::string value = FieldText(rs, item.text3);
                    // A positive fourth number names the format applied to the value; otherwise
                    // the trimmed text goes out unchanged.
                    if (item.number[3] > 0)
                        value = m_info.FormatFieldValue(item.number[3], value);
                    out->push_back(std::move(value));
                }
                PumpMessages();
            }
        }
        rs.Close();
        db->Close();
    } catch (const CADOException& e) {
        ReportError(AdoErrorReport("CJobEngine", e));
        return 0;
    }
    return records;
}

// Works in two passes: the list query fills values and collects the keys, then the detail query
// runs once per key to fill map. The result is the number of keys, which can exceed the size of
// the map when keys repeat or a detail query does not open.
int CJobEngine::LoadScaleRecordMap(int mode, int32_t detailQueryId, std::vector<std::string>* values,
                                   RecordMap* map)
{
    m_scaleTextCounts.clear(); // every record gives the same number of texts
    if (mode != 1 || detailQueryId < 1 || !values || !map)
        return 0;
    // From here on both outputs are emptied even if a later step fails; the argument checks above
    // return with them untouched.
    values->clear();
    FreeRecordMap(map);
    const _programsetting& program = m_info.GetProgramSetting();
    if (program.localDbConnect.empty() || program.scaleListQuery < 1)
        return 0;
    std::unique_ptr<CADODatabase> db = OpenDatabase(program.localDbConnect);
    if (!db)
        return 0;
    const std::string sql = m_info.MakeQueryText({}, program.scaleListQuery, std::string(), 0);
    _define_lq* define = nullptr;
    if (sql.empty() || !m_info.GetQueryDefine(program.scaleListQuery, std::string(), define))
        return 0;
    std::vector<std::string> keys;
    try {
        CADORecordset rs(db.get(), false);
        if (!rs.Open(sql))
            return 0;
        for (; !rs.IsEof(); rs.MoveNext()) {
            for (const _define_listitem& item : define->items) {
                if (item.number[2] != 0 && item.text1 == "OUT") {
                    std::string value = FieldText(rs, item.text3);
                    // The key is copied before the text is moved into values, since the moved-from
                    // string can no longer be relied on.
                    if (item.number[2] == kKeyColumn)
                        keys.push_back(value);
                    values->push_back(std::move(value));
                }
                PumpMessages();
            }
        }
        rs.Close();
        _define_lq* detail = nullptr;
        if (!m_info.GetQueryDefine(detailQueryId, std::string(), detail))
            return 0;
        // A scale-list record without a key item has no detail rows.
        for (const std::string& key : keys) {
            const std::string detailSql = m_info.MakeQueryText({key}, detailQueryId, std::string(), 0);
            // An empty statement ends the detail pass for the remaining keys too, whereas a
            // statement that fails to open skips only its own key.
            if (detailSql.empty())
                break;
            CADORecordset rows(db.get(), false);
            if (!rows.Open(detailSql))
                continue;
            std::vector<RowMap> array;
            for (; !rows.IsEof(); rows.MoveNext()) {
                RowMap row;
                for (const _define_listitem& item : detail->items) {
                    // Rows are keyed by the column number as decimal text, such as "402543", not
                    // by the field name. A key whose query returns no rows still gets an empty
                    // array in the map.
                    if (item.number[2] != 0 && item.text1 == "OUT")
                        row[std::to_string(item.number[2])] = FieldText(rows, item.text3);
                    PumpMessages();
                }
                array.push_back(std::move(row));
            }
            rows.Close();
            (*map)[key] = std::move(array);
        }
        db->Close();
    } catch (const CADOException& e) {
        ReportError(AdoErrorReport("CJobEngine", e));
        return 0;
    }
    return static_cast<int>(keys.size());
}

int CJobEngine::LoadScaleInfoMap(ScaleInfoMap* map)
{
    const _programsetting& program = m_info.GetProgramSetting();
    return LoadScaleInfo(map, program.localDbConnect, program.scaleListQuery, false);
}

// Same loading as LoadScaleInfoMap, but connection and query come from properties, and the items
// follow the second column numbering.
int CJobEngine::LoadScaleInfoMap2(ScaleInfoMap* map)
{
    return LoadScaleInfo(map, m_info.GetPropertyString(301038, 0, 0), m_info.GetPropertyInt(301157, 0, 0),
                         true);
}

// Clears the map, then stores one owned record per address. The result counts the records read, so
// two records with one address give 2 while the map holds only the later one.
int CJobEngine::LoadScaleInfo(ScaleInfoMap* map, const std::string& connection, int32_t queryId, bool second)
{
    if (!map)
        return 0;
    map->clear();
    if (connection.empty() || queryId < 1)
        return 0;
    std::unique_ptr<CADODatabase> db = OpenDatabase(connection);
    if (!db)
        return 0;
    const std::string sql = m_info.MakeQueryText({}, queryId, std::string(), 0);
    _define_lq* define = nullptr;
    if (sql.empty() || !m_info.GetQueryDefine(queryId, std::string(), define))
        return 0;
    // Both numberings share the same offsets from their base, so one switch serves them: offset 9
    // is column 402551 in the first and 402961 in the second.
    const int base = second ? 402952 : 402542;
    int records = 0;
    try {
        CADORecordset rs(db.get(), false);
        if (!rs.Open(sql))
            return 0;
        for (; !rs.IsEof(); rs.MoveNext(), ++records) {
            auto scale = std::make_unique<_scaleinfo>();
            for (const _define_listitem& item : define->items) {
                if (item.number[2] != 0 && item.text1 == "OUT") {
                    const std::string text = FieldText(rs, item.text3);
                    switch (item.number[2] - base) {
                    case 0:
                        scale->name = text;
                        break;
                    case 1:
                        scale->address = text;
                        break;
                    case 2:
                        scale->value44 = plat::AtoI(text);
                        break;
                    case 19:
                        scale->value61 = plat::AtoI(text);
                        break;
                    case 13:
                        // CommandCode can give -1 for a name whose id has no record; the field
                        // then holds 0.
                        scale->commandCode = std::max(CommandCode(text), 0);
                        break;
                    case 18:
                        scale->value60 = plat::AtoI(text);
                        break;
                    case 7:
                        scale->value49 = plat::AtoI(text);
                        break;
                    case 6:
                        scale->value48 = plat::AtoI(text);
                        break;
                    case 9:
                        if (second) {
                            scale->dottedFirst = scale->dottedSecond = plat::AtoI(text);
                        } else {
                            // 2.15 gives 2 and 15; a text without a dot is the first part alone.
                            const std::size_t dot = text.rfind('.');
                            // The split is at the last dot and other dots are dropped, so 2.15.3
                            // gives 215 and 3. Without a dot, substr takes the whole text because
                            // the length is npos.
                            scale->dottedFirst = plat::AtoI(WithoutDots(text.substr(0, dot)));
                            scale->dottedSecond =
                                dot == std::string::npos ? 0 : plat::AtoI(WithoutDots(text.substr(dot)));
                        }
                        break;
                    case 10:
                        // In the first numbering the dots are removed before the conversion, so
                        // 2.15 becomes 215.
                        scale->value52 = plat::AtoI(second ? text : WithoutDots(text));
                        break;
                    case 8:
                        scale->value50 = plat::AtoI(text);
                        break;
                    default:
                        break;
                    }
                }
                PumpMessages();
            }
            // The key is taken out while scale still owns the record; the next line hands
            // ownership to the map.
            const std::string address = scale->address;
            (*map)[address] = std::move(scale);
        }
        rs.Close();
        db->Close();
    } catch (const CADOException& e) {
        ReportError(AdoErrorReport("CJobEngine", e));
        return 0;
    }
    return records;
}

// Looks the name up as "CD_CC_" plus name and returns the code from its record. A name that does
// not resolve gives 0, and an id without a record gives -1, so callers must expect both.
int CJobEngine::CommandCode(const std::string& name) const
{
    int32_t id = 0;
    std::string codeName = "CD_CC_" + name;
    if (!m_info.ResolveIdName(id, codeName) || id == 0)
        return 0;
    const _recordhead* record = m_info.GetCodeTable().Find(id);
    return record ? record->fourth : -1;
}

int CJobEngine::GetCommandCodeList(std::vector<uint32_t>* out, int32_t propertyId) const
{
    if (!out)
        return 0;
    // A property id below 300000 selects the default list, 301127. An empty setting returns 0 and
    // leaves out as it was; otherwise the old contents are replaced.
    const std::string text = m_info.GetPropertyString(propertyId < 300000 ? 301127 : propertyId, 0, 0);
    if (text.empty())
        return 0;
    out->clear();
    for (const std::string& piece : Cut(text, ",")) {
        const int code = CommandCode(plat::TrimBlanks(piece));
        // The negative result must be dropped before the cast, which would turn -1 into the
        // largest unsigned value. Order and duplicates of the setting are kept.
        if (code >= 0)
            out->push_back(static_cast<uint32_t>(code));
    }
    return static_cast<int>(out->size());
}

// An empty country means the one in the program settings. The comparison is case-sensitive, so
// "cn" is not found, and a country outside the list gives 0.
int CJobEngine::GetCharsetOfCountry(const std::string& country) const
{
    const std::string code = country.empty() ? m_info.GetProgramSetting().country : country;
    static const char* const kCountries[] = {"VN", "CN", "TW", "KR", "JP", "IR", "RU"};
    for (const char* known : kCountries)
        if (code == known)
            return plat::CodePageForCountry(known).charset;
    return 0;
}
