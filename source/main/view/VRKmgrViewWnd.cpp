#include "main/view/VRKmgrViewWnd.h"

#include "main/view/VRKmgrView.h"
#include "platform/MessageRouter.h"
#include "platform/Messages.h"

#include <algorithm>

CVRKmgrViewWnd::CVRKmgrViewWnd(wxWindow* parent, CVRKmgrView& core)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxCLIP_CHILDREN),
      m_core(core)
{
    m_core.SetHostWindow(static_cast<wxWindow*>(this));
    Bind(wxEVT_SIZE, &CVRKmgrViewWnd::OnSizeEvent, this);
}

// The frame may destroy the core before its child windows go: the panel does not touch the core
// on its way out.
CVRKmgrViewWnd::~CVRKmgrViewWnd()
{
    Unbind(wxEVT_SIZE, &CVRKmgrViewWnd::OnSizeEvent, this);
}

void CVRKmgrViewWnd::OnSizeEvent(wxSizeEvent& event)
{
    // WM_SIZE to the view: the plug-in lays its editor out in the new client area.
    const wxSize size = GetClientSize();
    const std::intptr_t packed = (std::intptr_t(std::clamp(size.GetHeight(), 0, 0xFFFF)) << 16) |
                                 std::intptr_t(std::clamp(size.GetWidth(), 0, 0xFFFF));
    plat::MessageRouter::Send(m_core.Handle(), plat::WM_SIZE, 0, packed);
    event.Skip();
}
