// The .xlsx writer over libxlsxwriter, in its constant-memory mode (rows are streamed to a
// temporary file as they are finished, so a large export does not grow in memory).
#include "platform/workbook/WorkbookWriter.h"

#include "platform/FaultPoint.h"
#include "platform/FileReplace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>
#include <xlsxwriter.h>

namespace plat {

namespace {
constexpr const char* kBookName = "book.xlsx";
} // namespace

struct WorkbookWriter::Impl {
    std::string path;
    // The workbook is written in a folder of the user's own beside the target (the library opens
    // its file by name), then renamed out.
    std::unique_ptr<PrivateFolderBeside> folder;
    lxw_workbook* workbook = nullptr;
    lxw_worksheet* sheet = nullptr;
    bool failed = false;
};

WorkbookWriter::WorkbookWriter(std::string path) : m_impl(std::make_unique<Impl>())
{
    m_impl->path = std::move(path);
    m_impl->folder = std::make_unique<PrivateFolderBeside>(m_impl->path);
    if (!m_impl->folder->Ok()) {
        m_error = m_impl->folder->Error();
        m_impl->failed = true;
        return;
    }
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    m_impl->workbook = workbook_new_opt(m_impl->folder->PathOf(kBookName).c_str(), &options);
    if (!m_impl->workbook) {
        m_error = "Cannot start the workbook \"" + m_impl->path + "\"";
        m_impl->failed = true;
    }
}

namespace {

// In its constant-memory mode the library streams a sheet's rows through a temporary file of its
// own, and closes that file only when it writes rows from it: a sheet that got no cell keeps it
// open after the workbook is closed (a descriptor lost with every empty export). Such a sheet's file
// holds nothing, so it is closed here before the workbook is.
void ReleaseEmptySheetFile(lxw_worksheet* sheet)
{
    if (sheet && sheet->dim_rowmin == LXW_ROW_MAX && sheet->optimize_tmpfile) {
        std::fclose(sheet->optimize_tmpfile);
        sheet->optimize_tmpfile = nullptr;
    }
}

} // namespace

WorkbookWriter::~WorkbookWriter()
{
    if (m_impl->workbook) {
        ReleaseEmptySheetFile(m_impl->sheet);
        // Closing writes the file; it is not wanted, only the library's resources are freed.
        workbook_close(m_impl->workbook);
    }
    m_impl->folder.reset();
}

bool WorkbookWriter::AddSheet(const std::string& name)
{
    if (m_impl->failed)
        return false;
    m_impl->sheet = workbook_add_worksheet(m_impl->workbook, name.c_str());
    if (!m_impl->sheet) {
        m_error = "Cannot add the sheet \"" + name + "\" to \"" + m_impl->path + "\"";
        m_impl->failed = true;
    }
    return !m_impl->failed;
}

namespace {

// A workbook stores a character that XML cannot carry as "_xHHHH_", and readers turn every such
// form back into its character. The text is stored so that it reads back as it was written: control
// characters (CR too, which XML would turn into LF) are written in that form here, and a '_' of the
// text that would start such a form as written gets its own form "_x005F_" — also where the form
// only appears once a control character after it is written ("_x1121" before one would read as
// U+1121). Any other text is written as it is, for readers that do not decode the forms.
std::string StoredText(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    auto isHex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    bool plain = true;
    for (const char c : text)
        plain = plain && c != '_' && (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n');
    if (plain)
        return text;
    // From the end, so that what follows a '_' is known as it will be written.
    std::vector<std::string> forms(text.size());
    std::string after; // the first characters written after the current one
    for (std::size_t i = text.size(); i-- > 0;) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::string& form = forms[i];
        if (c < 0x20 && c != '\t' && c != '\n') {
            form = "_x00";
            form += kHex[c >> 4];
            form += kHex[c & 0xF];
            form += '_';
        } else if (c == '_' && after.size() >= 6 && after[0] == 'x' && isHex(after[1]) && isHex(after[2]) &&
                   isHex(after[3]) && isHex(after[4]) && after[5] == '_') {
            form = "_x005F_";
        } else {
            form = static_cast<char>(c);
        }
        after = (form + after).substr(0, 6);
    }
    std::string out;
    out.reserve(text.size());
    for (const std::string& form : forms)
        out += form;
    return out;
}

} // namespace

bool WorkbookWriter::WriteText(int row, int column, const std::string& utf8)
{
    if (m_impl->failed)
        return false;
    if (!m_impl->sheet || row < 1 || column < 1) {
        m_error = "A cell was written outside a sheet of \"" + m_impl->path + "\"";
        m_impl->failed = true;
        return false;
    }
    const std::string stored = StoredText(utf8);
    const lxw_error rc = worksheet_write_string(m_impl->sheet, static_cast<lxw_row_t>(row - 1),
                                                static_cast<lxw_col_t>(column - 1), stored.c_str(), nullptr);
    if (rc != LXW_NO_ERROR) {
        m_error = "Cannot write a cell of \"" + m_impl->path + "\": " + lxw_strerror(rc);
        m_impl->failed = true;
    }
    return !m_impl->failed;
}

bool WorkbookWriter::Close()
{
    if (m_impl->failed || !m_impl->workbook)
        return false;
    lxw_workbook* workbook = m_impl->workbook;
    m_impl->workbook = nullptr;
    const bool faulted = FaultPoint(kFaultFileWrite);
    ReleaseEmptySheetFile(m_impl->sheet);
    const lxw_error rc = workbook_close(workbook);
    if (rc != LXW_NO_ERROR || faulted) {
        m_error =
            "Cannot write \"" + m_impl->path + "\": " + (faulted ? std::strerror(EIO) : lxw_strerror(rc));
        m_impl->failed = true;
        return false;
    }
    if (!m_impl->folder->MoveOut(kBookName, m_impl->path, ModeForReplacing(m_impl->path), &m_error)) {
        m_impl->failed = true;
        return false;
    }
    return true;
}

} // namespace plat
