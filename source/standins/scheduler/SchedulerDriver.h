#pragma once
// The scheduler driver: runs one job of the job engine from the command line, on the settings and
// definitions of a work folder (by default the program folder, whose settings Norvale shares).
//
//   Scheduler [--workdir DIR] [--now "YYYY-MM-DD HH:MM:SS"] <job> [arguments]
//
// A job that did its work (or had none to do) exits 0 and prints "result: <value>"; one that did
// part of it prints its result too and exits 3. A usage error exits 64, an input file that cannot
// be read 66, an input file that is no such file (too large, too short) 65, a job that could not
// start (a server that does not answer, no uploader) 69, a configuration error 78, and another job
// holding the work folder 75, each with a message and no result line. One job at a time runs per
// work folder.
#include "common/scheduler/job/JobPlatform.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

class CJobEngine;

namespace scheduler {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 64;
constexpr int kExitData = 65;
constexpr int kExitNoInput = 66;
constexpr int kExitConfig = 78;
constexpr int kExitBusy = 75;
// The job ran but did not do all of it: a scale failed, rows were refused or rolled back, a file
// was moved aside. What was done stays done; the output and the log name what was not.
constexpr int kExitPartial = 3;
// run-upload with NORVALE_UPLOADER_DRY_RUN set (a test run): the uploader sent nothing to any
// scale, whatever the scales' lines say. Never 0, so that no script takes it for a delivery.
constexpr int kExitDryRun = 4;
// The job could not start its work: the server is unreachable, the uploader is missing.
constexpr int kExitUnavailable = 69;

// Runs the command line (without the program name). `platform` is the machine's job platform;
// --now replaces its clock.
int Run(const std::vector<std::string>& args, JobPlatform platform, std::ostream& out, std::ostream& err);

// The `receive` job (arguments ADDRESS H|E|Y FILE [MODEL [VERSION]]) on an engine already started,
// as Run runs it: the block file read and handed to the engine, the rows sold out printed to `out`
// and "result: <records stored>" after them. kExitOk, kExitPartial when not every record the file
// holds was stored, kExitUsage for arguments that are no such job's, or the exit code of a file that
// is no block with its message on `err`.
int ReceiveBlockFile(CJobEngine& engine, const std::vector<std::string>& args, std::ostream& out,
                     std::ostream& err);

} // namespace scheduler
