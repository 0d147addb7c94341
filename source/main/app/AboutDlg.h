#pragma once
// The About box's behaviour (the wx dialog is AboutDlg.cpp): the hidden button that allows several
// instances appears on a double-click while Shift is held, and writes [STARTUP] DISABLEMUTEX = 1.
#include <string>

struct CSettings;

class CAboutDlg {
public:
    // `settings` (VrkPC.ini) must outlive the box.
    explicit CAboutDlg(const CSettings& settings) : m_settings(settings) {}

    static constexpr const char* kTitle = "About Norvale";
    static constexpr const char* kModified = "Modified 18/Oct/2022";
    static constexpr const char* kVersion = "V1.0.16";
    static constexpr const char* kNotice = "Norvale for Linux: weighing-scale shop manager.";
    static constexpr const char* kMultiButton = "다중 사용 설정";

    void OnShiftDown() { m_bShift = 1; }
    void OnShiftUp() { m_bShift = 0; }
    // A left double-click: true when the hidden button is to be shown.
    bool OnLButtonDblClk() { return m_bShift != 0; }
    // Button 1012: [STARTUP] DISABLEMUTEX = 1 (effective at the next start) and the notice.
    void OnEnableMultiInstance();

    int m_bShift = 0;

private:
    const CSettings& m_settings;
};
