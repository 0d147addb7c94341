#pragma once
// The notice that the user's settings cannot be saved. A choice the user makes in a dialog (the
// scale models at the first start, the database chooser's file) lives in a settings file only; when
// that file cannot be written the choice is lost and the question comes back at the next start, so
// the user is told, once per run, which file and folder cannot be written.
#include <string>

// Returns `written`. When it is false, the first call of the run shows (through plat::Ui()):
// "Norvale's settings cannot be saved: <file> cannot be written. ..." naming the file's folder.
bool CheckSettingsWritten(bool written, const std::string& settingsFile);
