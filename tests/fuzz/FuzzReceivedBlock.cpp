// libFuzzer target: block files a scale's receive hands to the job engine, through the scheduler
// driver's `receive` job (its block-file reading, then CJobEngine::OnReceiveData and the lowering
// of the livestock weights) on a copy of the demo work folder with the shipped definition set and
// template database, made once per process, and one engine started on it as the driver starts it. The first
// input byte picks the data code (sale 'H', report 'E' or 'Y'), the rest is the block file. A file shorter
// than the block head or longer than the largest block is refused with its exit code; any other is stored:
// the result is a number of records no larger than the head announces and the file holds.
#include "common/include/LittleEndian.h"
#include "common/include/ReceivedRecordBlock.h"
#include "common/scheduler/job/JobEngine.h"
#include "platform/DateTime.h"
#include "platform/Ini.h"
#include "standins/scheduler/SchedulerDriver.h"
#include "tests/fuzz/FuzzWork.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace {

struct Work {
    fuzzwork::Folder folder{"receive"};
    std::string work = folder.Path("work");
    std::string db = work + "/Data/MAINDATA.MDB";
    std::string block = folder.Path("block.blk");
    std::string templateDb = std::string(NV_BIN_DIR) + "/AllUserDocumentFiles/ZEV/Norvale/Data/MAINDATA.MDB";
    int runs = 0;
    CSchedulerInfo info;
    std::unique_ptr<CJobEngine> engine;

    Work()
    {
        ::setenv("NORVALE_DOCUMENTS", folder.Path("documents").c_str(), 1);
        const std::string bin = NV_BIN_DIR;
        const std::string demo = std::string(NV_SOURCE_DIR) + "/resources/jobs-demo";
        fs::create_directories(work + "/Data");
        fs::create_directories(work + "/Config");
        fs::copy(bin + "/config/UN", work + "/Config/UN", fs::copy_options::recursive);
        fs::copy_file(demo + "/Config/VOZOROV.ini", work + "/Config/VOZOROV.ini");
        fuzzwork::Write(work + "/Config/Scheduler.cfg",
                        fuzzwork::Replace(
                            fuzzwork::Replace(fuzzwork::Read(demo + "/Config/Scheduler.cfg"), "@WORK@", work),
                            "@SERVER@", ""));
        FreshDatabase();
        plat::Ini::ClearCache();
        info.SetWorkDirectory(work);
        if (info.Initialize() != 1)
            std::abort();
        JobPlatform p = MakeSystemJobPlatform();
        p.now = [] { return plat::DateTime(2011, 3, 5, 12, 0, 0); };
        p.reportError = [](const std::string&) {};
        engine = std::make_unique<CJobEngine>(info, std::move(p));
    }

    // The template database with three individuals on sale (report records lower their weights).
    void FreshDatabase()
    {
        fs::copy_file(templateDb, db, fs::copy_options::overwrite_existing);
        sqlite3* handle = nullptr;
        if (sqlite3_open(db.c_str(), &handle) != SQLITE_OK)
            std::abort();
        const char* sql =
            "INSERT INTO LIVESTOCK (LS_INDEX, LS_INDIVIDUALNO, LS_TYPE, LS_BREED, LS_WEIGHT, "
            "LS_REMAIN_WEIGHT, LS_TRANSMITSTATE) VALUES (1, 'KR0001', 1, 'Hanwoo', 1500, 1500, 1),"
            "(2, 'KR0002', 1, 'Angus', 5000, 5000, 1), (3, 'KR0003', 2, 'Pork', 900, 900, 4);";
        if (sqlite3_exec(handle, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            std::abort();
        sqlite3_close(handle);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Work w;
    if (size < 1)
        return 0;
    // The stored rows pile up: a fresh database now and then keeps each run's cost alike.
    if (++w.runs % 500 == 0)
        w.FreshDatabase();
    static const char* const kLetters[] = {"H", "E", "Y"};
    const std::string letter = kLetters[data[0] % 3];
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    fuzzwork::Write(w.block, bytes);

    std::ostringstream out, err;
    const int code = scheduler::ReceiveBlockFile(*w.engine, {"10.0.0.5,1234", letter, w.block}, out, err);

    const std::size_t stride = letter == "H" ? kSaleRecordStride : kReportRecordSize;
    if (bytes.size() < kReceivedBlockFileHead) {
        if (code != scheduler::kExitData || out.str().find("result:") != std::string::npos)
            std::abort();
        return 0;
    }
    if (code != scheduler::kExitOk && code != scheduler::kExitPartial)
        std::abort();
    const std::string text = out.str();
    const std::size_t at = text.rfind("result: ");
    if (at == std::string::npos)
        std::abort();
    const long stored = std::strtol(text.c_str() + at + 8, nullptr, 10);
    const std::size_t announced =
        GetU16(reinterpret_cast<const uint8_t*>(bytes.data()) + kReceivedCountOffset);
    const std::size_t held = (bytes.size() - kReceivedBlockFileHead) / stride;
    if (stored < 0 || static_cast<std::size_t>(stored) > std::min(announced, held))
        std::abort();
    // A block not stored whole (records stored before are skipped), or shorter than its head says,
    // is partly done.
    const std::size_t done = static_cast<std::size_t>(stored) + w.engine->GetSkippedReceivedRecords();
    if ((code == scheduler::kExitPartial) != (done < announced))
        std::abort();
    return 0;
}
