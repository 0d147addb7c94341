#pragma once
// Scripted prompts for running the real program without anyone at the screen (window tests under
// Xvfb). Norvale installs it in place of the wx message boxes and dialogs when the environment says so:
//
//   NORVALE_UI_SCRIPT=<file>   answers, one per line, taken in order by the prompt of their kind:
//                                box <OK|CANCEL|YES|NO|ABORT|RETRY|IGNORE|number>   a message box
//                                file <path>                                       a file dialog
//                                folder <path>                                     a folder dialog
//                                dialog <name>|<value>|<value>...                  a dialog of the
//                                    program, by its name (its title): the values of its controls in
//                                    the dialog's order (a check box 1 or 0, an edit box its text),
//                                    then OK. Values left out keep what the controls hold; a value
//                                    cannot hold '|'. "dialog <name>|" is OK with the values as they
//                                    stand; "dialog <name>" alone closes the dialog. A
//                                    dialog takes the first unused line with its name; one that OK
//                                    refuses (a message, the dialog stays open) takes the next.
//                                models <nine 0/1 digits, MV1200 first> | models close
//                                    short for "dialog Welcome to Norvale!|..." (the model dialog)
//                                show <name>                                       the next
//                                    showing of that dialog (by its name, where the program can
//                                    show its window) shows the window instead of taking a
//                                    dialog line: the run's own steps drive it.
//                              Empty lines and lines starting with '#' are skipped. A prompt whose
//                              kind has no answer left is closed: a box gives its default answer
//                              (Cancel, else No, else its first button), a dialog is cancelled.
//   NORVALE_UI_LOG=<file>      every prompt is appended as one line, fields separated by tabs:
//                                box <caption> <text> <answer>   (line breaks in texts as \n)
//                                file|save|folder <title> <answer path>
//                                dialog <name> <values as the dialog asked, '|'-separated>
//                                       <the values answered, '|'-separated, or "close">
//                                shown <title> <text>            (a dialog run by its own steps,
//                                                                 or shown through a show line)
//                              Default: "<script>.log".
//   NORVALE_SCREENSHOT=<png>   after the start-up, once the window is drawn, its picture is saved
//                              there and the program closes itself (the normal close).
//
// The script file may also be empty: every box is then closed and every dialog cancelled.
#include "platform/Ui.h"

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CScriptUi : public plat::IUi {
public:
    // Reads the script; false when it cannot be read.
    bool Load(const std::string& scriptPath, const std::string& logPath);

    int MessageBox(const std::string& text, const std::string& caption, unsigned type = plat::MB_OK) override;
    std::string OpenFileDialog(const std::string& title, const std::string& filter,
                               const std::string& initialPath) override;
    std::string SaveFileDialog(const std::string& title, const std::string& filter,
                               const std::string& initialPath) override;
    std::string FolderDialog(const std::string& title, const std::string& initialPath) override;
    bool AnswersDialogs() const override { return true; }
    bool AnswersDialog(const std::string& dialogName) override;
    std::optional<std::vector<std::string>> AnswerDialog(const std::string& dialogName,
                                                         const std::vector<std::string>& values) override;

    // Records that a dialog running its own steps (through boxes and file dialogs) was shown.
    void LogDialog(const std::string& title, const std::string& text);

    // The answer word of a box line ("YES" -> IDYES); -1 when unknown.
    static int ParseAnswer(const std::string& word);

private:
    std::optional<std::string> Next(const std::string& kind);
    void Log(const std::string& line);

    std::mutex m_mutex;
    std::deque<std::pair<std::string, std::string>> m_lines; // kind, value
    std::string m_logPath;
};
