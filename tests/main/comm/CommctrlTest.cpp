// The RS-232 link control's own port over a pseudo-terminal (the master side plays the scale): frames
// handed over by the plug-in go out on the line, replies (whole or in pieces) reach the view, a frame
// without a finished reply is written once more after 3,000 ms on a fake clock, the capture file, a
// missing device, a device that goes away during a transfer, and the destructor.
#include "main/comm/Commctrl.h"
#include "platform/DateTime.h"
#include "platform/EventLoop.h"
#include "platform/FakeUi.h"
#include "platform/Ini.h"
#include "platform/SerialPort.h"
#include "tests/main/comm/NetFakes.h"
#include "tests/peers/RawScale.h"
#include "tests/support/PtyPair.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using namespace rawframe;

const std::string kDelete = "C43F13,0100012C\n";

using Pty = nvtest::PtyPair;

class CommctrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(pty.slave.empty());
        plat::Ini::ClearCache();
    }
    void TearDown() override
    {
        m_ctrl.reset();
        plat::Ini::ClearCache();
    }

    Ccommctrl& Make(const std::string& extra = "")
    {
        const std::string pc = m_dir.Write("VrkPC.ini", "[COMMUNICATION]\nNetwork Type=2\nRS232C port=5\n"
                                                        "RS232C speed=9600\n" +
                                                            extra);
        plat::Ini::ClearCache();
        m_ctrl = std::make_unique<Ccommctrl>(plat::IniFile(pc), m_dir.Path("prog"), m_dir.Path(), lib, &loop);
        m_ctrl->SetView(&view);
        m_ctrl->GetHooks().beep = [this](int f, int ms) { beeps.push_back({f, ms}); };
        m_ctrl->OnInitDialog();
        return *m_ctrl;
    }
    // Hands a frame over as the plug-in does: the bytes, then the 4-byte counter value.
    void Frame(int number, const std::string& frame, int32_t value)
    {
        std::vector<char> buf(frame.begin(), frame.end());
        buf.resize(frame.size() + 4);
        std::memcpy(buf.data() + frame.size(), &value, 4);
        const std::uintptr_t w = (static_cast<std::uintptr_t>(number) << 16) | frame.size();
        plat::MessageRouter::Send(m_ctrl->CommandHandle(), WM_NET_COMMAND, w,
                                  reinterpret_cast<std::intptr_t>(buf.data()));
    }
    bool Until(const std::function<bool()>& done) { return loop.RunUntil(done, 60000); }
    // The scale answers; the test waits until the control has read every byte of it.
    // (Written from a thread of its own: a long reply fills the line while the control drains it.)
    void Answer(const std::string& bytes)
    {
        const std::size_t before = m_ctrl->ReceivedBytes();
        bool written = false;
        std::thread writer([&] { written = pty.WriteAll(bytes); });
        const bool read = Until([&] { return m_ctrl->ReceivedBytes() >= before + bytes.size(); });
        writer.join();
        ASSERT_TRUE(written);
        ASSERT_TRUE(read);
        loop.RunUntilIdle();
    }
    // What reached the line, once the port's writer has written everything handed to it.
    std::string LineNow()
    {
        EXPECT_TRUE(Until([&] { return !m_ctrl || m_ctrl->WritesPending() == 0; }));
        return pty.ReadNow();
    }
    bool TimerSet() const { return loop.IsTimerSet(m_ctrl->CommandHandle(), COMMCTRL_TIMER_RESEND); }
    std::vector<ViewCall> Results() const { return view.Of("OnSerialResult"); }

    Pty pty;
    nvtest::ScopedEnv env{"NORVALE_COM5", pty.slave};
    plat::FakeClock clock{plat::DateTime(2024, 5, 6, 7, 8, 9)};
    nvtest::TempFolder m_dir{"main"};
    plat::PlainEventLoop loop;
    plat::ScopedFakeUi ui;
    FakeLibrary lib;
    FakeView view;
    std::vector<std::pair<int, int>> beeps;
    std::unique_ptr<Ccommctrl> m_ctrl;
};

TEST_F(CommctrlTest, AFrameOpensThePortGoesOutAndItsReplyReachesTheView)
{
    Ccommctrl& c = Make();
    EXPECT_EQ(c.ComPort(), 5);
    EXPECT_FALSE(c.IsPortOpen());
    EXPECT_EQ(c.StatusPicture(), COMMCTRL_PICTURE_CLOSED);

    Frame(7, kDelete, 5);
    EXPECT_TRUE(c.IsPortOpen());
    EXPECT_EQ(c.StatusPicture(), COMMCTRL_PICTURE_OPEN);
    EXPECT_EQ(beeps, (std::vector<std::pair<int, int>>{{1000, 200}}));
    const auto reports = view.Of("SetNetStatus");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].index, 0);
    EXPECT_EQ(reports[0].entry.status, 1);
    EXPECT_EQ(reports[0].entry.ip, 5u);
    EXPECT_EQ(reports[0].entry.port, 5);
    EXPECT_STREQ(reports[0].entry.ipText, "");
    EXPECT_EQ(pty.Read(kDelete.size()), kDelete);
    EXPECT_TRUE(c.IsWaiting());
    EXPECT_TRUE(TimerSet());
    EXPECT_EQ(c.ReplyCounter(), 5);

    Answer(Command(7, "O0"));
    const auto results = Results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].index, 7); // the frame's own number
    EXPECT_EQ(results[0].sequence, 6);
    EXPECT_EQ(results[0].letter, 'C');
    EXPECT_EQ(results[0].result, 'O');
    EXPECT_EQ(results[0].value, 0);
    EXPECT_FALSE(c.IsWaiting());
    EXPECT_TRUE(lib.calls.empty()); // the own port does not touch the library
}

TEST_F(CommctrlTest, EveryKindOfReply)
{
    struct Case {
        const char* name;
        std::string reply;
        std::string fn; // the view's call
        int index;      // its first argument
        char letter, result;
        int sequence, value;
        std::string data;
        bool waiting; // still waiting afterwards
    };
    std::string badR = Data('R', 1, "xyz"), badI = Data('I', 2, "xyz"), badW = Write('W', 3, "1", "2", "xy");
    badR.back() ^= 1;
    badI.back() ^= 1;
    badW.back() ^= 1;
    const Case cases[] = {
        {"R data", Data('R', 1, "abc"), "OnSerialDataRecv", 1, 'R', 0, 0, 0, "abc", false},
        {"I data", Data('I', 0x12, "de"), "OnSerialDataRecv", 0x12, 'I', 0, 0, 0, "de", false},
        {"i data", Data('i', 3, "f"), "OnSerialDataRecv", 3, 'i', 0, 0, 0, "f", false},
        {"R result", Result('R', 4, 'O', "1A"), "OnSerialResult", 4, 'R', 'O', 11, 26, "", false},
        {"I result", Result('I', 5, 'E', "3"), "OnSerialResult", 5, 'I', 'E', 11, 3, "", false},
        {"W result O", Result('W', 6, 'O', "0"), "OnSerialResult", 6, 'W', 'O', 11, 0, "", false},
        {"W result E", Result('W', 6, 'E', "FE"), "OnSerialResult", 6, 'W', 'E', 10, 254, "", false},
        {"i result E", Result('i', 6, 'E', "1"), "OnSerialResult", 6, 'i', 'E', 10, 1, "", false},
        {"command", Command(8, "E63"), "OnSerialResult", 8, 'C', 'E', 11, 0x63, "", false},
        {"write", Write('W', 9, "12", "34", "gh"), "CallCodeWrite", 0, 0, 0, 0, 0x34, "gh", false},
        {"R data, wrong check", badR, "", 0, 0, 0, 0, 0, "", true},
        {"I data, wrong check", badI, "", 0, 0, 0, 0, 0, "", false},
        {"write, wrong check", badW, "", 0, 0, 0, 0, 0, "", false},
        {"noise", "xyz\n", "", 0, 0, 0, 0, 0, "", true},
    };
    Ccommctrl& c = Make();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Frame(2, kDelete, 10);
        ASSERT_EQ(pty.Read(kDelete.size()), kDelete);
        view.calls.clear(); // (the port's opening is reported)
        Answer(k.reply);
        EXPECT_EQ(c.IsWaiting(), k.waiting);
        if (k.fn.empty()) {
            EXPECT_TRUE(view.calls.empty());
            continue;
        }
        ASSERT_EQ(view.calls.size(), 1u);
        const ViewCall& v = view.calls[0];
        EXPECT_EQ(v.fn, k.fn);
        EXPECT_EQ(v.index, k.index);
        EXPECT_EQ(v.data, k.data);
        if (k.fn == "OnSerialResult") {
            EXPECT_EQ(v.letter, k.letter);
            EXPECT_EQ(v.result, k.result);
            EXPECT_EQ(v.sequence, k.sequence);
            EXPECT_EQ(v.value, k.value);
        } else if (k.fn == "OnSerialDataRecv") {
            EXPECT_EQ(v.letter, k.letter);
        } else {
            EXPECT_EQ(v.number, 9);
            EXPECT_EQ(v.addressValue, 0x12);
            EXPECT_EQ(v.value, k.value);
        }
    }
}

TEST_F(CommctrlTest, RepliesSplitIntoPieces)
{
    const std::string replies = Data('R', 1, "hello") + Result('W', 2, 'O', "7") + Command(3, "O0");
    for (std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(5), std::size_t(9)}) {
        SCOPED_TRACE(piece);
        Make();
        Frame(1, kDelete, 0);
        ASSERT_EQ(pty.Read(kDelete.size()), kDelete);
        view.calls.clear();
        for (std::size_t at = 0; at < replies.size(); at += piece)
            Answer(replies.substr(at, piece)); // each piece is read on its own
        ASSERT_EQ(view.calls.size(), 3u);
        EXPECT_EQ(view.calls[0].fn, "OnSerialDataRecv");
        EXPECT_EQ(view.calls[0].data, "hello");
        EXPECT_EQ(view.calls[1].sequence, 1);
        EXPECT_EQ(view.calls[2].sequence, 2);
        m_ctrl.reset();
        LineNow();
    }
}

TEST_F(CommctrlTest, AFrameWithoutAReplyIsWrittenOnceMoreAndALateReplyStillCounts)
{
    Ccommctrl& c = Make();
    Frame(4, kDelete, 20);
    ASSERT_EQ(pty.Read(kDelete.size()), kDelete);
    loop.AdvanceClock(clock, 2999);
    EXPECT_EQ(LineNow(), "");
    loop.AdvanceClock(clock, 1);
    EXPECT_EQ(pty.Read(kDelete.size()), kDelete);
    EXPECT_FALSE(TimerSet());
    EXPECT_TRUE(c.IsWaiting());
    loop.AdvanceClock(clock, 60000);
    EXPECT_EQ(LineNow(), ""); // never a third time

    Answer(Result('R', 4, 'O', "0"));
    ASSERT_EQ(Results().size(), 1u);
    EXPECT_EQ(Results()[0].index, 4);
    EXPECT_EQ(Results()[0].sequence, 21);
    EXPECT_FALSE(c.IsWaiting());

    // A reply in time: nothing is written again.
    Frame(5, kDelete, 0);
    ASSERT_EQ(pty.Read(kDelete.size()), kDelete);
    loop.AdvanceClock(clock, 1000);
    Answer(Result('R', 5, 'O', "0"));
    loop.AdvanceClock(clock, 10000);
    EXPECT_EQ(LineNow(), "");
    EXPECT_FALSE(TimerSet());

    // A damaged R data reply is asked for again; a damaged I data reply is not.
    std::string bad = Data('R', 6, "abc");
    bad.back() ^= 1;
    Frame(6, kDelete, 0);
    ASSERT_EQ(pty.Read(kDelete.size()), kDelete);
    Answer(bad);
    loop.AdvanceClock(clock, 3000);
    EXPECT_EQ(pty.Read(kDelete.size()), kDelete);
    bad = Data('I', 6, "abc");
    bad.back() ^= 1;
    Frame(6, kDelete, 0);
    ASSERT_EQ(pty.Read(kDelete.size()), kDelete);
    Answer(bad);
    loop.AdvanceClock(clock, 3000);
    EXPECT_EQ(LineNow(), "");

    // Local event 9 stops the retransmission.
    Frame(7, kDelete, 0);
    ASSERT_EQ(pty.Read(kDelete.size()), kDelete);
    plat::MessageRouter::Send(c.CommandHandle(), WM_NET_LOCAL_EVENT, 9, 0);
    EXPECT_FALSE(TimerSet());
    loop.AdvanceClock(clock, 5000);
    EXPECT_EQ(LineNow(), "");
}

TEST_F(CommctrlTest, RawFramesAreWParam3And4AndAnythingFrom7)
{
    Make();
    struct Case {
        std::uintptr_t length;
        std::string frame;
    };
    // wParam 3 is a 3-byte frame of number 0, 4 a 4-byte frame.
    for (const Case& k : {Case{3, "R01"}, Case{4, "R02\n"}, Case{7, "ABCDEFG"}}) {
        std::string buf = k.frame + std::string(4, '\0');
        plat::MessageRouter::Send(m_ctrl->CommandHandle(), WM_NET_COMMAND, k.length,
                                  reinterpret_cast<std::intptr_t>(buf.data()));
        EXPECT_EQ(pty.Read(k.frame.size()), k.frame);
        EXPECT_EQ(m_ctrl->KeptNumber(), 0);
    }
    // 1 does nothing (and no frame goes out).
    plat::MessageRouter::Send(m_ctrl->CommandHandle(), WM_NET_COMMAND, 1, 0);
    EXPECT_EQ(LineNow(), "");
}

TEST_F(CommctrlTest, LongFramesAreKeptWholeAndLongRepliesAreBounded)
{
    Ccommctrl& c = Make();
    std::string frame(6000, 'q');
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<char>('A' + i % 26);
    Frame(3, frame, 0);
    EXPECT_EQ(pty.Read(frame.size()), frame);
    EXPECT_EQ(c.KeptFrame().size(), frame.size());
    loop.AdvanceClock(clock, 3000);
    EXPECT_EQ(pty.Read(frame.size()), frame); // the retransmission is whole too

    // The reply room is 15,999 data bytes: one more drops the reply, and the next is read.
    Answer(Data('R', 1, std::string(15999, 'z')));
    ASSERT_EQ(view.Of("OnSerialDataRecv").size(), 1u);
    EXPECT_EQ(view.Of("OnSerialDataRecv")[0].data.size(), 15999u);
    Answer(Data('R', 1, std::string(16000, 'z')) + Data('R', 2, "ok"));
    ASSERT_EQ(view.Of("OnSerialDataRecv").size(), 2u);
    EXPECT_EQ(view.Of("OnSerialDataRecv")[1].data, "ok");
}

TEST_F(CommctrlTest, ALongFrameGoesOutWhileTheWindowGoesOn)
{
    // A frame far longer than the line takes at once: the hand-over returns while the line still has
    // it, and the whole frame arrives as the scale reads it.
    Ccommctrl& c = Make();
    std::string frame(60000, 'q');
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<char>('a' + i % 26);
    Frame(4, frame, 0);
    EXPECT_GT(c.WritesPending(), 0u); // still on its way
    EXPECT_EQ(pty.Read(frame.size()), frame);
    ASSERT_TRUE(Until([&] { return c.WritesPending() == 0; }));
    loop.RunUntilIdle();
    EXPECT_TRUE(Results().empty());
    EXPECT_TRUE(c.IsWaiting()); // now for its reply
}

TEST_F(CommctrlTest, AFrameTheLineDoesNotTakeIsReportedAsFailed)
{
    // The scale stops reading and the line stalls: the frame that could not go out whole is reported
    // as failed with its own number, without waiting for the retransmission.
    Ccommctrl& c = Make();
    Frame(6, std::string(60000, 'w'), 12);
    ASSERT_TRUE(Until([&] { return !Results().empty(); }));
    ASSERT_EQ(Results().size(), 1u);
    EXPECT_EQ(Results()[0].index, 6);
    EXPECT_EQ(Results()[0].sequence, 12);
    EXPECT_EQ(Results()[0].letter, 'E');
    EXPECT_EQ(Results()[0].result, 'X');
    EXPECT_EQ(Results()[0].value, 99);
    EXPECT_FALSE(c.IsWaiting());
    EXPECT_FALSE(TimerSet());
    EXPECT_EQ(c.PortStatusText().rfind("WriteChar[0001]", 0), 0u) << c.PortStatusText();
}

TEST_F(CommctrlTest, AMissingDeviceIsReportedWithTheNumberOfTheFrameBeingSent)
{
    Ccommctrl& c = Make();
    // A reply of number 3 was read last ...
    Frame(3, kDelete, 0);
    ASSERT_EQ(pty.Read(kDelete.size()), kDelete);
    Answer(Result('R', 3, 'O', "0"));
    c.OnButton(COMMCTRL_BUTTON_CLOSE);
    EXPECT_FALSE(c.IsPortOpen());
    EXPECT_EQ(beeps.back(), (std::pair<int, int>{2000, 100}));
    view.calls.clear();

    // ... and the device is gone when frame 7 is to be sent.
    nvtest::ScopedEnv missing{"NORVALE_COM5", std::string("/dev/nv-no-such-serial")};
    Frame(7, kDelete, 40);
    EXPECT_FALSE(c.IsPortOpen());
    EXPECT_EQ(c.StatusPicture(), COMMCTRL_PICTURE_CLOSED);
    EXPECT_EQ(c.PortStatusText().rfind("OpenPort[0001]", 0), 0u) << c.PortStatusText();
    EXPECT_EQ(beeps.back(), (std::pair<int, int>{2000, 100}));
    ASSERT_EQ(Results().size(), 1u);
    EXPECT_EQ(Results()[0].index, 7);
    EXPECT_EQ(Results()[0].sequence, 40);
    EXPECT_EQ(Results()[0].letter, 'E');
    EXPECT_EQ(Results()[0].result, 'X');
    EXPECT_EQ(Results()[0].value, 99);
    ASSERT_EQ(view.Of("SetNetStatus").size(), 1u);
    EXPECT_EQ(view.Of("SetNetStatus")[0].entry.status, 0);
    const auto prompts = ui.Prompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].text, "Cannot Connect");
    EXPECT_EQ(prompts[0].type & plat::MB_ICONMASK, plat::MB_ICONERROR);
    EXPECT_FALSE(c.IsWaiting());
    EXPECT_FALSE(TimerSet());
}

TEST_F(CommctrlTest, ADeviceThatGoesAwayDuringATransferEndsItsFrame)
{
    Ccommctrl& c = Make();
    Frame(5, kDelete, 8);
    ASSERT_EQ(pty.Read(kDelete.size()), kDelete);
    Answer(Data('R', 1, "part")); // the first reply of the transfer
    Frame(6, kDelete, 9);
    ASSERT_EQ(pty.Read(kDelete.size()), kDelete);
    ASSERT_TRUE(pty.WriteAll(Result('R', 6, 'O', "0").substr(0, 3))); // half a reply, then the line is gone
    view.calls.clear();
    pty.CloseMaster();
    ASSERT_TRUE(Until([&] { return !c.IsPortOpen(); }));
    loop.RunUntilIdle();
    EXPECT_EQ(c.StatusPicture(), COMMCTRL_PICTURE_CLOSED);
    EXPECT_EQ(c.PortStatusText(), "Disconnected");
    ASSERT_EQ(Results().size(), 1u);
    EXPECT_EQ(Results()[0].index, 6);
    EXPECT_EQ(Results()[0].sequence, 9);
    EXPECT_EQ(Results()[0].result, 'X');
    EXPECT_EQ(Results()[0].value, 99);
    ASSERT_EQ(view.Of("SetNetStatus").size(), 1u);
    EXPECT_EQ(view.Of("SetNetStatus")[0].entry.status, 0);
    EXPECT_FALSE(TimerSet());
    EXPECT_TRUE(ui.Prompts().empty());
    loop.AdvanceClock(clock, 10000);
    EXPECT_EQ(Results().size(), 1u); // reported once

    // The next frame finds no device.
    Frame(7, kDelete, 0);
    ASSERT_EQ(Results().size(), 2u);
    EXPECT_EQ(Results()[1].index, 7);
    EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{"Cannot Connect"}));
}

// The capture file with the receive bursts that follow each other joined into one: the line may hand
// one reply over in two reads, each written after its own "[Recv]".
std::string MergeBursts(const std::string& capture)
{
    std::string out;
    bool lastRecv = false;
    std::size_t at = 0;
    while (at < capture.size()) {
        const std::string tag = capture.substr(at, 6);
        EXPECT_TRUE(tag == "[Send]" || tag == "[Recv]") << tag;
        std::size_t next = std::min(capture.find("[Send]", at + 6), capture.find("[Recv]", at + 6));
        if (next == std::string::npos)
            next = capture.size();
        const bool recv = tag == "[Recv]";
        if (!(recv && lastRecv))
            out += tag;
        out += capture.substr(at + 6, next - at - 6);
        lastRecv = recv;
        at = next;
    }
    return out;
}

TEST_F(CommctrlTest, TheCaptureFileHoldsTheTrafficByteForByte)
{
    const std::string path = m_dir.Path("captures/today/link.cap"); // its folder does not exist yet
    Ccommctrl& c = Make("[CAPTURE]\nCAPTURE_ON=1\nCAPTURE_FILE=" + path + "\n");
    const std::string r1 = Result('R', 1, 'O', "0");
    const std::string r2 = Data('I', 2, std::string("\0\r\n\xff", 4));
    Frame(1, kDelete, 0);
    EXPECT_EQ(c.StatusPicture(), COMMCTRL_PICTURE_CAPTURE);
    ASSERT_EQ(pty.Read(kDelete.size()), kDelete);
    Answer(r1);
    Frame(2, "R02\n", 0);
    ASSERT_EQ(pty.Read(4), "R02\n");
    loop.AdvanceClock(clock, 3000); // no reply: written again, and captured again
    ASSERT_EQ(pty.Read(4), "R02\n");
    Answer(r2);
    const std::string expected = "[Send]" + kDelete + "[Recv]" + r1 + "[Send]R02\n[Send]R02\n[Recv]" + r2;
    EXPECT_EQ(MergeBursts(m_dir.Read("captures/today/link.cap")), expected);
    EXPECT_TRUE(ui.Prompts().empty());

    // Opening again empties it.
    plat::MessageRouter::Send(c.CommandHandle(), WM_NET_LOCAL_EVENT, 1, 0);
    EXPECT_TRUE(c.IsPortOpen());
    EXPECT_EQ(m_dir.Read("captures/today/link.cap"), "");
}

TEST_F(CommctrlTest, ACaptureFileThatCannotBeMadeIsToldOnceAndCaptureIsOff)
{
    m_dir.Write("blocker", "a file where the folder would be");
    const std::string path = m_dir.Path("blocker/link.cap");
    Ccommctrl& c = Make("[CAPTURE]\nCAPTURE_ON=1\nCAPTURE_FILE=" + path + "\n");
    Frame(1, kDelete, 0);
    EXPECT_TRUE(c.IsPortOpen());
    EXPECT_FALSE(c.IsCapturing());
    EXPECT_EQ(c.StatusPicture(), COMMCTRL_PICTURE_OPEN);
    ASSERT_EQ(ui.Prompts().size(), 1u);
    EXPECT_NE(ui.Prompts()[0].text.find(path), std::string::npos) << ui.Prompts()[0].text;
    EXPECT_EQ(pty.Read(kDelete.size()), kDelete); // the frame still goes out
    plat::MessageRouter::Send(c.CommandHandle(), WM_NET_LOCAL_EVENT, 1, 0);
    EXPECT_TRUE(c.IsPortOpen());
    EXPECT_EQ(ui.Prompts().size(), 1u);
}

TEST_F(CommctrlTest, TheOwnPortOpensAt19200WithoutASpeedAndPort0IsCom1)
{
    const std::string pc = m_dir.Write("VrkPC.ini", "[COMMUNICATION]\nNetwork Type=2\nRS232C port=0\n");
    plat::Ini::ClearCache();
    nvtest::ScopedEnv com1{"NORVALE_COM1", pty.slave};
    Ccommctrl c(plat::IniFile(pc), m_dir.Path("prog"), m_dir.Path(), lib, &loop);
    EXPECT_EQ(c.OsVersionCode(), 0);
    c.OnInitDialog();
    EXPECT_EQ(c.OsVersionCode(), 0xFFFF) << "the system's code, taken at the start";
    EXPECT_EQ(c.Speed(), 9600); // as read at the start
    EXPECT_EQ(c.ComPort(), 0);
    ASSERT_TRUE(c.OpenPort()) << c.PortStatusText();
    EXPECT_EQ(c.Speed(), 19200);
    EXPECT_EQ(c.LineBaud(), 19200u);
    EXPECT_EQ(c.LinkRecord().status, 1);
}

TEST_F(CommctrlTest, TheButtonsAndLocalEventsOpenAndCloseThePort)
{
    Ccommctrl& c = Make("[DIALOG]\nDLG_SERIAL_BEEP_OK=0\n");
    c.OnButton(COMMCTRL_BUTTON_OPEN);
    EXPECT_TRUE(c.IsPortOpen());
    EXPECT_TRUE(beeps.empty()); // BEEP_OK off
    // The port is held: nobody else opens the line.
    plat::SerialPort other;
    EXPECT_EQ(other.Open(pty.slave), plat::SerialStatus::Busy);
    c.OnButton(COMMCTRL_BUTTON_OPEN); // close, then open
    EXPECT_TRUE(c.IsPortOpen());
    c.OnButton(COMMCTRL_BUTTON_CLOSE);
    EXPECT_FALSE(c.IsPortOpen());
    EXPECT_EQ(other.Open(pty.slave), plat::SerialStatus::Ok);
    other.Close();
    // Local event 1 reopens the port while a network type is set, and not without one.
    plat::MessageRouter::Send(c.CommandHandle(), WM_NET_LOCAL_EVENT, 1, 0);
    EXPECT_TRUE(c.IsPortOpen());
    c.ClosePort();
    m_dir.Write("VrkPC.ini", "[COMMUNICATION]\nNetwork Type=0\nRS232C port=5\n");
    plat::Ini::ClearCache();
    plat::MessageRouter::Send(c.CommandHandle(), WM_NET_LOCAL_EVENT, 1, 0);
    EXPECT_FALSE(c.IsPortOpen());
    const auto reports = view.Of("SetNetStatus");
    ASSERT_EQ(reports.size(), 6u); // open, close, open, close, open, close
    for (std::size_t i = 0; i < reports.size(); ++i)
        EXPECT_EQ(reports[i].entry.status, i % 2 == 0 ? 1 : 0) << i;
}

TEST_F(CommctrlTest, TheDestructorClosesThePortAndTheLibraryConnection)
{
    Ccommctrl& c = Make();
    INTERPRETER_PACKET p{};
    p.byDataCode = 6;
    p.wCommand = 18;
    plat::MessageRouter::Send(c.CommandHandle(), WM_NET_COMMAND, 0, reinterpret_cast<std::intptr_t>(&p));
    Frame(1, kDelete, 0);
    ASSERT_TRUE(c.IsPortOpen());
    ASSERT_EQ(pty.Read(kDelete.size()), kDelete);
    lib.calls.clear();
    m_ctrl.reset();
    EXPECT_EQ(lib.Names(), (std::vector<std::string>{"Disconnect", "CloseCommLibrary"}));
    EXPECT_EQ(lib.calls[0].address, "\\\\.\\COM5");
    EXPECT_EQ(lib.calls[0].number, -1);
    plat::SerialPort again;
    EXPECT_EQ(again.Open(pty.slave), plat::SerialStatus::Ok); // the line is free again
    loop.AdvanceClock(clock, 5000);                           // no timer of the control is left
    EXPECT_EQ(LineNow(), "");
}

} // namespace
