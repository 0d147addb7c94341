/*
 * Sends the data records of a put file to the scales the file names, several scales at a time, and
 * reports progress over a channel if one is given. Arguments, pool size, file and channel are
 * settled in that order, and a failure there ends the program before a scale is contacted. The
 * upload then shares the scales out to a pool of threads, each with its own slot number, which
 * work through one common delivery object, real or dry run. What happens to a scale shows in the
 * reports, not in the exit code.
 */
#include "standins/uploader/Uploader.h"

#include "common/scheduler/PutFileRecords.h"
#include "common/scheduler/PutFileText.h"
#include "common/scheduler/SchedulerInfo.h"
#include "platform/CopyData.h"
#include "platform/Path.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>

namespace uploader {

namespace {

// Takes a decimal number only if nothing follows it, so "12x" is refused; `out` keeps its old
// value on failure.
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
    // The size test keeps a lone quote, which is first and last character at once, from being
    // taken for a pair.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

} // namespace

// Starts at 1 because argv[0] is the program. A repeated switch overrides the earlier one, so an
// empty /F: after a good one counts as no file. After an error `out` holds what was read up to
// that point.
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
        // std::toupper needs a value in the range of unsigned char, hence the cast; switches work
        // in either case.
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
        case 'C':
            out.country = value;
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
        case 'P':
            if (!ParseInt(value, out.pool) || out.pool < 1 || out.pool > kMaxPool) {
                error = "/P: is no pool size from 1 to " + std::to_string(kMaxPool) + ": " + value;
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

// The /P: argument goes first, then the environment variable, then the default. A bad value in the
// environment is an error and not a reason to use the default, but it is not even looked at when
// /P: was given.
bool PoolSize(const Arguments& args, const char* envValue, int& pool, std::string& error)
{
    pool = kDefaultPool;
    if (args.pool > 0) {
        pool = args.pool;
        return true;
    }
    if (!envValue || !*envValue)
        return true;
    int v = 0;
    if (!ParseInt(envValue, v) || v < 1 || v > kMaxPool) {
        error = std::string(kPoolEnv) + " is no pool size from 1 to " + std::to_string(kMaxPool) + ": " +
                envValue;
        return false;
    }
    pool = v;
    return true;
}

bool ReadPutFile(const std::string& path, PutFileContents& out)
{
    out = PutFileContents();
    std::ifstream in(plat::ResolveCase(path), std::ios::binary);
    if (!in)
        return false;
    PutFileContentsRead read;
    // A failed read does not stop the loop: the records read so far still land in `out`, and the
    // result tells the caller about the failure.
    const bool ok = ReadPutFileRecords(in, read);
    int ordinal = 0;
    for (const PutFileRecord& record : read.records) {
        const Tokens& tokens = record.tokens;
        if (IsPutDataRecord(tokens)) {
            PutDataRecord r;
            // Ordinals count the data records alone, from 1, so a scale record between two of them
            // leaves no gap. Reports and dry-run rules refer to records by this number.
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
            // The versions are tokens 8 and 9, so the record needs ten tokens; a shorter one keeps
            // the defaults of PutScale.
            if (tokens.size() >= 10) {
                s.versionMajor = SchedAtoi(tokens[8]);
                s.versionMinor = SchedAtoi(tokens[9]);
            }
            out.scales.push_back(s);
        }
    }
    return ok;
}

// Returns only after its threads have ended, which is why they may use the locals here by
// reference. The delivery is called from several threads at once, with a different slot number in
// each.
void RunUpload(const PutFileContents& contents, IScaleDelivery& delivery, const ReportSink& report, int pool)
{
    std::mutex reportLock;
    auto send = [&](int32_t action, int32_t status, int32_t value, int32_t lineNo, const std::string& address,
                    const std::string& message) {
        PutProgressRecord r;
        const std::size_t size = MakePutProgress(r, action, status, value, lineNo, address, message);
        // Only the call of the sink is under the lock; the record is built before it, on the
        // thread's own stack. The sink therefore need not cope with two calls at a time.
        std::lock_guard<std::mutex> lock(reportLock);
        report(r, size);
    };
    // One scale through one slot; its final report is always sent, also when the delivery throws.
    auto deliverScale = [&](const PutScale& scale, int slot) {
        const std::string name = PutScaleName(scale.address, scale.port); // as the reports name it
        std::string message;
        int delivered = 0;
        int changed = 0; // records delivered with a text the scale's code page does not hold
        const PutDataRecord* current = nullptr;
        bool open = false;
        try {
            // After a refused Open no Close follows, so a delivery has to undo a half-made
            // connection itself before it returns false.
            if (!delivery.Open(scale, slot, message)) {
                send(PUT_ACTION_FINAL, PUT_STATUS_FAILURE, 0, 0, name, message);
                return;
            }
            open = true;
            for (const PutDataRecord& rec : contents.records) {
                current = &rec;
                // A text left from the record before would make this one count as changed.
                message.clear();
                const IScaleDelivery::Result r = delivery.Deliver(scale, slot, rec, message);
                // A failed record ends this scale: the records after it are not tried, while the
                // other scales go on. A record that is merely not sent gets its own status and the
                // loop continues.
                if (r == IScaleDelivery::Result::Failed) {
                    send(PUT_ACTION_STEP, PUT_STATUS_FAILURE, rec.ordinal, rec.lineNo, name, message);
                    // Cleared before Close, so that a Close that throws is not called a second
                    // time by the cleanup below.
                    open = false;
                    delivery.Close(scale, slot);
                    send(PUT_ACTION_FINAL, PUT_STATUS_FAILURE, rec.ordinal, rec.lineNo, name, message);
                    return;
                }
                if (r == IScaleDelivery::Result::Delivered) {
                    ++delivered;
                    if (!message.empty())
                        ++changed;
                }
                send(PUT_ACTION_STEP,
                     r == IScaleDelivery::Result::Delivered ? PUT_STATUS_SUCCESS : kStatusNotSent,
                     rec.ordinal, rec.lineNo, name, message);
            }
            open = false;
            delivery.Close(scale, slot);
            // On success the value is the number of records delivered, on failure the ordinal of
            // the record. With ten records, three not sent and two of the other seven delivered
            // with a message, the value is 7 and the status is that of changed texts.
            send(PUT_ACTION_FINAL, changed > 0 ? PUT_STATUS_CHANGED_TEXTS : PUT_STATUS_COMPLETE, delivered, 0,
                 name,
                 std::to_string(delivered) + " records delivered" +
                     (changed > 0 ? ", " + std::to_string(changed) + " with changed texts" : std::string()));
            return;
        } catch (const std::exception& e) {
            message = std::string("The delivery stopped: ") + e.what();
        } catch (...) {
            message = "The delivery stopped";
        }
        // An exception from this Close is swallowed, since it would keep the final report from
        // being sent and end the whole program if it left the thread.
        if (open) {
            try {
                delivery.Close(scale, slot);
            } catch (...) {
            }
        }
        send(PUT_ACTION_FINAL, PUT_STATUS_FAILURE, current ? current->ordinal : 0,
             current ? current->lineNo : 0, name, message);
    };
    // The pool: each slot takes the next scale until none is left.
    std::atomic<std::size_t> next{0};
    auto slotLoop = [&](int slot) {
        // The atomic increment gives each index to one slot only. With two slots and three scales,
        // the slots take 0 and 1, and whichever is done first takes 2.
        for (std::size_t i = next++; i < contents.scales.size(); i = next++)
            deliverScale(contents.scales[i], slot);
    };
    // No more threads than scales: a pool of 8 with three scales starts three, and a file without
    // scales starts none.
    const std::size_t wanted =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(pool, 1)), contents.scales.size());
    std::vector<std::thread> threads;
    threads.reserve(wanted);
    for (std::size_t slot = 0; slot < wanted; ++slot) {
        try {
            threads.emplace_back(slotLoop, static_cast<int>(slot));
        } catch (const std::system_error&) {
            // Letting the exception out would destroy threads that are not joined yet, which
            // terminates the program.
            break; // fewer threads than asked: the slots that started share the scales
        }
    }
    // When no thread could be started, the calling thread does all the scales itself as slot 0.
    // Without scales the loop ends at once.
    if (threads.empty())
        slotLoop(0);
    for (std::thread& t : threads)
        t.join();
}

// ---------------------------------------------------------------------------------------------
// Dry run

namespace {

// Contacts no scale and answers from a list of rules, written kind:target@ordinal and separated by
// semicolons. "refuse:A;fail:B:20@3" refuses the connection to A and fails record 3 at the scale
// named B:20.
class DryRunDelivery : public IScaleDelivery {
public:
    explicit DryRunDelivery(const std::string& rules)
    {
        std::size_t start = 0;
        // The start may equal the length, for an empty text or after a last semicolon; that yields
        // an empty rule without a colon, which is skipped.
        while (start <= rules.size()) {
            std::size_t end = rules.find(';', start);
            if (end == std::string::npos)
                end = rules.size();
            const std::string rule = rules.substr(start, end - start);
            // The first colon ends the kind, so a target may contain a port with its own colon.
            const std::size_t colon = rule.find(':');
            if (colon != std::string::npos) {
                const std::string kind = rule.substr(0, colon);
                std::string target = rule.substr(colon + 1);
                int ordinal = 0;
                const std::size_t at = target.rfind('@');
                if (at != std::string::npos) {
                    // The number must be read before the resize cuts it off. Without an @ the
                    // ordinal stays 0, which is what Open asks for, while records are matched from
                    // 1 up.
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
        if (Has("refuse", scale, 0)) {
            message = "The scale " + scale.address + " does not answer";
            return false;
        }
        return true;
    }
    Result Deliver(const PutScale& scale, int, const PutDataRecord& rec, std::string& message) override
    {
        if (Has("hold", scale, rec.ordinal)) {
            std::mutex m;
            std::unique_lock<std::mutex> lock(m);
            std::condition_variable cv;
            // Nothing ever notifies this local condition, so the slot stays here and RunUpload,
            // which joins it, does not return.
            cv.wait(lock, [] { return false; }); // until the program is ended from outside
        }
        if (Has("fail", scale, rec.ordinal)) {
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
    // A rule names a scale by its address (every scale there) or by its name (address:port).
    bool Has(const std::string& kind, const PutScale& scale, int ordinal) const
    {
        for (const Rule& r : m_rules)
            if (r.kind == kind && r.ordinal == ordinal &&
                (r.address == scale.address || r.address == PutScaleName(scale.address, scale.port)))
                return true;
        return false;
    }
    // Filled in the constructor and only read afterwards, so the slots share it without a lock.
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
    int pool = kDefaultPool;
    if (!PoolSize(args, std::getenv(kPoolEnv), pool, error)) {
        std::fprintf(stderr, "roz.ero: %s\n", error.c_str());
        return kExitBadArguments;
    }
    PutFileContents contents;
    if (!ReadPutFile(args.file, contents)) {
        std::fprintf(stderr, "roz.ero: cannot read %s\n", args.file.c_str());
        return kExitUnreadable;
    }
    plat::CopyDataSender sender;
    // An empty channel or "0" means that nobody listens: the upload runs all the same and its
    // reports are dropped.
    const bool reports = !args.channel.empty() && args.channel != "0";
    if (reports && !sender.Connect(args.channel)) {
        std::fprintf(stderr, "roz.ero: %s\n", sender.Error().c_str());
        return kExitNoChannel;
    }
    // Only the presence of the variable counts: set but empty, it still selects the dry run, with
    // no rules, and each record counts as delivered.
    const char* dry = std::getenv("NORVALE_UPLOADER_DRY_RUN");
    std::unique_ptr<IScaleDelivery> delivery =
        dry ? MakeDryRunDelivery(dry)
            : MakeLibraryDelivery(
                  plat::ProgramFolder(), pool,
                  DefinitionsFolder(argv.empty() ? std::string() : argv[0], plat::ProgramFolder()),
                  args.country);
    RunUpload(
        contents, *delivery,
        [&](const PutProgressRecord& r, std::size_t size) {
            if (reports)
                sender.Send(0, &r, size);
        },
        pool);
    // No slot uses the delivery any more, as RunUpload has joined its threads. Destroying the
    // library delivery closes the communication library.
    delivery.reset();
    return kExitDone;
}

} // namespace uploader
