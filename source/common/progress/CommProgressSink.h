#pragma once
// ICommProgressSink: what a transfer's owner reports to its running progress dialog (the handler of
// WM_COMM_PROGRESS and the dialog's message area).
#include "common/include/CommStatus.h"

#include <string>

class ICommProgressSink {
public:
    virtual ~ICommProgressSink() = default;
    virtual void OnProgress(int mode, const CommStatusRecord& record) = 0;
    // Hides the bar and the counter and shows the text.
    virtual void ShowMessageOnly(const std::string& text) = 0;
};
