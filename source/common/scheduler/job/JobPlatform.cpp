// The machine's own job platform.
#include "common/scheduler/job/JobPlatform.h"

#include "common/ado/ADODatabase.h"
#include "platform/FtpClient.h"
#include "platform/Process.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

namespace {

bool StatxCreationTime(const std::string& path, JobFileTime& time)
{
    struct statx st {};
    // Both times are requested at once, so the fallback below needs no second call.
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &st) != 0)
        return false;
    // stx_mask tells which fields the file system really filled in; without this test a missing
    // birth time would be read as 1970.
    const struct statx_timestamp& t = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
    time = static_cast<JobFileTime>(t.tv_sec) * 1000000000LL + t.tv_nsec;
    return true;
}

} // namespace

JobFileTime ToFileTime(const plat::DateTime& time)
{
    // Has whole seconds only, so a file created later within the same second has a larger file
    // time.
    return static_cast<JobFileTime>(time.ToTimeT()) * 1000000000LL;
}

JobPlatform MakeSystemJobPlatform()
{
    JobPlatform p;
    p.now = [] { return plat::Clock::Now(); };
    p.fileCreationTime = &StatxCreationTime;
    p.checkIp = [](int, const std::string&, std::uint16_t) { return 0; };
    p.launch = [](const std::vector<std::string>& argv, int programFd, std::string& error,
                  std::function<void()> ended) {
        plat::Process process;
        plat::SpawnOptions options;
        options.programFd = programFd;
        // On failure the caller gets the reason in `error`, and `ended` is not called.
        if (!process.Start(argv, options)) {
            error = process.Error();
            return false;
        }
        if (!ended) {
            process.Detach();
            return true;
        }
        // The thread owns the process and the callback, since launch returns at once. Whatever
        // `ended` refers to must live until the program ends and bear use from another thread.
        std::thread([process = std::move(process), ended = std::move(ended)]() mutable {
            process.Wait();
            ended();
        }).detach();
        return true;
    };
    p.wait = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    p.ftp = [] { return std::make_unique<plat::FtpClient>(); };
    p.newDatabase = [] { return std::make_unique<CADODatabase>(false); };
    p.reportError = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
    // status, pump and columnWidths are still unset here. Calling an empty std::function throws
    // std::bad_function_call, so they must be tested before use.
    return p;
}
