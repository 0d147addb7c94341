// A small program that the platform tests start in a separate process:
//   argv <out> <args...>        writes its arguments, each followed by a NUL byte, to <out>
//   exit <code>                 exits with <code>
//   signal <n>                  ends itself with signal <n>
//   where <out> <VAR>           writes its working folder, a newline and $VAR to <out>
//   trylock <name>              exits 0 when it got the single-instance lock, 3 when it is held, 4 on error
//   hold <name> <ready> <stop>  takes the lock, creates <ready>, and keeps it until <stop> exists (exit 3
//   when held) wait <ready> <stop>         creates <ready> and waits until <stop> exists isopen <fd> exits 0
//   when descriptor <fd> is open in this program, 1 when not copydata [<channel>] <n>    connects (to
//   <channel>, else to $NORVALE_COPYDATA) and sends records
//                               1..n, then a record too large, a record shorter than its header says,
//                               a record of another format and one too short for a header, then the
//                               record "last" (kind 999)
#include "platform/CopyData.h"
#include "platform/SingleInstance.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

bool Exists(const char* path)
{
    return access(path, F_OK) == 0;
}

void Touch(const char* path)
{
    std::ofstream(path) << "x";
}

void WaitFor(const char* path)
{
    for (int i = 0; i < 60000 && !Exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

int CopyData(const char* channel, int count)
{
    plat::CopyDataSender sender;
    if (!(channel ? sender.Connect(channel) : sender.ConnectFromEnvironment())) {
        std::fprintf(stderr, "%s\n", sender.Error().c_str());
        return 2;
    }
    for (int i = 1; i <= count; ++i) {
        std::string text = "record " + std::to_string(i);
        if (!sender.Send(static_cast<std::uint64_t>(i), text.data(), text.size()))
            return 5;
    }
    std::string big(plat::kCopyDataDefaultMax + 1, 'B');
    std::vector<std::uint8_t> oversize = plat::EncodeCopyData(7, big.data(), big.size());
    std::vector<std::uint8_t> truncated = plat::EncodeCopyData(8, "0123456789", 10);
    truncated.resize(truncated.size() - 4);
    std::vector<std::uint8_t> garbled = plat::EncodeCopyData(9, "abc", 3);
    garbled[0] = 'X';
    const char shortRecord[5] = {'N', 'V', 'C', 'D', 0};
    bool ok = sender.SendRaw(oversize.data(), oversize.size()) &&
              sender.SendRaw(truncated.data(), truncated.size()) &&
              sender.SendRaw(garbled.data(), garbled.size()) &&
              sender.SendRaw(shortRecord, sizeof shortRecord) && sender.Send(999, "last", 4);
    return ok ? 0 : 6;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 64;
    const std::string mode = argv[1];
    if (mode == "argv" && argc >= 3) {
        std::ofstream out(argv[2], std::ios::binary);
        for (int i = 3; i < argc; ++i)
            out.write(argv[i], static_cast<std::streamsize>(std::strlen(argv[i]) + 1));
        return 0;
    }
    if (mode == "exit" && argc >= 3)
        return std::atoi(argv[2]);
    if (mode == "signal" && argc >= 3) {
        std::raise(std::atoi(argv[2]));
        return 0;
    }
    if (mode == "where" && argc >= 4) {
        char cwd[4096] = {};
        if (!getcwd(cwd, sizeof cwd))
            return 2;
        const char* value = std::getenv(argv[3]);
        std::ofstream(argv[2]) << cwd << "\n" << (value ? value : "(unset)");
        return 0;
    }
    if (mode == "trylock" && argc >= 3) {
        plat::SingleInstanceLock lock;
        if (lock.TryAcquire(argv[2]))
            return 0;
        return lock.AlreadyHeld() ? 3 : 4;
    }
    if (mode == "hold" && argc >= 5) {
        plat::SingleInstanceLock lock;
        if (!lock.TryAcquire(argv[2]))
            return lock.AlreadyHeld() ? 3 : 4;
        Touch(argv[3]);
        WaitFor(argv[4]);
        return 0;
    }
    if (mode == "wait" && argc >= 4) {
        Touch(argv[2]);
        WaitFor(argv[3]);
        return 0;
    }
    if (mode == "isopen" && argc >= 3)
        return fcntl(std::atoi(argv[2]), F_GETFD) >= 0 ? 0 : 1;
    if (mode == "copydata" && argc >= 3)
        return CopyData(argc >= 4 ? argv[2] : nullptr, std::atoi(argv[argc - 1]));
    return 64;
}
