/*
 * Fills an empty grade table with the grades listed in the caption file. InitGradeTable first
 * looks for an existing row and stops if there is one; otherwise it reads the items one by one,
 * splits each with Items, checks its code with HasNumber and inserts it. A failed insert is rolled
 * back and the loop goes on, so the result can be lower than the configured count.
 */
#include "main/data/GradeTable.h"

#include "common/ado/ADOCommand.h"
#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"
#include "main/data/CaptionReader.h"
#include "platform/Ini.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The items of a GRITEM value: split at commas, empty items dropped.
std::vector<std::string> Items(const std::string& value)
{
    // Dropping empty items moves later ones forward: "3,,7" gives code 3 with description "7" and
    // sequence 0.
    std::vector<std::string> out;
    std::string cur;
    for (char c : value) {
        if (c == ',') {
            if (!cur.empty())
                out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

// Accepts blanks, one sign and then a digit, so " -5" passes and "A1" does not. The check is
// needed because AtoI returns a plain int, which cannot say that no number was there.
bool HasNumber(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
}

} // namespace

int CGradeTable::InitGradeTable(CADODatabase& db, const CCaptionReader& captions)
{
    try {
        CADORecordset rs(&db);
        // A query that fails or throws does not stop the seeding; only a row that was found does.
        if (rs.Open("SELECT GRADE_CODE, GRADE_DESCRIPTION FROM TABLE1_GRADE ORDER BY GRADE_CODE",
                    CADORecordset::openQuery) &&
            !rs.IsEof())
            return 0; // the table has grades already
    } catch (const CADOException&) {
    }
    // The keys are GRITEM01 to GRITEM99: a larger count would only read keys that are not there
    // (a huge one, that many times, at start-up).
    const int count =
        std::min(plat::AtoI(captions.GetCaptionString(CCaptionReader::kTable2, "TB2_SHEET", "GRCOUNT", "10")),
                 CGradeTable::kMaxGrades);
    // A count of zero or less skips the loop and gives 0.
    int inserted = 0;
    for (int i = 1; i <= count; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "GRITEM%02d", i);
        const std::vector<std::string> items =
            Items(captions.GetCaptionString(CCaptionReader::kTable2, "TB2_SHEET", key, ""));
        if (items.empty() || !HasNumber(items[0]))
            continue; // no code: nothing to insert
        const int code = plat::AtoI(items[0]);
        const std::string description = items.size() > 1 ? items[1] : std::string();
        const int sequence = items.size() > 2 ? plat::AtoI(items[2]) : 0;
        try {
            // A transaction for each grade keeps the earlier ones when a later insert fails, for
            // example on a code used twice where the table forbids it.
            db.BeginTrans();
            CADOCommand cmd(&db,
                            "INSERT INTO TABLE1_GRADE(GRADE_CODE, GRADE_DESCRIPTION, GRADE_SEQUENCE ) "
                            "VALUES (?, ?, ?)",
                            adCmdText);
            cmd.AddParameter("GRADE_CODE", adInteger, adParamInput, 4, code);
            cmd.AddParameter("GRADE_DESCRIPTION", adVarWChar, adParamInput, 0, description);
            cmd.AddParameter("GRADE_SEQUENCE", adInteger, adParamInput, 4, sequence);
            if (cmd.Execute()) {
                db.CommitTrans();
                ++inserted;
            } else {
                db.RollbackTrans();
            }
        } catch (const CADOException&) {
            try {
                // BeginTrans itself may have thrown, so the level is checked before rolling back;
                // an error from the rollback is dropped so that the next item is still tried.
                if (db.GetTransLevel() > 0)
                    db.RollbackTrans();
            } catch (const CADOException&) {
            }
        }
    }
    return inserted;
}
