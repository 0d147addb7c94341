#pragma once
// CJetEngineCompact: compacts a database file. The compacted copy is written beside its target
// under a temporary name, checked (integrity_check), and only then renamed into place, so the only
// copy is never at risk. With the same Data Source on both sides (or an empty destination) the
// database is compacted in place (refused while a connection of this program has it open);
// otherwise the destination must not exist yet.
// No error report; false on any failure, leaving the source untouched.
#include <string>

class CJetEngineCompact {
public:
    static bool CompactDatabase(const std::string& strDatabaseSource,
                                const std::string& strDatabaseDestination);
};
