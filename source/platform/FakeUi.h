#pragma once
// A scripted IUi for tests: records every prompt and answers from queues; when a queue is empty it
// gives the default answer (FirstButton of the box type unless set otherwise, "" for file and
// folder dialogs, closed for the program's dialogs).
#include "platform/Ui.h"

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plat {

class FakeUi : public IUi {
public:
    enum class Kind { Message, OpenFile, SaveFile, Folder, OpenFiles, Dialog };
    struct Prompt {
        Kind kind;
        std::string text;    // message text (boxes)
        std::string caption; // caption (boxes) or title (dialogs)
        unsigned type = 0;   // box type
        std::string filter;  // file dialogs
        std::string initialPath;
        int answer = 0;                  // what was answered (boxes)
        std::string path;                // what was answered (dialogs)
        std::vector<std::string> paths;  // what was answered (multi-select open-file dialogs)
        std::vector<std::string> values; // the program's dialogs: as they opened
        std::optional<std::vector<std::string>> dialogAnswer; // what was answered (nullopt: closed)
    };

    void QueueAnswer(int answer);                    // next message box
    void QueuePath(const std::string& path);         // next file or folder dialog
    void QueuePaths(std::vector<std::string> paths); // next multi-select open-file dialog
    // Next answer to the program's dialog of that name (nullopt: close it). Each name has its queue.
    void QueueDialog(const std::string& dialogName, std::optional<std::vector<std::string>> answer);
    void SetDefaultAnswer(std::optional<int> answer) { m_defaultAnswer = answer; }
    void SetEcho(bool echo) { m_echo = echo; } // also write each prompt to stderr
    // Empty queue: answer as if the box was closed (DefaultAnswer) instead of FirstButton.
    void SetDismissByDefault(bool dismiss) { m_dismiss = dismiss; }

    std::vector<Prompt> Prompts() const;
    std::vector<std::string> MessageTexts() const;
    void Clear();

    int MessageBox(const std::string& text, const std::string& caption, unsigned type = MB_OK) override;
    std::string OpenFileDialog(const std::string& title, const std::string& filter,
                               const std::string& initialPath) override;
    std::string SaveFileDialog(const std::string& title, const std::string& filter,
                               const std::string& initialPath) override;
    std::string FolderDialog(const std::string& title, const std::string& initialPath) override;
    std::vector<std::string> OpenFilesDialog(const std::string& title, const std::string& filter,
                                             const std::string& initialPath) override;
    bool AnswersDialogs() const override { return true; }
    std::optional<std::vector<std::string>> AnswerDialog(const std::string& dialogName,
                                                         const std::vector<std::string>& values) override;

private:
    std::string Dialog(Kind kind, const std::string& title, const std::string& filter,
                       const std::string& initialPath);

    mutable std::mutex m_mutex;
    std::vector<Prompt> m_prompts;
    std::deque<int> m_answers;
    std::deque<std::string> m_paths;
    std::deque<std::vector<std::string>> m_pathLists;
    std::map<std::string, std::deque<std::optional<std::vector<std::string>>>> m_dialogs;
    std::optional<int> m_defaultAnswer;
    bool m_echo = false;
    bool m_dismiss = false;
};

// Installs a FakeUi for the lifetime of this object (tests).
class ScopedFakeUi : public FakeUi {
public:
    ScopedFakeUi() { SetUi(this); }
    ~ScopedFakeUi() override { SetUi(nullptr); }
};

} // namespace plat
