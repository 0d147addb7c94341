#pragma once
// What the view needs of the main frame (CMainFrame). The frame implements this; without one the
// view behaves as with no network (type 0) and skips the frame's updates.
class IFrameHost {
public:
    virtual ~IFrameHost() = default;
    // The current network type: 0 none, 1 RS-232, 2 TCP/IP.
    virtual int NetworkType() const = 0;
    // Greys the Tool items that the caption file switches off (before a plug-in is switched).
    virtual void UpdateToolMenu() {}
    // The parameter block handed to LocalParameter (the frame never fills it).
    virtual void* LocalParameterBlock() { return nullptr; }
    // Redraws the frame after a plug-in was loaded.
    virtual void UpdateFrameWindow() {}
};
