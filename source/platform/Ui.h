#pragma once
// Prompts: message boxes and file/folder dialogs behind one interface. The program installs the wx
// implementation (platform/wx/WxUi.h); tests install FakeUi, which records every prompt and answers
// as scripted. Message-box types and answers keep the system's values (MB_..., ID...).
//
// The program's own dialogs (and a plug-in's) can be answered through the same interface without
// their windows: a dialog is named (by its title) and described by the values of its controls, and
// an interface that answers dialogs (the scripted prompts of a run without anyone at the screen, the
// tests' FakeUi) gives the values to apply before OK, or closes the dialog. RunAnsweredDialog is the
// loop every such dialog runs.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plat {

// Answers of a message box.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Message-box type: one button set | one icon.
constexpr unsigned MB_OK = 0x00;
constexpr unsigned MB_OKCANCEL = 0x01;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x02;
constexpr unsigned MB_YESNOCANCEL = 0x03;
constexpr unsigned MB_YESNO = 0x04;
constexpr unsigned MB_RETRYCANCEL = 0x05;
constexpr unsigned MB_TYPEMASK = 0x0F;
constexpr unsigned MB_ICONERROR = 0x10; // also called "stop" / "hand"
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONEXCLAMATION = 0x30; // also called "warning"
constexpr unsigned MB_ICONINFORMATION = 0x40; // also called "asterisk"
constexpr unsigned MB_ICONMASK = 0xF0;

// The answer a box of this type gives when it is dismissed without a choice: Cancel when the box
// has one, else No when it has one, else the first button.
int DefaultAnswer(unsigned type);
// The first (default-focused) button's answer.
int FirstButton(unsigned type);

class IUi {
public:
    virtual ~IUi() = default;
    // Shows a message box; returns the button chosen (ID...).
    virtual int MessageBox(const std::string& text, const std::string& caption, unsigned type = MB_OK) = 0;
    // File dialogs. `filter` is "Text (*.txt)|*.txt|All files (*.*)|*.*" (a trailing "||" is
    // allowed); `initialPath` may name a folder or a file. Empty result = cancelled.
    virtual std::string OpenFileDialog(const std::string& title, const std::string& filter,
                                       const std::string& initialPath) = 0;
    virtual std::string SaveFileDialog(const std::string& title, const std::string& filter,
                                       const std::string& initialPath) = 0;
    virtual std::string FolderDialog(const std::string& title, const std::string& initialPath) = 0;
    // An open-file dialog in which several files can be chosen at once: their full paths, in the
    // order the dialog gives them. Empty = cancelled. The default offers one file through
    // OpenFileDialog.
    virtual std::vector<std::string> OpenFilesDialog(const std::string& title, const std::string& filter,
                                                     const std::string& initialPath);

    // True when this interface answers the program's dialogs (AnswerDialog) in place of their
    // windows. The wx prompts do not: their dialogs are shown.
    virtual bool AnswersDialogs() const { return false; }
    // True when the dialog `dialogName` is to be answered here now rather than shown: whenever the
    // interface answers dialogs, unless it lets this showing of the dialog's window through (the
    // scripted prompts' "show <name>" line, for steps that drive the window itself).
    virtual bool AnswersDialog(const std::string& dialogName) { return AnswersDialogs(); }
    // The answer to the dialog `dialogName` whose controls hold `values`, in the dialog's own order
    // (a check box "1" or "0", an edit box its text, a list its chosen text): the values to apply
    // before OK (position by position; values left out keep what the control holds), or nullopt
    // when the dialog is closed without OK.
    virtual std::optional<std::vector<std::string>> AnswerDialog(const std::string& dialogName,
                                                                 const std::vector<std::string>& values)
    {
        return std::nullopt;
    }
};

// The prompts of the process. Until one is installed, a FakeUi stands in that answers every box as
// if it was closed (DefaultAnswer) and every dialog with "", and writes each prompt to stderr.
IUi& Ui();
void SetUi(IUi* ui); // null restores the stand-in

// Runs a dialog without its window through Ui().AnswerDialog: each answer is laid over the current
// values and handed to `ok` (the dialog's OK with those values); `ok` returning false keeps the
// dialog open (after its message, say) and the next answer is asked for with the values it now
// holds. Ends when `ok` accepts (true), when the dialog is closed, or after `attempts` refused
// answers (false).
bool RunAnsweredDialog(const std::string& dialogName, std::vector<std::string> values,
                       const std::function<bool(const std::vector<std::string>&)>& ok, int attempts = 100);

} // namespace plat
