// The store record: filled from the local database at start when the file location says so.
#include "common/scheduler/SchedulerInfo.h"

#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"
#include "platform/CodePage.h"

#include <cstring>

namespace {

// Size must be at least 1, because size - 1 would wrap around at 0. Clearing the whole field first
// supplies the terminating zero and removes the rest of a longer earlier text; a 10-byte field
// takes up to 9 bytes.
void CopyText(char* target, std::size_t size, const std::string& text)
{
    // Cut to fit (terminating zero included) without splitting a character.
    const std::string cut = plat::CutUtf8(text, size - 1);
    std::memset(target, 0, size);
    std::memcpy(target, cut.data(), cut.size());
}

} // namespace

// Returns 0 on every path, so the outcome shows only in m_storeInfo. The query text and its define
// share one id, and the define says which column feeds which field.
int CSchedulerInfo::LoadStoreInfo(int mode)
{
    if (mode != 2)
        return 0;
    const std::string connection = GetPropertyString(301038, 0, 0);
    std::vector<std::string> params;
    GetQueryParams(413022, params);
    const std::string sql = MakeQueryText(params, 413022, std::string(), -1);
    _define_lq* define = nullptr;
    if (connection.empty() || sql.empty() || !GetQueryDefine(413022, std::string(), define))
        return 0;

    CADODatabase db;
    if (!db.Open(connection))
        return 0;
    CADORecordset rs(&db);
    // Fields copied before an exception keep their new values, so the record can end up partly
    // updated.
    try {
        // Only the row the recordset opens on is used; the loop walks the define's items, not
        // rows.
        if (rs.Open(sql) && !rs.IsEof()) {
            for (const _define_listitem& item : define->items) {
                if (item.text1 != "O/F" && item.text1 != "OUT")
                    continue;
                Variant value;
                std::string text;
                // A column the result lacks leaves the field empty.
                if (rs.GetFieldValue(item.text3, value))
                    text = VariantToString(value);
                // Trailing blanks go before formatting, so any padding that the format adds
                // survives.
                while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
                    text.pop_back();
                // A number below 1 means no format, and the trimmed text is used as it is.
                if (item.number[3] >= 1)
                    text = FormatFieldValue(item.number[3], text);
                // The second and third numbers together select the target; items with other
                // numbers are read but stored nowhere.
                if (item.number[1] == 410017) {
                    switch (item.number[2]) {
                    case 402431:
                        m_storeInfo.number = SchedAtoi(text);
                        break;
                    case 402432:
                        CopyText(m_storeInfo.text1, sizeof m_storeInfo.text1, text);
                        break;
                    case 402433:
                        CopyText(m_storeInfo.text2, sizeof m_storeInfo.text2, text);
                        break;
                    case 402434:
                        CopyText(m_storeInfo.text3, sizeof m_storeInfo.text3, text);
                        break;
                    case 402435:
                        CopyText(m_storeInfo.storeCode, sizeof m_storeInfo.storeCode, text);
                        break;
                    default:
                        break;
                    }
                }
                PumpMessages();
            }
        }
        if (rs.IsOpen())
            rs.Close();
        db.Close();
    } catch (const CADOException&) {
        // The access layer has reported the error; the record keeps what it had.
    }
    return 0;
}
