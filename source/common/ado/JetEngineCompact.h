#pragma once
// CJetEngineCompact: compacts a database file.
//  - In place (the same file named on both sides, under any spelling, or no destination): the
//    engine's own VACUUM on the file, which is atomic through its journal and waits for (up to a
//    few seconds) or fails cleanly on other connections, so a program holding the file open loses
//    nothing and the file keeps its permissions, owner and links. Checked afterwards.
//  - Into another file: the compacted copy is written beside the destination under a temporary
//    name, checked (integrity_check), and only then renamed into place; the destination must not
//    exist yet.
// No error report; false on any failure, leaving the source as it was.
#include <string>

class CJetEngineCompact {
public:
    static bool CompactDatabase(const std::string& strDatabaseSource,
                                const std::string& strDatabaseDestination);
};
