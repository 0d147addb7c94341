/*
 * Feeds the same input to each text parser in turn, first as bare text, then as criteria and a
 * sort order over a small rowset, and last as a saved rowset in a temporary file. Results are
 * ignored; what counts is that each call returns or throws the one exception type caught here.
 */
#include "tests/ado/AdoFuzzBody.h"

#include <cstdio>
#include <string>
#include <unistd.h>

#include "common/ado/ADOException.h"
#include "common/ado/AdoConnection.h"
#include "common/ado/AdoCriteria.h"
#include "common/ado/AdoPgBackend.h"
#include "common/ado/AdoRowSet.h"
#include "common/ado/JetSql.h"

void AdoFuzzOne(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string out, error;
    RewriteJetSql(text, out, error);
    RewriteJetSql(text, SqlDialect::Postgres, out, error);
    AnalyseSelect(text);
    ParseConnectionText(text);
    MaskConnectionPasswords(text);
    // Only CADOException is an accepted refusal; another exception type escapes and ends the run.
    try {
        ParsePgConnectionText(text, 0);
    } catch (const CADOException&) {
    }
    std::string iso;
    ParseJetDate(text, iso);

    AdoRowSet rows;
    for (const char* name : {"ID", "NAME", "SOLD"}) {
        AdoColumn c;
        c.name = name;
        c.declType = name[0] == 'I' ? "LONG" : (name[0] == 'N' ? "TEXT(20)" : "DATETIME");
        c.vt = VarTypeFromDeclType(c.declType);
        rows.AddColumn(c);
    }
    // One row has ordinary values and the other has nulls around the input itself, so criteria are
    // matched against both.
    rows.AppendRow({Variant::I4(1), Variant::Text("Apple"), Variant::Text("2024-03-05 14:07:09")});
    rows.AppendRow({Variant::Null(), Variant::Text(text), Variant::Null()});
    for (bool single : {true, false}) {
        try {
            AdoCriteria criteria(text, rows, single);
            criteria.Match(0);
            criteria.Match(1);
        } catch (const CADOException&) {
        }
    }
    try {
        ParseAdoSort(text, rows);
    } catch (const CADOException&) {
    }

    char path[] = "/tmp/nv-ado-fuzz-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) {
        // LoadXml reads from a path, hence the file; after a short write the load is skipped, but
        // the file is still removed.
        const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
        close(fd);
        AdoRowSet loaded;
        if (written && AdoRowSet::LoadXml(path, loaded, error)) {
            for (std::size_t r = 0; r < loaded.rowCount; ++r) {
                for (std::size_t c = 0; c < loaded.ColumnCount(); ++c) {
                    loaded.Text(r, c, out, "");
                }
            }
        }
        unlink(path);
    }
}
