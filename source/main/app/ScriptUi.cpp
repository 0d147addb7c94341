/*
 * Answers message boxes, file and folder choosers and the program's dialogs from a loaded script,
 * and records the answers in a log. Load fills one queue of kind and value pairs, and a prompt
 * takes the first line that fits it and erases it, so lines of different kinds may be mixed
 * freely. m_mutex guards the queue and the log path. It is not recursive, so methods must let go
 * of it before they call Log, which takes it again.
 */
#include "main/app/ScriptUi.h"

#include "main/app/DlgSelModel.h"
#include "platform/Text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

namespace {

// A raw line break would split a log record and a raw tab would add a field, so both are written
// as two visible characters.
std::string Escape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

// Script lines lose the blanks around them (and a Windows line end).
constexpr std::string_view kLineBlanks = " \t\r";

// Returns at least one piece, even for empty text, so callers may read the first without a check.
// Empty pieces are kept: "name|" gives "name" and "", which AnswerDialog tells apart from plain
// "name".
std::vector<std::string> SplitBars(const std::string& text)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = text.find('|', start);
        pieces.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            return pieces;
        start = bar + 1;
    }
}

std::string JoinBars(const std::vector<std::string>& values)
{
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i)
        out += (i ? "|" : "") + Escape(values[i]);
    return out;
}

// "models 100000001" / "models close": the model dialog's line in the general form.
std::string ModelsAsDialog(const std::string& value)
{
    // The bare title means "closed" to AnswerDialog, so "close" and a value without any 0 or 1
    // both close the dialog.
    std::string line = CDlgSelModel::kTitle;
    if (value == "close")
        return line;
    int n = 0;
    // Other characters are skipped and digits after the ninth are dropped: "100 000 001" gives the
    // title followed by |1|0|0|0|0|0|0|0|1.
    for (char c : value)
        if ((c == '0' || c == '1') && n++ < 9)
            line += std::string("|") + c;
    return line;
}

} // namespace

bool CScriptUi::Load(const std::string& scriptPath, const std::string& logPath)
{
    std::ifstream in(scriptPath);
    if (!in)
        return false;
    // Taken only once the file is open, so a script that cannot be read leaves the queue and the
    // log path unchanged.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_logPath = logPath;
    std::string line;
    while (std::getline(in, line)) {
        line = plat::TrimBlanks(line, kLineBlanks);
        if (line.empty() || line[0] == '#')
            continue;
        // Without a blank the whole line is the kind and the value is empty. The kind is
        // lower-cased to match the names the prompts look for; the value keeps its case.
        const auto space = line.find_first_of(" \t");
        const std::string kind = plat::ToLowerAscii(line.substr(0, space));
        const std::string value =
            space == std::string::npos ? std::string() : plat::TrimBlanks(line.substr(space), kLineBlanks);
        // Stored under the kind "dialog", so AnswerDialog needs no special case and file order
        // holds between both forms.
        if (kind == "models")
            m_lines.emplace_back("dialog", ModelsAsDialog(value));
        else
            m_lines.emplace_back(kind, value);
    }
    return true;
}

int CScriptUi::ParseAnswer(const std::string& word)
{
    const std::string w = plat::ToUpperAscii(word);
    static const std::pair<const char*, int> names[] = {
        {"OK", plat::IDOK},       {"CANCEL", plat::IDCANCEL}, {"ABORT", plat::IDABORT},
        {"RETRY", plat::IDRETRY}, {"IGNORE", plat::IDIGNORE}, {"YES", plat::IDYES},
        {"NO", plat::IDNO}};
    for (const auto& [name, id] : names)
        if (w == name)
            return id;
    // At most three digits, which keeps atoi in range: "7" gives 7, "1000" gives -1.
    if (!w.empty() && std::all_of(w.begin(), w.end(), [](unsigned char c) { return std::isdigit(c); }) &&
        w.size() < 4)
        return std::atoi(w.c_str());
    return -1;
}

std::optional<std::string> CScriptUi::Next(const std::string& kind)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it =
        std::find_if(m_lines.begin(), m_lines.end(), [&](const auto& l) { return l.first == kind; });
    if (it == m_lines.end())
        return std::nullopt;
    // Copied before the erase, which destroys the element.
    std::string value = it->second;
    m_lines.erase(it);
    return value;
}

void CScriptUi::Log(const std::string& line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty log path turns logging off.
    if (m_logPath.empty())
        return;
    // Opened for appending and closed again for each line, so earlier records are already in the
    // file if the program stops abruptly.
    std::ofstream out(m_logPath, std::ios::app);
    out << line << '\n';
}

int CScriptUi::MessageBox(const std::string& text, const std::string& caption, unsigned type)
{
    int answer = plat::DefaultAnswer(type);
    if (const auto word = Next("box")) {
        const int parsed = ParseAnswer(*word);
        // An unknown word (-1) or "0" keeps the default answer, but its script line is used up all
        // the same.
        if (parsed > 0)
            answer = parsed;
    }
    Log("box\t" + Escape(caption) + "\t" + Escape(text) + "\t" + std::to_string(answer));
    return answer;
}

std::string CScriptUi::OpenFileDialog(const std::string& title, const std::string&, const std::string&)
{
    // An empty path stands for a cancelled dialog, so a script that has run out cancels.
    const std::string path = Next("file").value_or("");
    Log("file\t" + Escape(title) + "\t" + path);
    return path;
}

std::string CScriptUi::SaveFileDialog(const std::string& title, const std::string&, const std::string&)
{
    // Open and save dialogs draw on the same "file" lines; only the log tells them apart.
    const std::string path = Next("file").value_or("");
    Log("save\t" + Escape(title) + "\t" + path);
    return path;
}

std::string CScriptUi::FolderDialog(const std::string& title, const std::string&)
{
    const std::string path = Next("folder").value_or("");
    Log("folder\t" + Escape(title) + "\t" + path);
    return path;
}

std::optional<std::vector<std::string>> CScriptUi::AnswerDialog(const std::string& dialogName,
                                                                const std::vector<std::string>& values)
{
    // Three outcomes: no value means closed, an empty list means OK with the controls unchanged,
    // and a filled list sets the first controls.
    std::optional<std::vector<std::string>> answer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_lines.begin(); it != m_lines.end(); ++it) {
            if (it->first != "dialog")
                continue;
            std::vector<std::string> pieces = SplitBars(it->second);
            // Lines for other dialogs are passed over and stay queued. Trimming lets "name |1"
            // match as well.
            if (plat::TrimBlanks(pieces[0], kLineBlanks) != dialogName)
                continue;
            // "name" closes; "name|" is OK as the dialog stands; "name|a|b" sets the first values.
            if (pieces.size() == 2 && pieces[1].empty())
                answer.emplace();
            else if (pieces.size() > 1)
                answer.emplace(pieces.begin() + 1, pieces.end());
            // Erasing invalidates the iterator, so the loop has to end right here.
            m_lines.erase(it);
            break;
        }
    }
    Log("dialog\t" + Escape(dialogName) + "\t" + JoinBars(values) + "\t" +
        (answer ? JoinBars(*answer) : "close"));
    return answer;
}

bool CScriptUi::AnswersDialog(const std::string& dialogName)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // One "show" line covers one showing; the next call for the same name answers true again
        // unless another line is left.
        const auto it = std::find_if(m_lines.begin(), m_lines.end(), [&](const auto& l) {
            return l.first == "show" && l.second == dialogName;
        });
        if (it == m_lines.end())
            return true;
        m_lines.erase(it);
    }
    // Called after the inner block has released the mutex, since Log locks it.
    LogDialog(dialogName, "");
    return false;
}

void CScriptUi::LogDialog(const std::string& title, const std::string& text)
{
    Log("shown\t" + Escape(title) + "\t" + Escape(text));
}
