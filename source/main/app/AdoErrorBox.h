#pragma once
// The main program's database error box: the report of a failed database operation in a message
// box (caption "Norvale", error icon). Boxes are windows, which only the user-interface thread may
// touch: a report from another thread is posted to the user-interface thread and shown there.
#include <string>

void ShowAdoErrorBox(const std::string& report);
