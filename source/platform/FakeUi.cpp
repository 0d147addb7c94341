/*
 * Answers the program's prompts from a script instead of a person. Callers reach it through Ui(),
 * which returns the installed object or, when there is none, a built-in FakeUi that echoes to
 * stderr and dismisses boxes. A prompt takes the front of the queue for its sort, or a fallback
 * when that is empty, and is then recorded together with the answer given. Answers must therefore
 * be queued before the code that asks runs, and the record is read afterwards. One mutex guards
 * the queues and the record.
 */
#include "platform/FakeUi.h"

#include <atomic>
#include <cstdio>

namespace plat {

int FirstButton(unsigned type)
{
    // The mask drops the icon and default-button flags, so only the button set is compared. MB_OK
    // has no case of its own and gives IDOK through the default.
    switch (type & MB_TYPEMASK) {
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO:
        return IDYES;
    case MB_RETRYCANCEL:
        return IDRETRY;
    default:
        return IDOK;
    }
}

int DefaultAnswer(unsigned type)
{
    // Cancel where the box has one. Yes/No and Abort/Retry/Ignore have no Cancel button, so they
    // get the choice that does not go ahead: MB_YESNO gives IDNO here but IDYES in FirstButton.
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
        return IDCANCEL;
    case MB_YESNO:
        return IDNO;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    default:
        return IDOK;
    }
}

namespace {
std::atomic<IUi*> g_ui{nullptr};

FakeUi& StandIn()
{
    // Built on first use and never deleted, so a prompt raised while static objects are being
    // destroyed still finds a live object.
    static FakeUi* ui = [] {
        auto* f = new FakeUi;
        f->SetEcho(true);
        f->SetDismissByDefault(true);
        return f;
    }();
    return *ui;
}

const char* KindName(FakeUi::Kind kind)
{
    switch (kind) {
    case FakeUi::Kind::Message:
        return "message";
    case FakeUi::Kind::OpenFile:
        return "open file";
    case FakeUi::Kind::SaveFile:
        return "save file";
    case FakeUi::Kind::Folder:
        return "folder";
    case FakeUi::Kind::OpenFiles:
        return "open files";
    case FakeUi::Kind::Dialog:
        return "program";
    }
    return "?";
}
} // namespace

std::vector<std::string> IUi::OpenFilesDialog(const std::string& title, const std::string& filter,
                                              const std::string& initialPath)
{
    // Fallback for an IUi without multi-selection: asks for one file, and an empty path becomes an
    // empty list rather than a list holding "".
    std::string path = OpenFileDialog(title, filter, initialPath);
    if (path.empty())
        return {};
    return {path};
}

IUi& Ui()
{
    IUi* ui = g_ui.load();
    return ui ? *ui : StandIn();
}

void SetUi(IUi* ui)
{
    g_ui.store(ui);
}

void FakeUi::QueueAnswer(int answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers.push_back(answer);
}

void FakeUi::QueuePath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_paths.push_back(path);
}

void FakeUi::QueuePaths(std::vector<std::string> paths)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pathLists.push_back(std::move(paths));
}

void FakeUi::QueueDialog(const std::string& dialogName, std::optional<std::vector<std::string>> answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A nullopt is stored as an entry of its own, so it closes one opening of the dialog before
    // later answers are used.
    m_dialogs[dialogName].push_back(std::move(answer));
}

std::vector<FakeUi::Prompt> FakeUi::Prompts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_prompts;
}

std::vector<std::string> FakeUi::MessageTexts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> texts;
    for (const Prompt& p : m_prompts)
        if (p.kind == Kind::Message)
            texts.push_back(p.text);
    return texts;
}

void FakeUi::Clear()
{
    // Drops the record and the queued answers; the echo, dismissal and default-answer settings
    // stay.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_prompts.clear();
    m_answers.clear();
    m_paths.clear();
    m_pathLists.clear();
    m_dialogs.clear();
}

int FakeUi::MessageBox(const std::string& text, const std::string& caption, unsigned type)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Prompt p{Kind::Message, text, caption, type, {}, {}, 0, {}, {}, {}, std::nullopt};
    if (!m_answers.empty()) {
        p.answer = m_answers.front();
        m_answers.pop_front();
    } else {
        // With nothing queued, a set default answer wins whatever the buttons; without one,
        // MB_YESNO gives IDNO when dismissing and IDYES otherwise.
        p.answer = m_defaultAnswer ? *m_defaultAnswer : m_dismiss ? DefaultAnswer(type) : FirstButton(type);
    }
    if (m_echo)
        std::fprintf(stderr, "[%s] %s (answered %d)\n", caption.c_str(), text.c_str(), p.answer);
    m_prompts.push_back(p);
    return p.answer;
}

std::string FakeUi::Dialog(Kind kind, const std::string& title, const std::string& filter,
                           const std::string& initialPath)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Prompt p{kind, {}, title, 0, filter, initialPath, 0, {}, {}, {}, std::nullopt};
    // Open, save and folder dialogs share this queue, so paths must be queued in the order in
    // which the dialogs appear.
    if (!m_paths.empty()) {
        p.path = m_paths.front();
        m_paths.pop_front();
    }
    if (m_echo)
        std::fprintf(stderr, "[%s dialog] %s (answered \"%s\")\n", KindName(kind), title.c_str(),
                     p.path.c_str());
    m_prompts.push_back(p);
    return p.path;
}

std::string FakeUi::OpenFileDialog(const std::string& title, const std::string& filter,
                                   const std::string& initialPath)
{
    return Dialog(Kind::OpenFile, title, filter, initialPath);
}

std::string FakeUi::SaveFileDialog(const std::string& title, const std::string& filter,
                                   const std::string& initialPath)
{
    return Dialog(Kind::SaveFile, title, filter, initialPath);
}

std::string FakeUi::FolderDialog(const std::string& title, const std::string& initialPath)
{
    return Dialog(Kind::Folder, title, {}, initialPath);
}

std::vector<std::string> FakeUi::OpenFilesDialog(const std::string& title, const std::string& filter,
                                                 const std::string& initialPath)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Prompt p{Kind::OpenFiles, {}, title, 0, filter, initialPath, 0, {}, {}, {}, std::nullopt};
    if (!m_pathLists.empty()) {
        p.paths = std::move(m_pathLists.front());
        m_pathLists.pop_front();
    }
    if (m_echo)
        std::fprintf(stderr, "[%s dialog] %s (answered %zu files)\n", KindName(p.kind), title.c_str(),
                     p.paths.size());
    m_prompts.push_back(p);
    return p.paths;
}

std::optional<std::vector<std::string>> FakeUi::AnswerDialog(const std::string& dialogName,
                                                             const std::vector<std::string>& values)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Prompt p{Kind::Dialog, {}, dialogName, 0, {}, {}, 0, {}, {}, values, std::nullopt};
    // Using find avoids adding an empty queue for a name that was never scripted. To the caller,
    // no queued answer and a queued nullopt look the same: closed.
    if (auto it = m_dialogs.find(dialogName); it != m_dialogs.end() && !it->second.empty()) {
        p.dialogAnswer = std::move(it->second.front());
        it->second.pop_front();
    }
    if (m_echo)
        std::fprintf(stderr, "[%s dialog] %s (%s)\n", KindName(Kind::Dialog), dialogName.c_str(),
                     p.dialogAnswer ? "answered" : "closed");
    m_prompts.push_back(p);
    return p.dialogAnswer;
}

bool RunAnsweredDialog(const std::string& dialogName, std::vector<std::string> values,
                       const std::function<bool(const std::vector<std::string>&)>& ok, int attempts)
{
    for (int i = 0; i < attempts; ++i) {
        const auto answer = Ui().AnswerDialog(dialogName, values);
        if (!answer)
            return false;
        // Only positions present in both lists are replaced: {"a", "b"} answered with {"x"}
        // becomes {"x", "b"}. The change is kept, so after a refusal the next attempt opens with
        // what was entered.
        for (std::size_t v = 0; v < answer->size() && v < values.size(); ++v)
            values[v] = (*answer)[v];
        if (ok(values))
            return true;
    }
    // Reached when ok refused every attempt, or at once when attempts is zero or less; the caller
    // sees the same false as for a closed dialog.
    return false;
}

} // namespace plat
