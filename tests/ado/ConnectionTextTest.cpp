// The connection text's three forms, each read by its own grammar, and what a PostgreSQL
// connection is asked to do by each (deadlines, keepalives). No server needed.
#include <gtest/gtest.h>

#include "common/ado/ADOException.h"
#include "common/ado/AdoConnection.h"
#include "common/ado/AdoPgBackend.h"
#include "common/ado/ConnectionText.h"

namespace {

std::string Param(const PgConnectSettings& s, const std::string& key)
{
    std::string value = "<none>";
    int seen = 0;
    for (const auto& p : s.params) {
        if (p.first == key) {
            value = p.second;
            ++seen;
        }
    }
    return seen > 1 ? "<" + std::to_string(seen) + " times>" : value;
}

// Names make a failed comparison readable. The switch has no default, so a compiler can warn about
// a form added without a name; a value outside the enum falls through to "?".
const char* FormName(ConnectionForm f)
{
    switch (f) {
    case ConnectionForm::Ado:
        return "ado";
    case ConnectionForm::Keywords:
        return "keywords";
    case ConnectionForm::Uri:
        return "uri";
    }
    return "?";
}

// Restores the process-wide defaults a test changed.
struct ScopedPgDeadlines {
    // Copied when the guard is built; the destructor writes it back through the reference that
    // PgDefaultDeadlines returns, so the guard has to be declared before the change.
    PgDeadlines saved = PgDefaultDeadlines();
    ~ScopedPgDeadlines() { PgDefaultDeadlines() = saved; }
};

} // namespace

TEST(ConnectionText, EachFormIsReadByItsOwnGrammar)
{
    struct Case {
        const char* what;
        std::string text;
        const char* form;
        const char* key; // a libpq keyword the text sets
        std::string value;
        const char* key2;
        std::string value2;
    };
    // A semicolon inside quotes does not make a text ADO: password='a;b' is read as keywords,
    // while host=h;dbname=d, with a bare one, is ADO. Escapes differ too: a backslash in keywords,
    // a doubled quote in ADO, %3B in a URI. Unquoted ADO values lose their outer blanks.
    const Case cases[] = {
        {"libpq quoted ;", "host=/tmp/s dbname=shop password='a;b'", "keywords", "password", "a;b", "dbname",
         "shop"},
        {"libpq escaped quote", "host=h password='it\\'s; x' user=u", "keywords", "password", "it's; x",
         "user", "u"},
        {"libpq escaped blank", "dbname=d password=a\\ b", "keywords", "password", "a b", "dbname", "d"},
        {"libpq blanks around =", "host = db  dbname = 'my db'  user=u", "keywords", "dbname", "my db",
         "host", "db"},
        {"libpq non-ASCII", "host=db dbname=d password='pässwörd €'", "keywords", "password", "pässwörd €",
         "host", "db"},
        {"ADO doubled quotes", "Provider=PostgreSQL;Server=db;Password=\"a\"\"b\";Initial Catalog=main",
         "ado", "password", "a\"b", "dbname", "main"},
        {"ADO single quotes with ;", "Provider=PostgreSQL;Server=db;Password='it''s;x';Database=d", "ado",
         "password", "it's;x", "dbname", "d"},
        {"ADO blanks",
         "Provider=PostgreSQL; Data Source = db ;User ID=u;Password=  spaced out  ;Initial Catalog=d", "ado",
         "password", "spaced out", "host", "db"},
        {"ADO non-ASCII", "Provider=PostgreSQL;Server=db;Password=密码;Initial Catalog=d", "ado", "password",
         "密码", "dbname", "d"},
        {"ADO pairs without provider", "host=h;dbname=d", "ado", "host", "h", "dbname", "d"},
        {"URI", "postgresql://u:p%3Bq@db/main?connect_timeout=3", "uri", "password", "p;q", "dbname", "main"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_STREQ(FormName(ConnectionFormOf(c.text)), c.form) << c.text;
        EXPECT_EQ(ParseConnectionText(c.text).kind, AdoConnectionText::PostgreSql);
        // The second argument is the connection object's own time-out in seconds; 0 supplies none.
        const PgConnectSettings s = ParsePgConnectionText(c.text, 0);
        EXPECT_EQ(Param(s, c.key), c.value);
        EXPECT_EQ(Param(s, c.key2), c.value2);
        // The password never shows in the masked text.
        const std::string masked = MaskConnectionPasswords(c.text);
        if (std::string(c.key) == "password") {
            EXPECT_EQ(masked.find(c.value), std::string::npos) << masked;
        }
    }
}

TEST(ConnectionText, JetTextsStayJet)
{
    for (const char* text :
         {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb;Jet OLEDB:Database Password=x",
          "Data Source=C:\\My Files\\a.mdb",
          "Provider=Microsoft.Jet.OLEDB.4.0;Data "
          "Source='a;b.mdb'"}) {
        EXPECT_EQ(ConnectionFormOf(text), ConnectionForm::Ado) << text;
        EXPECT_EQ(ParseConnectionText(text).kind, AdoConnectionText::Jet) << text;
    }
    // The quotes keep the semicolon in the path; without them the value would end after the a.
    EXPECT_EQ(ParseConnectionText("Provider=Microsoft.Jet.OLEDB.4.0;Data Source='a;b.mdb'").dataSource,
              "a;b.mdb");
    EXPECT_EQ(ParseConnectionText("Data Source=\"x\"\"y.mdb\"").dataSource, "x\"y.mdb");
}

TEST(ConnectionText, MalformedLibpqTextsAreRefused)
{
    // One text has an unknown keyword, the other a known one whose value is no number; both must
    // fail although the rest is valid.
    for (const char* text : {"host=x dbname=y password=Secret-5 nonsense_key=1",
                             "host=x dbname=y password=Secret-5 command_timeout=soon"}) {
        try {
            ParsePgConnectionText(text, 0);
            ADD_FAILURE() << text;
        } catch (const CADOException& e) {
            EXPECT_NE(e.GetDescription().find("cannot be read"), std::string::npos) << e.GetDescription();
            // The message may name the problem but must not repeat the password.
            EXPECT_EQ(e.GetDescription().find("Secret-5"), std::string::npos) << e.GetDescription();
        }
    }
}

TEST(PgConnectionText, EveryFormHasKeepalivesAndACommandTimeOutItCanSet)
{
    ScopedPgDeadlines restore;
    // Connect deadline first, then command, both in milliseconds and unequal, so a swap would
    // show.
    PgDefaultDeadlines() = PgDeadlines{4000, 1234};
    struct Case {
        std::string text;
        long commandMs;
        long connectMs;
        const char* keepalives;
        const char* idle;
    };
    // Texts give seconds and the settings hold milliseconds: 5 becomes 5000. A command time-out of
    // 0 is a given value and stays 0 instead of taking the default 1234. With keepalives=0 the
    // idle time still gets its 30.
    const Case cases[] = {
        {"Provider=PostgreSQL;Server=db;Initial Catalog=d", 1234, 4000, "1", "30"},
        {"Provider=PostgreSQL;Server=db;Initial Catalog=d;Command Timeout=5;Connect Timeout=2;Keepalives "
         "Idle=7",
         5000, 2000, "1", "7"},
        {"Provider=PostgreSQL;Server=db;Command Timeout=0", 0, 4000, "1", "30"},
        {"host=db dbname=d", 1234, 4000, "1", "30"},
        {"host=db dbname=d command_timeout=5 connect_timeout=2 keepalives=0", 5000, 2000, "0", "30"},
        {"postgresql://db/d", 1234, 4000, "1", "30"},
        {"postgresql://db/d?command_timeout=5&keepalives_idle=9&connect_timeout=2", 5000, 2000, "1", "9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const PgConnectSettings s = ParsePgConnectionText(c.text, 0);
        EXPECT_EQ(s.commandTimeoutMs, c.commandMs);
        EXPECT_EQ(s.connectTimeoutMs, c.connectMs);
        EXPECT_EQ(Param(s, "keepalives"), c.keepalives);
        EXPECT_EQ(Param(s, "keepalives_idle"), c.idle);
        // No text in the table sets the interval or the count, so the same defaults must appear
        // for all three forms.
        EXPECT_EQ(Param(s, "keepalives_interval"), "10");
        EXPECT_EQ(Param(s, "keepalives_count"), "3");
        EXPECT_EQ(Param(s, "command_timeout"), "<none>"); // ours: libpq is not given it
    }
    // The connection object's time-out stands in for a connect time-out the text does not give.
    EXPECT_EQ(ParsePgConnectionText("host=db dbname=d", 6).connectTimeoutMs, 6000);
}
