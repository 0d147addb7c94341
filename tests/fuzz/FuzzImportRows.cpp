// libFuzzer target: the field checks of the rows of received files as the import reads them
// (CJobEngine::CheckImportRow, ParseDateText) and the fixed statements of the rows they let
// through (MakeImportQuery). The first input byte picks the file's KIND, the rest is one row, its
// fields split at commas. A row the check lets through makes statements whose texts stay inside
// their quotes: every quote closed, no ';' outside quotes but the last character, so that no field
// adds to a statement or ends it.
//
// The harness only builds a row and calls the three functions, so that a change of their
// interface is followed here in a few lines.
#include "common/scheduler/job/JobEngine.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Whether every quoted text of the statement ends, and no ';' stands outside quotes but at the end.
bool TextsStayQuoted(const std::string& sql)
{
    bool quoted = false;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        if (sql[i] == '\'')
            quoted = !quoted; // a doubled quote inside a text toggles twice
        else if (!quoted && sql[i] == ';' && sql.find_first_not_of(" \r\n", i + 1) != std::string::npos)
            return false;
    }
    return !quoted;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CSchedulerInfo info;
    static CJobEngine engine(info, MakeSystemJobPlatform());
    if (size < 1)
        return 0;
    static const int kKinds[] = {CJobEngine::kKindItems,     CJobEngine::kKindIndividuals,
                                 CJobEngine::kKindLots,      CJobEngine::kKindWeights,
                                 CJobEngine::kKindSaleDates, 0};
    const int kind = kKinds[data[0] % 6];
    const std::string row(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
        const std::size_t comma = row.find(',', start);
        fields.push_back(row.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }

    for (const std::string& f : fields)
        for (int mode : {0, 1}) {
            const plat::DateTime d = CJobEngine::ParseDateText(f, mode);
            if (!d.IsValid() && !(d == plat::DateTime(1899, 12, 30, 0, 0, 0)))
                std::abort();
        }

    if (!CJobEngine::CheckImportRow(fields, kind).empty())
        return 0;
    for (int operation :
         {CJobEngine::kOpInsert, CJobEngine::kOpUpdate, CJobEngine::kOpSelectOne, CJobEngine::kOpDeleteOne})
        for (int remain : {0, 1}) {
            const std::string sql = engine.MakeImportQuery(fields, 0, kind, operation, remain);
            if (!TextsStayQuoted(sql))
                std::abort();
        }
    return 0;
}
