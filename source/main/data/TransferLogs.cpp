/*
 * Writes the command, transmit and network logs, whose line layouts are defined in the engine.
 * OpenLogs opens the files and puts header lines into new ones; WriteLog then turns each event
 * into lines by walking the format's groups, building a line for each fitting layout and handing
 * it to Write. Write appends and flushes, and closes a log that fails, after which its lines are
 * dropped. The three logs share one flag that limits failure messages to one per OpenLogs call.
 */
#include "main/data/TransferLogs.h"

#include "common/scheduler/SchedulerInfo.h"
#include "platform/FaultPoint.h"
#include "platform/LocalFile.h"
#include "platform/Path.h"
#include "platform/SafeFormat.h"
#include "platform/Text.h"
#include "platform/Ui.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <unistd.h>
#include <variant>

namespace {

constexpr int kStepHeader = 241051;
constexpr int kStepData = 241053;
constexpr int kActionRecord = 238007;

// The folder is empty for a bare name and for a file directly under the root, which tells the
// caller there is nothing to create: "/logs/x/a.log" gives "/logs/x", "/a.log" gives "".
std::string ParentFolder(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

// A value that a line kind fills, or none (the field takes its system value).
using FieldValue = std::optional<plat::FormatArg>;

// Builds one line from an FS define; `fill` gives the values of the fields the line kind fills.
std::string BuildLine(const CSchedulerInfo& engine, const _define_fs& layout,
                      const std::function<FieldValue(int32_t)>& fill)
{
    std::string line;
    for (const _define_listitem& item : layout.items) {
        // An item without a field text counts as code 0 and is therefore a literal.
        const int32_t field = item.textList.empty() ? 0 : SchedAtoi(item.textList[0]);
        if (field < 1) {
            line += item.text2; // a literal, percent signs included
            continue;
        }
        // The line kind has the first say; only a field it leaves open is looked up as a system
        // value.
        FieldValue v = fill(field);
        if (!v) {
            const Variant sys = engine.GetSystemValue(field, "", 0);
            switch (sys.vt()) {
            // An empty system value leaves the field without a value, so the whole item drops out
            // of the line, including any fixed text in its format.
            case VT_EMPTY:
            case VT_NULL:
                break;
            case VT_I2:
            case VT_I4:
            case VT_I8:
            case VT_INT:
            case VT_UI1:
            case VT_UI2:
            case VT_UI4:
            case VT_UINT:
            case VT_BOOL:
                v = plat::FormatArg(std::int64_t(sys.llVal()));
                break;
            case VT_BSTR:
                v = plat::FormatArg(sys.bstrVal());
                break;
            default:
                v = plat::FormatArg(CSchedulerInfo::FormatValue(sys));
                break;
            }
        }
        // A text from outside (a scale's, a server's, a file name) never begins a line of its own.
        if (v && std::holds_alternative<std::string>(*v))
            v = plat::FormatArg(plat::EscapeControls(std::get<std::string>(*v)));
        if (v)
            line += plat::SafeFormatText(item.text2, {*v});
    }
    return line;
}

} // namespace

CTransferLogs::~CTransferLogs()
{
    CloseLogs(kAll);
}

// Maps a log kind to its place in m_logs. Other kinds, kAll included, give -1, so a kind from
// outside must be checked before the result is used as an index.
int CTransferLogs::Slot(int kind)
{
    switch (kind) {
    case kCommand:
        return 0;
    case kTransmit:
        return 1;
    case kNetwork:
        return 2;
    default:
        return -1;
    }
}

int CTransferLogs::FormatCode(int kind) const
{
    const _programsetting& p = m_engine.GetProgramSetting();
    switch (kind) {
    case kCommand:
        return p.commandFileFormatCode;
    case kTransmit:
        return p.transFileFormatCode;
    case kNetwork:
        return p.networkFileFormatCode;
    default:
        return 0;
    }
}

bool CTransferLogs::IsOpen(int kind) const
{
    const int s = Slot(kind);
    return s >= 0 && m_logs[static_cast<std::size_t>(s)].file != nullptr;
}

std::string CTransferLogs::OpenPath(int kind) const
{
    return IsOpen(kind) ? m_logs[static_cast<std::size_t>(Slot(kind))].path : std::string();
}

void CTransferLogs::Failed(const std::string& path)
{
    if (m_reported)
        return;
    // Set before the message is shown, so further failures in this run, of whichever log, stay
    // silent until OpenLogs resets the flag.
    m_reported = true;
    std::string title = m_engine.GetProgramSetting().title;
    if (title.empty())
        title = "Norvale";
    plat::Ui().MessageBox("The transfer log cannot be written:\n" + path +
                              "\n\nThe transfer goes on without writing its log.",
                          title, plat::MB_OK | plat::MB_ICONEXCLAMATION);
}

bool CTransferLogs::OpenLogs(const std::string& path, int kind)
{
    m_reported = false;
    bool lastOpen = false;
    for (int k : {kCommand, kTransmit, kNetwork}) {
        if (kind != kAll && kind != k)
            continue;
        Log& log = m_logs[static_cast<std::size_t>(Slot(k))];
        CloseLogs(k);
        // A given path applies to each log handled: with kAll, all three logs append to that one
        // file. Without it, each kind asks the engine for its own.
        std::string file = path.empty() ? m_engine.GetLogFilePath(k) : path;
        if (file.empty()) {
            // The result follows the last log handled, so a switched-off network log makes a call
            // for all three return false even if the other two are open.
            lastOpen = false; // the log is switched off
            continue;
        }
        file = plat::ResolveCase(file);
        // Has to be asked before the opening, which creates the file; afterwards a new file could
        // not be told from an old one and would miss its headers.
        const bool exists = plat::FileExists(file);
        if (!exists) {
            const std::string folder = ParentFolder(file);
            if (!folder.empty())
                plat::CreateDirectories(folder);
        }
        // Never through a link, never waiting on a FIFO, only into a regular file of the user's
        // own or of the log folder's group (a shared log folder).
        const int fd = plat::OpenLogForAppend(file, nullptr, 0664);
        log.file = fd >= 0 ? ::fdopen(fd, "ab") : nullptr;
        // Once fdopen succeeds, the stream owns the descriptor and fclose releases it; only when
        // it fails must the descriptor be closed here.
        if (fd >= 0 && !log.file)
            ::close(fd);
        if (!log.file) {
            Failed(file);
            lastOpen = false;
            continue;
        }
        // The path is set before the headers are written, because a failure in Write takes the
        // file name for its message from here.
        log.path = file;
        if (!exists)
            WriteLogHeader(k); // headers only into the file just created
        // Checked again because writing the headers may itself have failed and closed the log.
        lastOpen = log.file != nullptr;
    }
    m_logDate = plat::Clock::Now();
    return lastOpen;
}

int CTransferLogs::CloseLogs(int kind)
{
    for (int k : {kCommand, kTransmit, kNetwork}) {
        if (kind != kAll && kind != k)
            continue;
        Log& log = m_logs[static_cast<std::size_t>(Slot(k))];
        // A log that is already closed passes through unharmed, so closing twice, or from the
        // destructor after an explicit close, does nothing more.
        if (log.file)
            std::fclose(log.file);
        log.file = nullptr;
        log.path.clear();
    }
    return 1;
}

void CTransferLogs::Write(int kind, const std::string& line)
{
    const int s = Slot(kind);
    if (s < 0)
        return;
    Log& log = m_logs[static_cast<std::size_t>(s)];
    if (!log.file)
        return; // not open: the line is dropped
    const std::string bytes = line + "\r\n";
    // Flushing after each line brings a full disk to light at the line concerned and leaves the
    // earlier lines in the file if the program ends abruptly.
    if (plat::FaultPoint(plat::kFaultFileWrite) ||
        std::fwrite(bytes.data(), 1, bytes.size(), log.file) != bytes.size() || std::fflush(log.file) != 0) {
        // The disk refused it (full, gone): drop the log for this run, say so once.
        const std::string path = log.path;
        // The path was copied beforehand, since the clearing below empties it and the message
        // still needs it.
        std::fclose(log.file);
        log.file = nullptr;
        log.path.clear();
        Failed(path);
    }
}

int CTransferLogs::WriteLogHeaders(int kind)
{
    for (int k : {kCommand, kTransmit, kNetwork})
        if (kind == kAll || kind == k)
            WriteLogHeader(k);
    return 0;
}

int CTransferLogs::WriteLogHeader(int kind)
{
    _recordhead* rec = nullptr;
    // The kind test guards the cast below: only an "FF" record may be treated as a format define.
    if (Slot(kind) < 0 || !m_engine.GetDefineById(FormatCode(kind), rec) || rec->kind != "FF")
        return 0;
    const auto* ff = static_cast<const _define_ff*>(rec);
    std::string caption;
    m_engine.GetCaption(kind == kCommand ? 116069 : kind == kTransmit ? 116070 : 116071, "", caption);
    // The two arrays run in parallel, a layout code in one and its step in the other; the loop
    // stops at the shorter, so an unpaired entry is ignored.
    for (std::size_t g = 0; g < ff->array1.size() && g < ff->array2.size(); ++g) {
        _recordhead* layout = nullptr;
        if (ff->array2[g] != kStepHeader || !m_engine.GetLayoutDefine(ff->array1[g], layout) ||
            layout->kind != "FS")
            continue;
        const std::string line =
            BuildLine(m_engine, *static_cast<const _define_fs*>(layout), [&](int32_t field) -> FieldValue {
                // The caption is the only value a header supplies; its other fields fall back to
                // the engine's system values.
                if (field == 204009)
                    return plat::FormatArg(caption);
                return std::nullopt;
            });
        Write(kind, line);
    }
    return 0;
}

int CTransferLogs::WriteLog(int kind, int p2, int p3, int p4, int p5, int p6, const std::string& p7, int p8,
                            int p9, int, int, const std::string& p12)
{
    _recordhead* rec = nullptr;
    if (Slot(kind) < 0 || !m_engine.GetDefineById(FormatCode(kind), rec) || rec->kind != "FF")
        return 0;
    const auto* ff = static_cast<const _define_ff*>(rec);
    // A report can belong to a run whose lines differ from the engine's current buffer, so lines
    // set by the caller take precedence.
    const std::vector<std::string>& lines = m_putLines ? *m_putLines : m_engine.GetData(0).m_lines;
    // Field 204039: the put-file line the report names, its quotes escaped.
    std::string record;
    if (p5 == kActionRecord) {
        // Line numbers start at 1. The test for values below 1 comes first because a negative
        // number cast to size_t would become huge.
        if (p9 < 1 || static_cast<std::size_t>(p9) > lines.size())
            return 0; // no such line: nothing is written
        for (char c : lines[static_cast<std::size_t>(p9 - 1)]) {
            // A line such as DT,"A" is logged as DT,\"A\"; backslashes already in the line are not
            // doubled.
            if (c == '"')
                record += '\\';
            record += c;
        }
    }
    const std::string title = m_engine.GetProgramSetting().title;
    // Captures by reference, so it is valid only during this call; BuildLine uses it at once and
    // does not keep it.
    auto fill = [&](int32_t field) -> FieldValue {
        switch (field) {
        case 204009:
            return plat::FormatArg(p12);
        case 204015:
            return plat::FormatArg(p7);
        case 204031:
            return plat::FormatArg(std::int64_t(p5));
        case 204032:
            return plat::FormatArg(std::int64_t(p6));
        case 204033:
            return plat::FormatArg(std::int64_t(p8));
        case 204034:
            return plat::FormatArg(std::int64_t(p9));
        case 204035:
            return plat::FormatArg(title);
        case 204036:
            return plat::FormatArg(std::int64_t(p2));
        case 204037:
            return plat::FormatArg(std::int64_t(p3));
        case 204038:
            return plat::FormatArg(std::int64_t(p4));
        case 204039:
            return plat::FormatArg(record);
        default:
            return std::nullopt;
        }
    };
    // A format may hold several data groups, and one event then writes one line for each, in group
    // order.
    for (std::size_t g = 0; g < ff->array1.size() && g < ff->array2.size(); ++g) {
        _recordhead* layout = nullptr;
        if (ff->array2[g] != kStepData || !m_engine.GetLayoutDefine(ff->array1[g], layout) ||
            layout->kind != "FS")
            continue;
        Write(kind, BuildLine(m_engine, *static_cast<const _define_fs*>(layout), fill));
    }
    return 0;
}
