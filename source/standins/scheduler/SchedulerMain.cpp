// Scheduler: the command-line driver of the job engine (see SchedulerDriver.h).
#include "common/include/CommLibrary.h"
#include "standins/scheduler/SchedulerDriver.h"

#include <iostream>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    JobPlatform platform = MakeSystemJobPlatform();
    // Reachability of the database servers through the communication library.
    platform.checkIp = [](int kind, const std::string& address, std::uint16_t port) {
        return CheckIp(kind, address.c_str(), port);
    };
    return scheduler::Run(args, std::move(platform), std::cout, std::cerr);
}
