/*
 * Passes the outcome of a settings write through unchanged and warns the user in a message box at
 * the first failure of the run.
 */
#include "main/shared/SettingsNotice.h"

#include "platform/Ui.h"

#include <atomic>
#include <filesystem>

bool CheckSettingsWritten(bool written, const std::string& settingsFile)
{
    static std::atomic<bool> told{false};
    // exchange() runs only for a failed write, so successes do not use up the notice, and of
    // several threads failing together just one shows the box.
    if (written || told.exchange(true))
        return written;
    const std::string folder = std::filesystem::path(settingsFile).parent_path().string();
    plat::Ui().MessageBox(
        "Norvale's settings cannot be saved: " + settingsFile +
            " cannot be written.\n\nCheck that the folder " + folder +
            " exists and that you may write in it. Until then the choices made in Norvale are "
            "not kept, and Norvale asks for them again at its next start.",
        "Norvale", plat::MB_OK | plat::MB_ICONEXCLAMATION);
    return written;
}
