#include "standins/uploader/Uploader.h"

#include "common/scheduler/PutFileRecords.h"
#include "common/scheduler/PutFileText.h"
#include "common/scheduler/SchedulerInfo.h"
#include "platform/CopyData.h"
#include "platform/Path.h"

#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

namespace uploader {

namespace {

bool ParseInt(const std::string& text, int& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || v < INT32_MIN || v > INT32_MAX)
        return false;
    out = static_cast<int>(v);
    return true;
}

std::string Unquoted(const std::string& value)
{
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

} // namespace

bool ParseArguments(const std::vector<std::string>& argv, Arguments& out, std::string& error)
{
    out = Arguments();
    bool file = false;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        if (a.empty())
            continue; // the main program's two blanks after the name
        if (a.size() < 3 || a[0] != '/' || a[2] != ':') {
            error = "Unknown argument: " + a;
            return false;
        }
        const std::string value = Unquoted(a.substr(3));
        switch (std::toupper(static_cast<unsigned char>(a[1]))) {
        case 'F':
            out.file = value;
            file = !value.empty();
            break;
        case 'S':
            out.shop = value;
            break;
        case 'U':
            out.user = value;
            break;
        case 'L':
            out.log = value;
            break;
        case 'H':
            out.channel = value;
            break;
        case 'D':
            if (!ParseInt(value, out.mode)) {
                error = "/D: is no number: " + value;
                return false;
            }
            break;
        case 'O':
            if (!ParseInt(value, out.option)) {
                error = "/O: is no number: " + value;
                return false;
            }
            break;
        default:
            error = "Unknown argument: " + a;
            return false;
        }
    }
    if (!file) {
        error = "No put file (/F:)";
        return false;
    }
    return true;
}

bool ReadPutFile(const std::string& path, PutFileContents& out)
{
    out = PutFileContents();
    std::ifstream in(plat::ResolveCase(path), std::ios::binary);
    if (!in)
        return false;
    PutFileContentsRead read;
    const bool ok = ReadPutFileRecords(in, read);
    int ordinal = 0;
    for (const PutFileRecord& record : read.records) {
        const Tokens& tokens = record.tokens;
        if (IsPutDataRecord(tokens)) {
            PutDataRecord r;
            r.ordinal = ++ordinal;
            r.lineNo = record.lastLine;
            for (const std::string& t : tokens)
                r.tokens.push_back(UnescapePutText(t));
            out.records.push_back(std::move(r));
        } else if (IsPutScaleRecord(tokens)) {
            PutScale s;
            s.address = UnescapePutText(tokens[1]);
            s.port = SchedAtoi(tokens[2]);
            s.linkKind = SchedAtoi(tokens[3]);
            s.model = SchedAtoi(tokens[4]);
            if (tokens.size() >= 10) {
                s.versionMajor = SchedAtoi(tokens[8]);
                s.versionMinor = SchedAtoi(tokens[9]);
            }
            out.scales.push_back(s);
        }
    }
    return ok;
}

void RunUpload(const PutFileContents& contents, IScaleDelivery& delivery, const ReportSink& report)
{
    std::mutex reportLock;
    auto send = [&](int32_t action, int32_t status, int32_t value, int32_t lineNo, const std::string& address,
                    const std::string& message) {
        PutProgressRecord r;
        const std::size_t size = MakePutProgress(r, action, status, value, lineNo, address, message);
        std::lock_guard<std::mutex> lock(reportLock);
        report(r, size);
    };
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < contents.scales.size(); ++i) {
        threads.emplace_back([&, i] {
            const PutScale& scale = contents.scales[i];
            const int index = static_cast<int>(i);
            std::string message;
            if (!delivery.Open(scale, index, message)) {
                send(PUT_ACTION_FINAL, PUT_STATUS_FAILURE, 0, 0, scale.address, message);
                return;
            }
            int delivered = 0;
            for (const PutDataRecord& rec : contents.records) {
                message.clear();
                const IScaleDelivery::Result r = delivery.Deliver(scale, index, rec, message);
                if (r == IScaleDelivery::Result::Failed) {
                    send(PUT_ACTION_STEP, PUT_STATUS_FAILURE, rec.ordinal, rec.lineNo, scale.address,
                         message);
                    delivery.Close(scale, index);
                    send(PUT_ACTION_FINAL, PUT_STATUS_FAILURE, rec.ordinal, rec.lineNo, scale.address,
                         message);
                    return;
                }
                if (r == IScaleDelivery::Result::Delivered)
                    ++delivered;
                send(PUT_ACTION_STEP,
                     r == IScaleDelivery::Result::Delivered ? PUT_STATUS_SUCCESS : kStatusNotSent,
                     rec.ordinal, rec.lineNo, scale.address, message);
            }
            delivery.Close(scale, index);
            send(PUT_ACTION_FINAL, PUT_STATUS_COMPLETE, delivered, 0, scale.address,
                 std::to_string(delivered) + " records delivered");
        });
    }
    for (std::thread& t : threads)
        t.join();
}

// ---------------------------------------------------------------------------------------------
// Dry run

namespace {

class DryRunDelivery : public IScaleDelivery {
public:
    explicit DryRunDelivery(const std::string& rules)
    {
        std::size_t start = 0;
        while (start <= rules.size()) {
            std::size_t end = rules.find(';', start);
            if (end == std::string::npos)
                end = rules.size();
            const std::string rule = rules.substr(start, end - start);
            const std::size_t colon = rule.find(':');
            if (colon != std::string::npos) {
                const std::string kind = rule.substr(0, colon);
                std::string target = rule.substr(colon + 1);
                int ordinal = 0;
                const std::size_t at = target.rfind('@');
                if (at != std::string::npos) {
                    ordinal = std::atoi(target.c_str() + at + 1);
                    target.resize(at);
                }
                m_rules.push_back({kind, target, ordinal});
            }
            start = end + 1;
        }
    }
    bool Open(const PutScale& scale, int, std::string& message) override
    {
        if (Has("refuse", scale.address, 0)) {
            message = "The scale " + scale.address + " does not answer";
            return false;
        }
        return true;
    }
    Result Deliver(const PutScale& scale, int, const PutDataRecord& rec, std::string& message) override
    {
        if (Has("hold", scale.address, rec.ordinal)) {
            std::mutex m;
            std::unique_lock<std::mutex> lock(m);
            std::condition_variable cv;
            cv.wait(lock, [] { return false; }); // until the program is ended from outside
        }
        if (Has("fail", scale.address, rec.ordinal)) {
            message = "Record " + std::to_string(rec.ordinal) + " refused";
            return Result::Failed;
        }
        return Result::Delivered;
    }
    void Close(const PutScale&, int) override {}

private:
    struct Rule {
        std::string kind, address;
        int ordinal;
    };
    bool Has(const std::string& kind, const std::string& address, int ordinal) const
    {
        for (const Rule& r : m_rules)
            if (r.kind == kind && r.address == address && r.ordinal == ordinal)
                return true;
        return false;
    }
    std::vector<Rule> m_rules;
};

} // namespace

std::unique_ptr<IScaleDelivery> MakeDryRunDelivery(const std::string& rules)
{
    return std::make_unique<DryRunDelivery>(rules);
}

// ---------------------------------------------------------------------------------------------
// The program

int Main(const std::vector<std::string>& argv)
{
    Arguments args;
    std::string error;
    if (!ParseArguments(argv, args, error)) {
        std::fprintf(stderr, "roz.ero: %s\n", error.c_str());
        return kExitBadArguments;
    }
    PutFileContents contents;
    if (!ReadPutFile(args.file, contents)) {
        std::fprintf(stderr, "roz.ero: cannot read %s\n", args.file.c_str());
        return kExitUnreadable;
    }
    plat::CopyDataSender sender;
    const bool reports = !args.channel.empty() && args.channel != "0";
    if (reports && !sender.Connect(args.channel)) {
        std::fprintf(stderr, "roz.ero: %s\n", sender.Error().c_str());
        return kExitNoChannel;
    }
    const char* dry = std::getenv("NORVALE_UPLOADER_DRY_RUN");
    std::unique_ptr<IScaleDelivery> delivery =
        dry ? MakeDryRunDelivery(dry) : MakeLibraryDelivery(plat::ProgramFolder());
    RunUpload(contents, *delivery, [&](const PutProgressRecord& r, std::size_t size) {
        if (reports)
            sender.Send(0, &r, size);
    });
    delivery.reset();
    return kExitDone;
}

} // namespace uploader
