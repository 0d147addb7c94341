/*
 * Shows the report directly on the loop's thread or when there is no main loop; otherwise posts a
 * task with its own copy, which outlives the caller's string.
 */
#include "main/app/AdoErrorBox.h"

#include "platform/EventLoop.h"
#include "platform/Ui.h"

namespace {
void Show(const std::string& report)
{
    plat::Ui().MessageBox(report, "Norvale", plat::MB_OK | plat::MB_ICONERROR);
}
} // namespace

void ShowAdoErrorBox(const std::string& report)
{
    plat::EventLoop* loop = plat::EventLoop::Main();
    if (loop && !loop->IsLoopThread()) {
        loop->PostTask([report] { Show(report); });
        return;
    }
    Show(report);
}
