#pragma once
// Writes an .xlsx workbook (libxlsxwriter). Nothing reaches the target path until Close succeeds:
// the workbook is written in a folder beside it that only this user may enter (the library opens
// its file by name, so another user of a shared folder cannot have it written through a link) and
// then renamed into place, so a failed write leaves an older file of that name whole.
#include <memory>
#include <string>

namespace plat {

class WorkbookWriter {
public:
    // Prepares a workbook for `path`; nothing is written yet.
    explicit WorkbookWriter(std::string path);
    ~WorkbookWriter(); // an unclosed writer removes its temporary folder
    WorkbookWriter(const WorkbookWriter&) = delete;
    WorkbookWriter& operator=(const WorkbookWriter&) = delete;

    // Adds a worksheet and makes it the one written to. False (with Error()) on failure.
    bool AddSheet(const std::string& name);
    // Writes a text cell, 1-based. Rows are written in ascending order (the writer streams them).
    bool WriteText(int row, int column, const std::string& utf8);
    // Finishes the file and renames it into place. False, with the reason in Error(), when anything
    // failed; the target path is then untouched.
    bool Close();

    const std::string& Error() const { return m_error; }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::string m_error;
};

} // namespace plat
