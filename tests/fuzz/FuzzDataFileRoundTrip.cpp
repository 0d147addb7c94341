// libFuzzer target, round trip: user-file rows with texts from the input made into a data file by
// the job engine (MakeDataFile, its user-file mode), then read as the uploader reads it
// (ReadPutFileRecords). The input's pieces (split at NUL bytes) are the texts, two a row: the first
// stands inside quotes in the layout, the second outside. A data file written holds one data record
// a row whose texts read back exactly as they were; a text the writer refuses (one that cannot
// stand outside quotes) leaves no data file and a message that names it - never a garbled record.
//
// The user file itself cuts its rows at line breaks and its fields at '|': those bytes are taken
// out of the texts before they are written to it, and a row's last field is read without its
// leading white space.
#include "common/scheduler/PutFileRecords.h"
#include "common/scheduler/PutFileText.h"
#include "common/scheduler/job/JobEngine.h"
#include "platform/Ini.h"
#include "tests/fuzz/FuzzWork.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* kVersion = "\"CM\",\"VR\",0,0,0,1,0,\"x\",\"CM_VR_X\";\r\n";

// 414001 splits a user-file row (number, quoted text, plain text); 414004 writes it as a data
// record; job 415025 is that one step.
const char* kDefines = R"DEF("DT","L1",401001,0,0,"L",6,0,0,0,0,"","","DT_COL_NO";
"DT","L1",402001,0,0,"S",255,0,0,0,0,"","","DT_COL_QUOTED";
"DT","L1",402021,0,0,"S",255,0,0,0,0,"","","DT_COL_PLAIN";
"DT","CL",410001,0,410001,"DT_TB_ITEMS";
"DT","FS",414001,0,410001,"DT_FS_SPLIT","",401001,231009,0,"",402001,231009,0,"",402021,231009,0;
"DT","FS",414004,0,410001,"DT_FS_ROW","DT,DT,",0,231001,0,"%d",401001,231009,0,",\"%s\"",402001,231009,0,",%s",402021,231009,0,";",0,231001,0;
"DT","FF",415025,0,0,"DT_FF_ROWS",414004,241053,0,0;
)DEF";

const char* kConfig =
    "[ENVIRONMENT]\r\nVER=2.1\r\nCOUNTRY=UN\r\nFOLDER_CAPTION=Config\r\nFOLDER_CONTROL=Config\r\n"
    "FOLDER_STRUCTURE=Config\r\nFOLDER_CODE=Config\r\nFOLDER_SCALE=Config\r\n"
    "FOLDER_CONFIG=Config\r\nFOLDER_LOG=Log\r\nFILE_PROPERTY=prop.def\r\nFILE_CODE=code.def\r\n"
    "FILE_SCALE=scale.def\r\nFILE_LOG_TRANSMIT=trans.log\r\nFILE_LOG_COMMAND=comm.log\r\n"
    "[PP_ASS_OPTIONFILENAME]\r\nPP_ITEM_CAPTIONFILE=caption.def\r\n"
    "PP_ITEM_CONTROLFILE=control.def\r\nPP_ITEM_DEFINEFILE=define.def\r\n"
    "[PP_ASS_PROGRAMSET]\r\nPP_ITEM_LOCALFILEPATH=Queue\r\nPP_ITEM_DATADOWNLOADOPTION=0\r\n"
    "PP_ITEM_DATAFILEFORMATCODE=415025\r\nPP_ITEM_DATAOFFILE=0\r\n"
    "[USERFILE]\r\nUSERFILE_COUNT=1\r\nUSERFILE000_NAME=ITEMS.TXT\r\nUSERFILE000_TYPE=241124\r\n"
    "USERFILE000_KIND=410001\r\nUSERFILE000_SOURCE=414001\r\nUSERFILE000_BEGINROW=1\r\n"
    "USERFILE000_ENDROW=0\r\nUSERFILE000_SEPSYMB=|\r\n";

struct Work {
    fuzzwork::Folder folder{"datafile"};
    std::string work = folder.Path("program");
    std::string queue = work + "/Queue";
    std::vector<std::string> errors;
    std::unique_ptr<CSchedulerInfo> info;
    std::unique_ptr<CJobEngine> engine;

    Work()
    {
        ::setenv("NORVALE_DOCUMENTS", folder.Path("documents").c_str(), 1);
        fuzzwork::Write(work + "/Config/Scheduler.cfg", kConfig);
        for (const char* name : {"caption.def", "control.def", "prop.def", "code.def"})
            fuzzwork::Write(work + "/Config/UN/" + name, kVersion);
        fuzzwork::Write(work + "/Config/UN/define.def", std::string(kVersion) + kDefines);
        fuzzwork::Write(work + "/Config/scale.def", "");
        plat::Ini::ClearCache();
        info = std::make_unique<CSchedulerInfo>();
        info->SetWorkDirectory(work);
        if (info->Initialize() != 1)
            std::abort();
        JobPlatform p = MakeSystemJobPlatform();
        p.now = [] { return plat::DateTime(2011, 3, 5, 12, 0, 0); };
        p.reportError = [this](const std::string& text) { errors.push_back(text); };
        engine = std::make_unique<CJobEngine>(*info, p);
    }
};

std::string Without(std::string text, const std::string& bytes)
{
    std::string out;
    for (char c : text)
        if (bytes.find(c) == std::string::npos)
            out += c;
    return out;
}

// A finding: what was written and read, then abort (the fuzzer keeps the input).
[[noreturn]] void Fail(const char* what, const std::string& file, const std::vector<std::string>& errors)
{
    std::fprintf(stderr, "round trip: %s\nuser file:\n%s\n", what, file.c_str());
    for (const std::string& e : errors)
        std::fprintf(stderr, "error: %s\n", e.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Work w;
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> texts;
    for (std::size_t start = 0; texts.size() < 8;) {
        const std::size_t nul = input.find('\0', start);
        texts.push_back(
            Without(input.substr(start, nul == std::string::npos ? std::string::npos : nul - start),
                    std::string("|\r\n", 3)));
        if (nul == std::string::npos)
            break;
        start = nul + 1;
    }
    if (texts.size() % 2)
        texts.push_back("x");
    // The user file gives its last field without leading white space.
    for (std::size_t i = 1; i < texts.size(); i += 2)
        texts[i].erase(0, std::min(texts[i].size(), texts[i].find_first_not_of(" \t\v\f")));
    std::string file;
    for (std::size_t i = 0; i < texts.size(); i += 2)
        file += std::to_string(i / 2 + 1) + "|" + texts[i] + "|" + texts[i + 1] + "\r\n";
    fs::remove_all(w.queue);
    fuzzwork::Write(w.queue + "/ITEMS.TXT", file);
    w.errors.clear();

    const int result = w.engine->MakeDataFile("", 0);
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(w.queue))
        if (entry.path().extension() == ".DAT")
            written.push_back(entry.path().string());

    bool fits = true;
    for (std::size_t i = 1; i < texts.size(); i += 2)
        fits = fits && PutTextFitsUnquoted(texts[i]);
    if (result == CJobEngine::kDataFileNotWritten) {
        // Refused: only for a text that cannot stand outside quotes, said, and nothing queued.
        if (fits || w.errors.empty() || !written.empty())
            Fail("refused", file, w.errors);
        return 0;
    }
    if (result != 0 || written.size() != 1 || !fits)
        Fail(("result " + std::to_string(result)).c_str(), file, w.errors);
    const std::string dataFile = fuzzwork::Read(written[0]);
    std::ifstream in(written[0], std::ios::binary);
    PutFileContentsRead read;
    if (!ReadPutFileRecords(in, read) || !read.faults.empty())
        Fail(("faults in\n" + dataFile).c_str(), file, w.errors);
    std::size_t row = 0;
    for (const PutFileRecord& r : read.records) {
        if (!IsPutDataRecord(r.tokens))
            continue;
        const std::size_t i = 2 * row++;
        if (i >= texts.size() || r.tokens.size() != 5 || r.tokens[2] != std::to_string(i / 2 + 1) ||
            UnescapePutText(r.tokens[3]) != texts[i] || UnescapePutText(r.tokens[4]) != texts[i + 1])
            Fail(("texts differ in\n" + dataFile).c_str(), file, w.errors);
    }
    if (2 * row != texts.size())
        Fail(("rows differ in\n" + dataFile).c_str(), file, w.errors);
    return 0;
}
