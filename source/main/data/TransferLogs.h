#pragma once
// CTransferLogs: the three daily logs of the download traffic: the command log (kind 12), the
// transmit log (13) and the network log (14). File names, folder and line layouts come from the
// definition engine:
//  - the file is CSchedulerInfo::GetLogFilePath of the kind: FILE_LOG_COMMAND / _TRANSMIT /
//    _NETWORK with "-yymmdd" of the day inserted before the first '.', in FOLDER_LOG (below the
//    program folder unless absolute). An empty name disables the log;
//  - the format is the FF define of PP_ITEM_COMMANDFILEFORMATCODE / _TRANSFILEFORMATCODE /
//    _NETWORKFILEFORMATCODE: its groups with step 241051 are the header lines of a new file, those
//    with step 241053 the line written for each event; each names the FS define of the line layout.
// A line is the concatenation of its items, then CR LF: a literal item (field code below 1) as it
// stands; a field the line kind fills formatted with its value (through the safe formatter); any
// other field code the engine's system value of that number.
//
// Texts in a line's fields have their control characters escaped (plat::EscapeControls): a scale's
// or a server's text, or a file name, never begins a line of its own. A log is written only into
// a regular file of the user's own or of the log folder's group, never through a link or into a
// FIFO (plat::OpenLogForAppend).
//
// A missing folder is created with all its parents. A log that cannot be opened or written stays
// closed and its lines are dropped: the transfer goes on, and the user is told once per run (per
// OpenLogs) which file could not be written.
#include "platform/DateTime.h"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

class CSchedulerInfo;

class CTransferLogs {
public:
    enum Kind : int { kAll = 0, kCommand = 12, kTransmit = 13, kNetwork = 14 };

    explicit CTransferLogs(CSchedulerInfo& engine) : m_engine(engine) {}
    ~CTransferLogs();
    CTransferLogs(const CTransferLogs&) = delete;
    CTransferLogs& operator=(const CTransferLogs&) = delete;

    // Opens the logs of `kind` (0: all three, in the order 12, 13, 14) on `path` when it is not empty,
    // else on each log's own file; a log that is open is closed first. A new file gets its header
    // lines; an existing one is appended to. True when the last log handled is open.
    bool OpenLogs(const std::string& path, int kind);
    int CloseLogs(int kind);
    // One event: the data lines of the log's format. The values of the positions 2 to 12 fill the
    // fields 204036, 204037, 204038, 204031 (action), 204032 (status), 204015 (text), 204033, 204034
    // (put-file line), -, -, 204009 (text); 204035 is the engine's MAINFRAME_TITLE and 204039, for
    // action 238007, the put-file line of position 9 from the engine's line buffer with every '"'
    // preceded by a backslash. A 238007 line whose line number is outside the buffer is not written.
    int WriteLog(int kind, int p2, int p3, int p4, int p5, int p6, const std::string& p7, int p8, int p9,
                 int p10, int p11, const std::string& p12);
    int WriteLogHeaders(int kind);
    int WriteLogHeader(int kind);
    // The put-file lines field 204039 is taken from (the lines of the run a report belongs to);
    // null: the engine's line buffer. The caller keeps them alive while they are set.
    void SetPutLines(const std::vector<std::string>* lines) { m_putLines = lines; }

    bool IsOpen(int kind) const;
    // The file an open log writes to ("" when closed).
    std::string OpenPath(int kind) const;
    const plat::DateTime& LogDate() const { return m_logDate; }

private:
    struct Log {
        std::FILE* file = nullptr;
        std::string path;
    };
    static int Slot(int kind);
    int FormatCode(int kind) const;
    void Write(int kind, const std::string& line);
    void Failed(const std::string& path);

    CSchedulerInfo& m_engine;
    std::array<Log, 3> m_logs;
    plat::DateTime m_logDate;
    bool m_reported = false; // the user was told about a log that cannot be written, this run
    const std::vector<std::string>* m_putLines = nullptr;
};
