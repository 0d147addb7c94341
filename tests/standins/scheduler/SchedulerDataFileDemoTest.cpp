// The demo work folder's data-file job (resources/jobs-demo): make-data-file over its user files
// and over its local database, then the uploader stand-in reads the data file as it reads
// Norvale's put files - scale lines with the demo scales' addresses, ports and model, and every item
// and department line a data record - and its dry run delivers every record to both scales.
#include "standins/scheduler/SchedulerDriver.h"
#include "standins/uploader/Uploader.h"
#include "tests/scheduler/job/JobFixture.h"
#include "tests/standins/scheduler/DemoWorkFixture.h"

#include "platform/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class DataFileDemo : public nvtest::DemoWorkFixture {
protected:
    DataFileDemo() : DemoWorkFixture("datafiledemo") {}
    void SetUp() override { CopyDemo(true, std::nullopt); }
    // Runs the driver on the demo folder at a fixed time; its standard output.
    std::string Scheduler(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--workdir", work, "--now", "2011-03-05 12:00:00"});
        std::ostringstream out, err;
        EXPECT_EQ(scheduler::Run(args, MakeSystemJobPlatform(), out, err), 0) << err.str();
        plat::Clock::SetNow({});
        return out.str();
    }
    // What the dry run reports per scale: its final status and the records it delivered.
    std::map<std::string, std::pair<int32_t, int32_t>> DryRun(const uploader::PutFileContents& contents)
    {
        std::map<std::string, std::pair<int32_t, int32_t>> finals;
        std::unique_ptr<uploader::IScaleDelivery> delivery = uploader::MakeDryRunDelivery("");
        uploader::RunUpload(contents, *delivery, [&](const PutProgressRecord& r, std::size_t) {
            if (r.nAction == PUT_ACTION_FINAL)
                finals[r.szAddress] = {r.nStatus, r.nValue};
        });
        return finals;
    }

    const std::string file = work + "/Queue/ZEV_110305120000.DAT";
};

TEST_F(DataFileDemo, UserFilesMakeADataFileTheUploaderDelivers)
{
    EXPECT_EQ(Scheduler({"make-data-file"}), "data file: " + file + "\nresult: 0\n");
    const std::string text = nvtest::ReadFile(file);
    EXPECT_EQ(text.substr(0, 3), "HD,");
    EXPECT_NE(text.find("\r\nSC,\"127.0.0.1\",20304,1,300,"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nSC,\"127.0.0.2\",20304,1,300,"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nDT,DT,414005,1,11,"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nDT,DT,414007,2,0,\"Poultry\";\r\n"), std::string::npos) << text;

    uploader::PutFileContents contents;
    ASSERT_TRUE(uploader::ReadPutFile(file, contents));
    ASSERT_EQ(contents.scales.size(), 2u);
    EXPECT_EQ(contents.scales[0].address, "127.0.0.1");
    EXPECT_EQ(contents.scales[1].address, "127.0.0.2");
    for (const uploader::PutScale& s : contents.scales) {
        EXPECT_EQ(s.port, 20304);
        EXPECT_EQ(s.model, 300);
    }
    ASSERT_EQ(contents.records.size(), 5u); // three items, two departments
    EXPECT_EQ(contents.records[2].tokens[12], "Chicken wings");
    EXPECT_EQ(contents.records[3].tokens[2], "414007");
    const auto finals = DryRun(contents);
    ASSERT_EQ(finals.size(), 2u);
    for (const auto& [address, final] : finals) {
        EXPECT_EQ(final.first, PUT_STATUS_COMPLETE) << address;
        EXPECT_EQ(final.second, 5) << address;
    }
    // The program itself takes the file.
    plat::SpawnOptions options;
    options.env = {{"NORVALE_UPLOADER_DRY_RUN", ""}};
    EXPECT_TRUE(plat::Process::Run({bin + "/roz.ero", "/F:" + file, "/S:Norvale", "/U:admin", "/D:0", "/O:1"},
                                   options)
                    .Success());

    // The rows went out: the copies beside the user files hold them, and the next run sends nothing.
    EXPECT_EQ(nvtest::ReadFile(work + "/Queue/ITEMS.TXT.BAK"), nvtest::ReadFile(work + "/Queue/ITEMS.TXT"));
    EXPECT_EQ(Scheduler({"make-data-file"}), "result: 0\n");
}

TEST_F(DataFileDemo, TheLocalDatabaseMakesADataFileTheUploaderDelivers)
{
    EXPECT_EQ(Scheduler({"make-data-file", "--mode", "1"}), "data file: " + file + "\nresult: 1\n");
    uploader::PutFileContents contents;
    ASSERT_TRUE(uploader::ReadPutFile(file, contents));
    ASSERT_EQ(contents.scales.size(), 2u);
    const auto items =
        jobtest::SqliteRows(work + "/Data/MAINDATA.MDB", "SELECT COUNT(*) FROM PLU_DATA").at(0);
    const auto departments =
        jobtest::SqliteRows(work + "/Data/MAINDATA.MDB", "SELECT COUNT(*) FROM TABLE1_DEPT").at(0);
    EXPECT_EQ(contents.records.size(), std::stoul(items) + std::stoul(departments));
    const auto finals = DryRun(contents);
    ASSERT_EQ(finals.size(), 2u);
    for (const auto& [address, final] : finals)
        EXPECT_EQ(final.first, PUT_STATUS_COMPLETE) << address;
}

} // namespace
