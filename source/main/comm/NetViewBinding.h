#pragma once
// The network control's calls on the view (INetView) bound to the program's view core.
#include "main/comm/INetView.h"

#include <memory>

class CVRKmgrView;

std::unique_ptr<INetView> MakeNetView(CVRKmgrView& view);
