#pragma once
// The uploader roz.ero: takes a put (download) file and delivers its data records to the scales of
// its scale lines, reporting every step to the copy-data channel given with /H:.
//
// Command lines (each switch one argument; a value may stand in one pair of double quotes; the
// switch letters are taken without regard to case):
//   main program:  roz.ero /F:"<put file>" /S:"<shop>" /U:"<user>" /D:<n> /H:<channel> /L:"<log>"
//   /C:<country> job engine:    Roz.ero /F:"<file>" /S:"<shop>" /U:"<user>" /D:<n> /O:<n> [/H:<channel>]
//   [/L:"<log>"] /C:<country>
// /F: is required; /H: absent or 0 sends no reports; /S:, /U:, /D:, /O: and /L: are accepted and not
// used further. /C: is the country of the program that made the file: the scales get the texts in
// its code page. /P:<n> (ours) sets the size of the connection pool; without it
// NORVALE_UPLOADER_POOL does, else kDefaultPool.
//
// The file was made with the definitions of the folder the uploader is started from (the job
// engine's work folder, the main program's program folder): the item line's layout is read there,
// from the folder of the start path as the caller gave it (a link there to the program folder's
// uploader is not followed), and so is the country when no /C: gives one. A start path without a
// folder, or a folder without definitions, gives the program folder's.
//
// Scales are delivered by a fixed pool of connections: each slot of the pool is one thread that
// takes the next scale not yet taken, delivers to it and reports its result, until every scale of
// the file has had its turn. The slot's number is the connection number (nScaleNo) of its scale,
// matched with the scale's address, so a file may name any number of scales (also more than a
// connection number holds) and at most `pool` scales are reached at once.
//
// The put file is read with the record tokenizer of the definition files, as the main program
// counts it (common/scheduler/PutFileRecords.h): a record ends at a ';' outside quotes; a scale
// line is a record whose first token is "SC" (address, port, link kind, model code, ...); a data
// record one whose first two tokens are "DT" and "DT", numbered from 1 with the line it ends on.
// Texts are un-escaped (common/scheduler/PutFileText.h).
//
// Reports (PutProgressRecord), for every scale, named "address:port" as its scale line gives them
// (PutScaleName; two scales on one address are two): per data record 238007 with 211001 (delivered;
// nValue the record's ordinal, nLineNo its line; its message names each text of the record that was
// sent otherwise than written, as the scale's code page holds it) or 211003 (not sent: the model
// does not take that kind); on a failure 238007/211002 for that record and the scale stops; at its end one
// 238006 with 211005 (nValue the records delivered), 211006 when a record delivered had a text
// sent otherwise than written (changed texts; nValue the records delivered), or 211002 (nValue the
// ordinal that failed).
#include "common/include/PutProgress.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace uploader {

inline constexpr int32_t kStatusNotSent = PUT_STATUS_NOT_SENT;
// The connection pool: its size when nothing sets one, and the largest size taken.
inline constexpr int kDefaultPool = 16;
inline constexpr int kMaxPool = 256;
inline constexpr const char* kPoolEnv = "NORVALE_UPLOADER_POOL";

enum ExitCode : int {
    kExitDone = 0,         // every scale was handled (each got its final report)
    kExitBadArguments = 2, // unknown switch, no /F:, a number that is no number, a pool outside 1..kMaxPool
    kExitUnreadable = 3,   // the put file cannot be read
    kExitNoChannel = 4,    // the /H: channel cannot be reached
};

struct Arguments {
    std::string file, shop, user, log;
    int mode = 0, option = 0;
    std::string channel; // "" or "0": no reports
    int pool = 0;        // /P:, 0 when not given
    std::string country; // /C:, "" when not given
};
// False with `error` for a command line the uploader does not take (argv[0] is the program).
bool ParseArguments(const std::vector<std::string>& argv, Arguments& out, std::string& error);
// The pool size: /P: when given, else the environment's `envValue` (null: not set), else
// kDefaultPool. False with `error` for a value that is no number or outside 1..kMaxPool.
bool PoolSize(const Arguments& args, const char* envValue, int& pool, std::string& error);

struct PutScale {
    std::string address;
    int port = 0;
    int linkKind = 0;
    int model = 0;
    int versionMajor = 0; // the scale's firmware, as the put file's scale line gives it
    int versionMinor = 0;
};
struct PutDataRecord {
    int ordinal = 0;
    int lineNo = 0;
    std::vector<std::string> tokens; // un-escaped
};
struct PutFileContents {
    std::vector<PutScale> scales;
    std::vector<PutDataRecord> records;
};
// False when the file cannot be read.
bool ReadPutFile(const std::string& path, PutFileContents& out);

// How one scale's records reach it. `slot` is the pool slot that delivers it (0 .. pool - 1), the
// connection number of the scale while the slot has it; the calls for one scale (Open, Deliver...,
// Close) come from that slot's thread, and slots run at the same time.
class IScaleDelivery {
public:
    virtual ~IScaleDelivery() = default;
    enum class Result { Delivered, NotSent, Failed };
    // Opens the link; false (with `message`) when the scale cannot be reached.
    virtual bool Open(const PutScale& scale, int slot, std::string& message) = 0;
    virtual Result Deliver(const PutScale& scale, int slot, const PutDataRecord& record,
                           std::string& message) = 0;
    virtual void Close(const PutScale& scale, int slot) = 0;
};

// The delivery of the build without scales (tests): NORVALE_UPLOADER_DRY_RUN set. Its value is a
// list of rules separated by ';': "fail:<scale>@<ordinal>" fails that record of that scale,
// "refuse:<scale>" fails the scale's link, "hold:<scale>@<ordinal>" stops before that record until
// the program is ended from outside (a scale named by its address, every scale there, or by
// "address:port"); anything else delivers every record.
std::unique_ptr<IScaleDelivery> MakeDryRunDelivery(const std::string& rules);
// Where the uploader reads the item line's layout and, without /C:, the country: the folder of
// `startPath` (made absolute, links not followed) when its definitions load, else `programFolder`.
std::string DefinitionsFolder(const std::string& startPath, const std::string& programFolder);

// The communication library (ROREVED.so) with the PX300 interpreter from the program folder, for
// slots 0 .. pool - 1: the library holds at most one connection per slot (a scale's connection is
// removed when its slot is done with it). The item line's layout is read from the definitions of
// `definitionsFolder` (empty: the program folder's); the texts go in the code page of `country`
// (empty: the country of those definitions' settings). An item record carries its department.
std::unique_ptr<IScaleDelivery> MakeLibraryDelivery(const std::string& programFolder, int pool = kDefaultPool,
                                                    const std::string& definitionsFolder = std::string(),
                                                    const std::string& country = std::string());

using ReportSink = std::function<void(const PutProgressRecord& record, std::size_t size)>;
// Delivers the file's records to every scale through a pool of `pool` slots (at most one per scale)
// and reports; every scale gets its final report, also when its delivery throws. When the system
// gives fewer threads than asked, the slots that started do the work (none: the calling thread).
void RunUpload(const PutFileContents& contents, IScaleDelivery& delivery, const ReportSink& report,
               int pool = kDefaultPool);

// The program: arguments, file, channel, run. Returns the exit code.
int Main(const std::vector<std::string>& argv);

} // namespace uploader
