#pragma once
// What the view needs of its data manager (CMenuData). The data manager implements this; the view
// works without one (the calls then do nothing).
#include "platform/MessageRouter.h"

#include <cstddef>
#include <cstdint>

class INetControl;

class IDataManager {
public:
    virtual ~IDataManager() = default;
    // Initial update: the view's message target, the view's network control (may be null), then Init.
    virtual void Attach(plat::Handle view, INetControl* netControl) = 0;
    virtual void Init() = 0;
    // The editor code of the last load request.
    virtual void SetRequestedCode(int code) = 0;
    // WM_USER+40: opens the main database; true when it is open.
    virtual bool OpenDatabase() = 0;
    virtual void MakeDownFile() = 0;
    // Multi Download: the put download for the requested editor code.
    virtual int StartPutDownload(int code) = 0;
    // WM_COMM_NOTIFY 1: starts the uploader for the requested editor code.
    virtual int StartPutExe(int code) = 0;
    // WM_COMM_NOTIFY 10: the open transfer progress dialog.
    virtual void SetProgressWindow(plat::Handle progress) = 0;
    // WM_CODEDLL_DATA from the plug-in, unchanged (the data is valid only during the call); the
    // result goes back to the plug-in (CODEDLL_REFUSED for a list that was not taken).
    virtual std::intptr_t OnCodeDllData(std::uintptr_t command, std::intptr_t data) = 0;
    // WM_COPYDATA: the uploader's progress record (valid only during the call).
    virtual void OnPutCopyData(const void* data, std::size_t size) = 0;
    // Country "KR": the grade table.
    virtual void InitGradeTable() = 0;
};
