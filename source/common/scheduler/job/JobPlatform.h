#pragma once
// JobPlatform: everything the job engine needs from the machine it runs on, in one place, so that
// the engine runs the same in the scheduler driver and in tests (where each need is a fake): the
// clock, file creation times, the reachability check of an address, program start, FTP, the
// database connections, the status pane, message pumping, waiting and the job's error log.
#include "platform/DateTime.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CADODatabase;
class ISchedulerStatusSink;
namespace plat {
class FtpClient;
}

// A file time: nanoseconds since 1970-01-01 00:00:00 UTC.
using JobFileTime = std::int64_t;

// VARCHAR widths in characters by table and column, the names in upper case.
using JobColumnWidths = std::map<std::string, std::map<std::string, std::size_t>>;

struct JobPlatform {
    // The current date and time (local).
    std::function<plat::DateTime()> now;
    // The creation time of an existing file (its birth time where the file system keeps one, else
    // its last change); false when the file cannot be looked up.
    std::function<bool(const std::string& path, JobFileTime& time)> fileCreationTime;
    // The communication library's CheckIp(kind, address, port): 1 or more when the address answers.
    std::function<int(int kind, const std::string& address, std::uint16_t port)> checkIp;
    // Starts a program with an argument vector (no shell); false with a reason when it did not start.
    // `programFd`, when not -1, is the open program file to run (argv[0] is not looked up again).
    // `ended`, when not empty, is called once the program has ended (on a thread of its own).
    std::function<bool(const std::vector<std::string>& argv, int programFd, std::string& error,
                       std::function<void()> ended)>
        launch;
    // A new FTP client.
    std::function<std::unique_ptr<plat::FtpClient>()> ftp;
    // A new database connection object (not yet opened). Its own error reporting is off: the
    // engine hands each error to `reportError`.
    std::function<std::unique_ptr<CADODatabase>()> newDatabase;
    // Where progress texts go; null: nowhere.
    ISchedulerStatusSink* status = nullptr;
    // Dispatches one pending event of the caller's loop; 0 when there was none.
    std::function<int()> pump;
    // Waits this many milliseconds (the pause a job makes after its FTP exchange).
    std::function<void(int ms)> wait;
    // The job's log of errors (database errors among them); never a message box.
    std::function<void(const std::string& text)> reportError;
    // The VARCHAR widths of a schema file, which the texts of received files are held to (empty
    // for a file that does not read). The schema library's reader, handed in by the driver; unset,
    // no text is held to a width.
    std::function<JobColumnWidths(const std::string& schemaPath)> columnWidths;
};

// The machine's own services: the platform clock, statx birth times (modification time where the
// file system keeps no birth time), program start through posix_spawn, the FTP client, database
// connections without a box, no status pane, no pump, errors to standard error. Reachability is
// not known here (always 0): a driver that links the communication library sets `checkIp`.
JobPlatform MakeSystemJobPlatform();

// The time of a date and time (local) as a file time.
JobFileTime ToFileTime(const plat::DateTime& time);
