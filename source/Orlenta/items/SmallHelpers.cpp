/*
 * Tests and pads texts byte by byte, checks form input, reads import lines and wraps the file
 * dialogs. The form checks build on the text tests and act only while saving; a failure goes
 * through FailWith, which tells the user and marks the exchange. ReadImportLine takes over closing
 * the file, so its caller watches the file pointer for the end.
 */
#include "Orlenta/items/SmallHelpers.h"

#include "Orlenta/grid/CellEditing.h"
#include "platform/Text.h"
#include "platform/Ui.h"

bool IsBlankText(const std::string& text)
{
    return plat::TrimBlanks(text, " \t").empty();
}

bool IsCharClass(int charClass, const std::string& text)
{
    if (text.empty())
        return true;
    // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and fail
    // the multi-byte test.
    for (unsigned char c : text) {
        const bool multiByte = c >= 0x80;
        const bool letter = multiByte || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        switch (charClass) {
        case 1:
            // Control codes fail here, so a tab is refused while a blank passes.
            if (!multiByte && (c < 0x20 || c == 0x7F))
                return false;
            break;
        case 2:
            if (!letter && !digit)
                return false;
            break;
        case 3:
            if (!letter)
                return false;
            break;
        default:
            return true;
        }
    }
    return true;
}

std::string PadRight(const std::string& text, int width)
{
    // Checking the length first keeps the unsigned subtraction below from wrapping. Width counts
    // bytes, so a two-byte UTF-8 letter padded to 3 gets one blank.
    if (width <= 0 || text.size() >= static_cast<std::size_t>(width))
        return text;
    return text + std::string(static_cast<std::size_t>(width) - text.size(), ' ');
}

std::string PadLeftZero(const std::string& text, int width)
{
    if (width <= 0 || text.size() >= static_cast<std::size_t>(width))
        return text;
    // "42" at width 5 becomes "00042". A sign is not treated specially: "-5" at width 4 becomes
    // "00-5".
    return std::string(static_cast<std::size_t>(width) - text.size(), '0') + text;
}

namespace {

bool FailWith(CDataExchange& dx, const char* text)
{
    plat::Ui().MessageBox(text, "Norvale", plat::MB_OK | plat::MB_ICONEXCLAMATION);
    dx.Fail();
    // The constant false lets a check return this call directly.
    return false;
}

} // namespace

bool DDV_NotEmpty(CDataExchange& dx, const std::string& text)
{
    if (!dx.m_bSaveAndValidate || !IsBlankText(text))
        return true;
    return FailWith(dx, kTextNotEmpty);
}

bool DDV_AlphaNumeric(CDataExchange& dx, const std::string& text)
{
    // Empty text passes, as IsCharClass accepts it; a required field needs DDV_NotEmpty too. A
    // blank inside the text fails.
    if (!dx.m_bSaveAndValidate || IsCharClass(2, text))
        return true;
    return FailWith(dx, kTextAlphaNumeric);
}

bool DDV_ComboSelected(CDataExchange& dx, int comboSelection)
{
    if (!dx.m_bSaveAndValidate || comboSelection >= 0)
        return true;
    return FailWith(dx, kTextComboSelected);
}

std::string ReadImportLine(std::FILE*& file)
{
    if (!file)
        return " ";
    std::string line;
    // A longer line comes back in pieces: 300 bytes give 256, then 44 on the next call.
    while (line.size() < 256) {
        const int c = std::fgetc(file);
        if (c == EOF) {
            std::fclose(file);
            file = nullptr;
            // The last unterminated line arrives with the file already closed and null. An empty
            // line in the middle gives an empty string, unlike the single blank at the end.
            return line.empty() ? std::string(" ") : line;
        }
        if (c == '\r') {
            const int next = std::fgetc(file);
            // The byte after the carriage return belongs to the next line, so it is put back. At
            // EOF there is nothing to put back, and the next call closes the file.
            if (next != '\n' && next != EOF)
                std::ungetc(next, file);
            return line;
        }
        line += static_cast<char>(c);
    }
    return line;
}

void ShowStatusLine(StatusLines& lines, const std::string& text)
{
    if (lines.staticShown)
        lines.staticText = text;
    if (lines.listShown) {
        lines.list.push_back(text);
        lines.listSelection = static_cast<int>(lines.list.size()) - 1;
    }
}

CellRect ShrinkRectVertically(int left, int top, int right, int bottom)
{
    // The height is unchanged: top 10 and bottom 30 become 8 and 28.
    return CellRect{left, top - 2, right, bottom - 2};
}

CExFileDialog::CExFileDialog(bool open, const std::string& defaultExtension, const std::string& fileName,
                             unsigned flags, const std::string& filter, int viewCommand)
    : m_open(open), m_extension(defaultExtension), m_fileName(fileName), m_flags(flags), m_filter(filter),
      m_viewCommand(viewCommand)
{
}

bool CExFileDialog::SetViewMode(int viewCommand)
{
    m_viewCommand = viewCommand;
    return false; // no shell file list to send it to
}

bool CExFileDialog::DoModal()
{
    // The default name is offered with or without a folder; a wildcard name offers the folder only.
    const std::string offered = m_fileName.find('*') == std::string::npos ? m_fileName : std::string();
    // With an empty name the folder keeps its trailing slash, so the dialog is given a folder and
    // no file.
    const std::string initial = m_folder.empty() ? offered : m_folder + "/" + offered;
    m_path = m_open ? plat::Ui().OpenFileDialog(m_title, m_filter, initial)
                    : plat::Ui().SaveFileDialog(m_title, m_filter, initial);
    // An empty path means the dialog was cancelled, and GetPathName then returns empty too.
    if (m_path.empty())
        return false;
    // Only the name is searched for a dot, so folders with dots do not count: "/data.v2/items"
    // with extension "csv" becomes "/data.v2/items.csv", while "items.old" stays.
    const std::size_t slash = m_path.find_last_of('/');
    const std::string name = slash == std::string::npos ? m_path : m_path.substr(slash + 1);
    if (!m_extension.empty() && name.find('.') == std::string::npos)
        m_path += "." + m_extension;
    return true;
}
