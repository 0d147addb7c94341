// The exports of the item editor plug-in (code02.so): C linkage, default visibility for exactly the
// names of Orlenta.map; everything else in the module is hidden. Each export hands its call to the
// module's application object (OrlentaApp.h), which guards it.
#define NV_CODE_PLUGIN
#include "common/include/PluginApi.h"

#include "Orlenta/OrlentaApp.h"
#include "Orlenta/sheet/SheetView.h"

namespace {

// The object is created at the first call, so the initializer below can already use it while the
// module is being loaded.
COrlentaApp& App()
{
    return COrlentaApp::Instance();
}

// The sheet's window is the wx panel; the module makes it whenever the host gives a window.
[[maybe_unused]] const bool g_viewFactorySet = (App().SetViewFactory(&CreateOrlentasheetWnd), true);

} // namespace

extern "C" {

// A null host is accepted and passes on a null window and target 0. The host gets its own pointer
// back whatever the application object answers.
CODE_HOST_WINDOW* SetWindow(CODE_HOST_WINDOW* host)
{
    App().SetWindow(host, host ? host->pWindow : nullptr, host ? host->hWnd : 0);
    return host;
}
int SetRoot(const char* path)
{
    return App().SetRoot(path);
}
int SetMyDocumentPath(const char* path)
{
    return App().SetMyDocumentPath(path);
}
unsigned SetCommandEvent(intptr_t target, unsigned msg)
{
    return App().SetCommandEvent(target, msg);
}
int SetLocalEvent(unsigned msg)
{
    return App().SetLocalEvent(msg);
}
intptr_t SetToolBarEvent(intptr_t target, unsigned msg)
{
    return App().SetToolBarEvent(target, msg);
}
int CodeInit(void)
{
    return App().CodeInit();
}
int CodeSize(void)
{
    return App().CodeSize();
}
void CodeShow(void)
{
    App().CodeShow();
}
void CodeHide(void)
{
    App().CodeHide();
}
int CodeExit(void)
{
    return App().CodeExit();
}
int CodeReLoad(void)
{
    return App().CodeReLoad();
}
int CodeSetStart(void)
{
    return App().CodeSetStart();
}
// Takes no data: the arguments are ignored. CodeGetData, CodeSetResult and CodeWrite likewise do
// nothing and return 0, and MakeDownFile and MakeMultiFile have empty bodies.
void CodeSetData(int, int, const void*, int)
{
}
int CodeGetData(void)
{
    return 0;
}
int CodeSetResult(int, int, int, int, int)
{
    return 0;
}
int CodeWrite(int, int, int, const void*, int)
{
    return 0;
}
void CodeGetCommand(char* destination)
{
    App().CodeGetCommand(destination);
}
void MakeDownFile(void)
{
}
void MakeMultiFile(void)
{
}
int GetLocalIP(uint32_t* addresses)
{
    return App().GetLocalIP(addresses);
}
// Called once per scale. The rows are collected, and the one with index count - 1 completes the
// list.
void SetNetList(int networkType, int count, int index, ScaleNetInfo entry)
{
    App().SetNetList(networkType, count, index, entry);
}
int SetNetStatus(int index, ScaleNetInfo entry, int status)
{
    return App().SetNetStatus(index, entry, status);
}
int Upload(void)
{
    return App().Upload();
}
int Download(void)
{
    return App().Download();
}
int MultiDownload(void)
{
    return App().MultiDownload();
}
int Delete(void)
{
    return App().Delete();
}
// The packet comes by value, so the reference passed on points to this call's own copy and ends
// with the call. Code behind it must copy whatever it needs later. The same holds for the other
// three reply exports.
int CodeUploadRecv(INTERPRETER_PACKET packet)
{
    return App().CodeUploadRecv(packet);
}
int CodeDownloadRecv(INTERPRETER_PACKET packet)
{
    return App().CodeDownloadRecv(packet);
}
int CodeDeleteRecv(INTERPRETER_PACKET packet)
{
    return App().CodeDeleteRecv(packet);
}
int CodeCommandRecv(INTERPRETER_PACKET packet)
{
    return App().CodeCommandRecv(packet);
}
void Import(void)
{
    App().Import();
}
void ImportTB8(void)
{
    App().ImportTB8();
}
void Export(void)
{
    App().Export();
}
int GetTextFile(void)
{
    return App().GetTextFile();
}
void ImportTextSetting(void)
{
    App().ImportTextSetting();
}
// Returns 1 in every case, also when the command was refused, so the result does not tell whether
// anything was written. DataSaveAs does the same.
int DataSave(void)
{
    return App().DataSave();
}
int DataSaveAs(void)
{
    return App().DataSaveAs();
}
int DataCheckSave(void)
{
    return App().DataCheckSave();
}
// 1 lets the host go on with the switch or close, and 0 means cancel.
int DataConfirmSave(void)
{
    return App().DataConfirmSave();
}
int DataOpen(void)
{
    return App().DataOpen();
}
int DataNew(void)
{
    return App().DataNew();
}
}
