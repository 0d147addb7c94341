// The whole road in the real program: Norvale started in process exactly as its executable starts
// (NorvaleMain: the same wx application, the same start-up, the item editor code02.so loaded by the
// host's own plug-in loading, the scale links the frame creates, the communication library with the
// PX300 interpreter), simulated PX300s in a process of their own (px300-peers), and the user's steps
// played with wx's UI action simulator from a timer while the program runs (the transfer status
// dialog is modal). Click positions come from the widgets; prompts are answered through the
// program's scripted prompts (NORVALE_UI_SCRIPT).
//
// NORVALE_E2E_SCALES=<a:p,a:p> (loopback only) uses PX300s already listening there instead of
// starting px300-peers, and NORVALE_E2E_SERIAL=<pty> the PX300 at the other end of that terminal;
// the steps that inject faults or read a scale's memory directly are then skipped.
#pragma once

#include "common/progress/CommProgressWnd.h"
#include "common/progress/CommStatusWnd.h"
#include "main/app/App.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/wx/CommandId.h"
#include "tests/WxTestSupport.h"
#include "tests/peers/Px300PeersProcess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/renderer.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace road {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

inline std::vector<std::string> Split(const std::string& text, char sep)
{
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, sep);)
        if (!part.empty())
            out.push_back(part);
    return out;
}

// One step of the user: wait until `ready` holds, then `act`. A step that is not ready within its
// time fails the test and ends the run.
struct Step {
    std::string what;
    std::function<bool()> ready;
    std::function<void()> act;
    std::chrono::seconds limit{60};
};

// Plays the steps on a timer of the running program.
class StepRunner : public wxEvtHandler {
public:
    explicit StepRunner(std::vector<Step> steps) : m_steps(std::move(steps))
    {
        m_timer.SetOwner(this);
        Bind(wxEVT_TIMER, &StepRunner::OnTimer, this);
    }
    void Start()
    {
        m_since = Clock::now();
        m_timer.Start(50);
    }
    bool Finished() const { return m_next >= m_steps.size(); }
    const std::string& Failed() const { return m_failed; }

private:
    void OnTimer(wxTimerEvent&)
    {
        if (Finished())
            return;
        // An action may run a modal loop (a dialog): the timer goes on inside it with the next steps.
        const Step& step = m_steps[m_next];
        if (!step.ready || step.ready()) {
            ++m_next;
            m_since = Clock::now();
            if (step.act)
                step.act();
        } else if (Clock::now() - m_since > step.limit) {
            m_failed = step.what;
            ADD_FAILURE() << "the program never got to: " << step.what << Describe();
            int n = 0;
            for (wxWindow* w : wxTopLevelWindows)
                if (w->IsShown())
                    wxtest::SavePicture(w, "road-stuck-" + std::to_string(n++) + ".png");
            m_next = m_steps.size();
            Abandon();
        }
        if (Finished())
            m_timer.Stop();
    }
    // What the program shows now, for a step that never became ready.
    static std::string Describe()
    {
        std::ostringstream out;
        out << "\n  windows:";
        for (wxWindow* w : wxTopLevelWindows)
            out << " [" << wxString(w->GetClassInfo()->GetClassName()).utf8_string() << " \""
                << w->GetLabel().utf8_string() << "\"" << (w->IsShown() ? " shown" : " hidden") << "]";
        for (long id : {6005L, 6043L, 1019L}) {
            auto* list = dynamic_cast<wxListCtrl*>(wxWindow::FindWindowById(id));
            out << "\n  list " << id << ": ";
            if (!list) {
                out << "none";
                continue;
            }
            out << list->GetItemCount() << " rows"
                << (list->IsShownOnScreen() ? " on screen" : " not on screen") << ", checked rows:";
            int listed = 0;
            for (long r = 0; r < list->GetItemCount() && listed < 50; ++r)
                if (list->IsItemChecked(r)) {
                    out << ' ' << r;
                    ++listed;
                }
            for (long r = 0; r < std::min(list->GetItemCount(), 3); ++r) {
                out << "\n    row " << r << ":";
                for (int c = 0; c < std::min(list->GetColumnCount(), 8); ++c)
                    out << " [" << list->GetItemText(r, c).utf8_string() << "]";
            }
        }
        return out.str();
    }
    // Ends the run: every dialog is closed, then the main window.
    static void Abandon()
    {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal())
                d->EndModal(wxID_CANCEL);
        if (wxWindow* top = wxTheApp->GetTopWindow())
            top->CallAfter([top] { top->Destroy(); });
    }

    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    Clock::time_point m_since;
    std::string m_failed;
    wxTimer m_timer;
};

// ---- widgets of the running program

inline wxWindow* Find(long id)
{
    return wxWindow::FindWindowById(id);
}
inline wxListCtrl* ItemGrid()
{
    return dynamic_cast<wxListCtrl*>(Find(6005));
}
inline wxListCtrl* ScaleList()
{
    return dynamic_cast<wxListCtrl*>(Find(6043));
}

inline void ClickAt(wxWindow* window, wxPoint clientPoint)
{
    wxUIActionSimulator sim;
    sim.MouseMove(window->ClientToScreen(clientPoint));
    sim.MouseClick();
}

// Clicks the check box of a list row where the list draws it (left of the first column).
inline void ClickRowCheckBox(wxListCtrl* list, long item)
{
    list->EnsureVisible(item);
    wxRect r;
    list->GetItemRect(item, r);
    const wxSize box = wxRendererNative::Get().GetCheckBoxSize(list);
    ClickAt(list, wxPoint(r.x + 5 + box.x / 2, r.y + r.height / 2));
}

// Clicks a row's check box when it does not show `on` yet.
inline void CheckRow(wxListCtrl* list, long item, bool on = true)
{
    if (list->IsItemChecked(item) != on)
        ClickRowCheckBox(list, item);
}

// Steps that check the rows in turn, each click seen before the next one. A row below the rows
// shown is scrolled to the top first: scrolled into view at the bottom, row after row would be
// clicked at one place, and two clicks at one place within the double-click time are a double click,
// which opens the cell editor instead of checking the row.
inline void CheckRowsInTurn(std::vector<Step>& steps, const std::string& what,
                            std::function<wxListCtrl*()> list, const std::vector<long>& rows)
{
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const long row = rows[i];
        std::function<bool()> ready;
        if (i > 0)
            ready = [list, prev = rows[i - 1]] { return list()->IsItemChecked(prev); };
        steps.push_back({what + ": check row " + std::to_string(row), ready, [list, row] {
                             wxListCtrl* l = list();
                             const long top = l->GetTopItem();
                             if (row < top || row >= top + l->GetCountPerPage()) {
                                 wxRect first, target;
                                 l->GetItemRect(top, first);
                                 l->GetItemRect(row, target);
                                 l->ScrollList(0, target.y - first.y);
                             }
                             CheckRow(l, row);
                         }});
    }
}

inline void ClickWindow(wxWindow* window)
{
    const wxSize s = window->GetClientSize();
    ClickAt(window, wxPoint(std::min(8, s.x / 2), s.y / 2));
}

// A menu command as choosing it from the main window's menu sends it: the item must be there and
// enabled, as the menu shows it now.
inline void ChooseMenu(int command)
{
    auto* frame = dynamic_cast<wxFrame*>(wxTheApp->GetTopWindow());
    ASSERT_TRUE(frame && frame->GetMenuBar());
    ASSERT_TRUE(frame->IsEnabled()) << "the main window takes no input: a modal dialog still runs";
    const int id = plat::wx::WxId(command);
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    const wxMenuItem* item = frame->GetMenuBar()->FindItem(id);
    ASSERT_TRUE(item) << "no menu item for command " << command;
    ASSERT_TRUE(item->IsEnabled()) << "menu item " << item->GetItemLabelText().utf8_string()
                                   << " is disabled";
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(frame);
    wxPostEvent(frame, event);
}

// The open transfer status dialog, or null.
inline CCommStatusWnd* StatusDialog()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<CCommStatusWnd*>(w); d && d->IsShown())
            return d;
    return nullptr;
}

// No modal dialog runs any more: every dialog is gone (a dialog ended by its button is destroyed once
// its modal loop has returned) and the main window takes the user's input again. The percent window,
// which comes up only when a save or a load takes long, is kept hidden for its next use: hidden, it
// is no open dialog.
inline bool DialogsGone()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (dynamic_cast<wxDialog*>(w) && !wxPendingDelete.Member(w) &&
            !(dynamic_cast<CCommProgressWnd*>(w) && !w->IsShown()))
            return false;
    wxWindow* top = wxTheApp->GetTopWindow();
    return top && top->IsEnabled();
}

// The status dialog has ended every scale (the button says Exit).
inline bool StatusFinished()
{
    const CCommStatusWnd* d = StatusDialog();
    if (!d)
        return false;
    const CCommStatusModel& m = d->Model();
    if (m.GetLayout() == CCommStatusModel::kList)
        return !m.Rows().empty() && m.DoneScales() + m.FailedScales() >= static_cast<int>(m.Rows().size());
    return m.Button() != "Cancel" && !m.Status().empty();
}

// What the dialog said at its end: its status line and one "ip: count" per scale row.
struct StatusTexts {
    std::string status;
    std::vector<std::pair<std::string, std::string>> rows;
    bool failedRow(const std::string& ip) const
    {
        for (const auto& [a, t] : rows)
            if (Names(a, ip))
                return t.find("Complete") == std::string::npos;
        return false;
    }
    std::string row(const std::string& ip) const
    {
        for (const auto& [a, t] : rows)
            if (Names(a, ip))
                return t;
        return "(no row for " + ip + ")";
    }
    // A row is named by its scale's address (the editor's transfers) or by address:port (Multi
    // Download): an address names the row of its scale either way.
    static bool Names(const std::string& row, const std::string& ip)
    {
        return row == ip || (ip.find(':') == std::string::npos && row.rfind(ip + ":", 0) == 0);
    }
};

inline StatusTexts ReadStatus()
{
    StatusTexts t;
    if (const CCommStatusWnd* d = StatusDialog()) {
        t.status = d->Model().Status();
        for (const CommStatusRow& r : d->Model().Rows())
            t.rows.emplace_back(r.ip, r.count);
    }
    return t;
}

inline void SaveStatusPicture(const std::string& name)
{
    if (CCommStatusWnd* d = StatusDialog()) {
        d->UpdateFromModel();
        d->Update();
        wxtest::SavePicture(d, name);
    }
}

// Ends the dialog with its button (Exit), as the user does.
inline void CloseStatusDialog()
{
    if (CCommStatusWnd* d = StatusDialog())
        if (wxWindow* b = d->FindWindow(wxID_CANCEL))
            ClickWindow(b);
}

// The texts of a grid row's cells.
inline std::vector<std::string> RowTexts(wxListCtrl* list, long item)
{
    std::vector<std::string> out;
    for (int c = 0; c < list->GetColumnCount(); ++c)
        out.push_back(list->GetItemText(item, c).utf8_string());
    return out;
}

// The column whose header says `title` (-1 when none).
inline int ColumnOf(wxListCtrl* list, const std::string& title)
{
    for (int c = 0; c < list->GetColumnCount(); ++c) {
        wxListItem item;
        item.SetMask(wxLIST_MASK_TEXT);
        list->GetColumn(c, item);
        if (item.GetText().utf8_string() == title)
            return c;
    }
    return -1;
}

// Every one of `rows` shows its check box as `on`.
inline bool Checked(wxListCtrl* list, std::initializer_list<long> rows, bool on = true)
{
    if (!list)
        return false;
    for (long r : rows)
        if (r >= list->GetItemCount() || list->IsItemChecked(r) != on)
            return false;
    return true;
}

inline std::vector<int> GridPluNumbers();

// The user's first steps on the road: once the editor shows the demo items and both scales, check the
// first three items and both scales; `chosen` gets the three items' PLU numbers.
inline void CheckThreeItemsAndBothScales(std::vector<Step>& steps, std::vector<int>& chosen)
{
    steps.push_back({"the editor shows the demo items and both scales",
                     [] {
                         return ItemGrid() && ItemGrid()->GetItemCount() >= 3 && ScaleList() &&
                                ScaleList()->GetItemCount() == 2 && ScaleList()->IsShownOnScreen();
                     },
                     [] {
                         for (long r : {0L, 1L, 2L})
                             CheckRow(ItemGrid(), r);
                         CheckRow(ScaleList(), 0);
                         CheckRow(ScaleList(), 1);
                     }});
    steps.push_back({"three items and both scales are checked",
                     [] {
                         return Checked(ItemGrid(), {0, 1, 2}) && Checked(ScaleList(), {0, 1});
                     },
                     [&chosen] {
                         const std::vector<int> plus = GridPluNumbers();
                         chosen.assign(plus.begin(), plus.begin() + 3);
                     }});
}

// The PLU numbers of the grid's rows, as the grid shows them.
inline std::vector<int> GridPluNumbers()
{
    std::vector<int> out;
    wxListCtrl* grid = ItemGrid();
    if (!grid)
        return out;
    int column = -1;
    for (const char* title : {"PLU No.", "PLU No", "PLU", "PLU Number"})
        if (column < 0)
            column = ColumnOf(grid, title);
    if (column < 0)
        return out;
    for (long i = 0; i < grid->GetItemCount(); ++i)
        out.push_back(std::atoi(grid->GetItemText(i, column).utf8_string().c_str()));
    return out;
}

// ---- the program's surroundings

class Road {
public:
    enum class Link { Tcp, Serial };

    // `country`: the shop's country; the all-users template the program starts from says the same, as
    // the template of an installation for that country does.
    explicit Road(Link link, std::string country = "UN") : m_link(link), m_country(std::move(country)) {}

    // Before Prepare: the program runs from a folder of the test's own also for "UN" (what it writes
    // beside itself, its transfer logs under Log, stays with the test).
    void RunFromOwnProgramFolder() { m_ownProgramFolder = true; }
    // Before Prepare: the simulated scales listen at these loopback addresses on this port (0: one
    // the system chooses); an address given as "address:port" listens on that port.
    void ScalesAt(std::vector<std::string> addresses, int port)
    {
        m_scaleAddresses = std::move(addresses);
        m_scalePort = port;
    }

    // Lays out a documents folder ready to use (PX300 chosen, the scales in the scale list) and
    // starts the simulated scales, or takes the ones named by NORVALE_E2E_SCALES / _SERIAL.
    void Prepare()
    {
        ASSERT_TRUE(std::getenv("DISPLAY")) << "run under xvfb-run";
        const std::string bin = NV_BIN_DIR;
        m_docs = m_dir.Path("docs");
        fs::create_directories(m_docs);
        // The program folder: the build's own, or a mirror of it (links to its files, the logs left
        // out) whose all-users template is the country's.
        m_program = bin;
        if (m_country != "UN" || m_ownProgramFolder) {
            m_program = m_dir.Path("program");
            fs::create_directories(m_program);
            for (const fs::directory_entry& e : fs::directory_iterator(bin))
                if (e.path().filename() != "AllUserDocumentFiles" && e.path().filename() != "Log")
                    fs::create_symlink(e.path(), m_program + "/" + e.path().filename().string());
            fs::copy(bin + "/AllUserDocumentFiles", m_program + "/AllUserDocumentFiles",
                     fs::copy_options::recursive);
            plat::Ini::WriteString(m_program + "/AllUserDocumentFiles/ZEV/Norvale/Config/VrkPC.ini",
                                   "STARTUP", "COUNTRY", m_country);
        }
        fs::copy(m_program + "/AllUserDocumentFiles/ZEV", m_docs + "/ZEV", fs::copy_options::recursive);
        const std::string config = m_docs + "/ZEV/Norvale/Config";
        const std::string vrkPc = config + "/VrkPC.ini";
        plat::Ini::WriteInt(vrkPc, "STARTUP", "SELMODEL", 1);
        plat::Ini::WriteInt(vrkPc, "USE_SCALE", "PX300", 1);
        plat::Ini::WriteInt(vrkPc, "COMMUNICATION", "Network Type", m_link == Link::Tcp ? 1 : 2);

        if (m_link == Link::Tcp) {
            const std::string given = Env("NORVALE_E2E_SCALES");
            if (!given.empty()) {
                m_external = true;
                m_endpoints = Split(given, ',');
                for (const std::string& e : m_endpoints)
                    ASSERT_EQ(e.rfind("127.", 0), 0u) << "NORVALE_E2E_SCALES takes loopback addresses only";
                ASSERT_GE(m_endpoints.size(), 2u) << "NORVALE_E2E_SCALES names two scales";
            } else {
                ASSERT_TRUE(m_peers.StartTcp(bin + "/px300-peers", m_scaleAddresses, m_scalePort))
                    << m_peers.Error();
                m_endpoints = m_peers.Endpoints();
            }
            std::ofstream ini(config + "/VozOROV.ini", std::ios::binary | std::ios::trunc);
            ini << "[IPLIST]\r\n";
            for (std::size_t i = 0; i < m_endpoints.size(); ++i)
                ini << "IP" << (i < 10 ? "00" : "0") << i << "=" << m_endpoints[i] << ",S\r\n";
            for (const char* section : {"SCALEVERSION", "MODEL", "ID"}) {
                ini << "[" << section << "]\r\n";
                for (std::size_t i = 0; i < m_endpoints.size(); ++i) {
                    ini << "IP" << (i < 10 ? "00" : "0") << i << "=";
                    if (std::string(section) == "SCALEVERSION")
                        ini << "10.32,0,0";
                    else if (std::string(section) == "MODEL")
                        ini << "PX300";
                    else
                        ini << (i + 1);
                    ini << "\r\n";
                }
            }
        } else {
            std::string terminal = Env("NORVALE_E2E_SERIAL");
            if (!terminal.empty()) {
                m_external = true;
                ASSERT_EQ(terminal.rfind("/dev/pts/", 0), 0u)
                    << "NORVALE_E2E_SERIAL takes a pseudo-terminal only";
            } else {
                ASSERT_TRUE(m_peers.StartSerial(bin + "/px300-peers")) << m_peers.Error();
                terminal = m_peers.Endpoints().at(0);
            }
            m_endpoints = {terminal};
            plat::Ini::WriteString(vrkPc, "SERIAL DEVICES", "COM1", terminal);
        }
    }

    // Runs the program with these steps and prompt answers until it ends; its exit code.
    int Run(std::vector<Step> steps, const std::string& promptScript)
    {
        m_script = m_dir.Write("ui.txt", promptScript);
        m_log = m_dir.Path("ui.log");
        nvtest::ScopedEnv docs{"NORVALE_DOCUMENTS", m_docs};
        nvtest::ScopedEnv runtime{"NORVALE_RUNTIME_DIR", m_dir.Path("run")};
        nvtest::ScopedEnv registry{"NORVALE_REGISTRY_FILE", m_dir.Path("registry.ini")};
        nvtest::ScopedEnv script{"NORVALE_UI_SCRIPT", m_script};
        nvtest::ScopedEnv log{"NORVALE_UI_LOG", m_log};
        // The program runs from its own folder, as the executable does.
        plat::SetProgramFolder(m_program);
        // The runner's timer exists once wx does: it is made when the start-up has finished.
        std::unique_ptr<StepRunner> runner;
        static char name[] = "Norvale";
        char* argv[] = {name, nullptr};
        const int code = NorvaleMain(1, argv, [&] {
            runner = std::make_unique<StepRunner>(std::move(steps));
            runner->Start();
        });
        EXPECT_TRUE(runner && runner->Finished()) << "the program ended before its steps";
        if (::testing::Test::HasFailure())
            std::cerr << "prompts the program showed:\n" << PromptLog() << std::endl;
        runner.reset();
        return code;
    }

    // ---- the scales
    bool External() const { return m_external; }
    const std::vector<std::string>& Endpoints() const { return m_endpoints; }
    std::string Address(std::size_t i) const
    {
        return m_endpoints.at(i).substr(0, m_endpoints.at(i).find(':'));
    }
    // What the scale holds; false (and nothing) when the scales are not ours.
    std::vector<Px300PeerItem> Items(std::size_t i)
    {
        std::vector<Px300PeerItem> items;
        if (!m_external) {
            EXPECT_TRUE(m_peers.Dump(Peer(i), items)) << m_peers.Error();
        }
        return items;
    }
    bool SilentAfter(std::size_t i, int n) { return m_peers.SilentAfter(Peer(i), n); }
    // The scale answers `n` more requests, then goes away midway: every later request drops the link.
    bool DropAfter(std::size_t i, int n) { return m_peers.DropAfter(Peer(i), n); }
    bool Refuse(std::size_t i) { return m_peers.Refuse(Peer(i)); }
    bool Heal(std::size_t i) { return m_peers.Heal(Peer(i)); }
    bool ClearItems(std::size_t i) { return m_peers.Clear(Peer(i)); }
    // The scale switched off (a connect is refused; on RS-232 the terminal is gone), or on again (TCP).
    bool SwitchOff(std::size_t i) { return m_peers.SwitchOff(Peer(i)); }
    bool SwitchOn(std::size_t i) { return m_peers.SwitchOn(Peer(i)); }
    // The scale lets `n` more requests through, then answers nothing (RS-232 too).
    bool Silent(std::size_t i, int n) { return m_peers.SilentAfter(Peer(i), n); }

    const std::string& Documents() const { return m_docs; }
    const std::string& ProgramFolder() const { return m_program; }
    std::string PromptLog() const
    {
        std::ifstream in(m_log);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    nvtest::TempFolder& Folder() { return m_dir; }

private:
    // The simulated scale's name for its commands: "serial", or its address:port (one address may
    // have several).
    std::string Peer(std::size_t i) const { return m_link == Link::Serial ? "serial" : m_endpoints.at(i); }

    Link m_link;
    std::string m_country;
    bool m_ownProgramFolder = false;
    std::vector<std::string> m_scaleAddresses{"127.0.0.2", "127.0.0.3"};
    int m_scalePort = 0;
    nvtest::TempFolder m_dir{"road"};
    std::string m_docs, m_program, m_script, m_log;
    Px300PeersProcess m_peers;
    std::vector<std::string> m_endpoints;
    bool m_external = false;
};

} // namespace road
