/*
 * Passes calls both ways between the transfer engine and the item exchange, and turns the engine's
 * record walk into the source an item file is written from. The engine starts transfers and hands
 * in command replies; the exchange answers with requests, progress and received items. The engine
 * is held by reference and must outlive this object.
 */
#include "Orlenta/exchange/FileExchangeLink.h"

#include "Orlenta/transfer/TransferEngine.h"
#include "common/include/CommStatus.h"

CFileExchangeLink::CFileExchangeLink(CTransferEngine& engine) : m_engine(engine), m_exchange(*this, engine)
{
    m_exchange.addTransferEntry = [this](int operation, const std::string& ipText, int scaleNo) {
        m_engine.AddFileEntry(operation, ipText, scaleNo);
    };
    m_exchange.storeItem = [this](const ReceivedPluItem& item) { m_engine.StoreReceivedItem(item.fields); };
}

bool CFileExchangeLink::WritePluTextFile(int kind)
{
    // The file holds the checked items: a download from the top of the grid, a delete from its
    // bottom (the order the scale removes them in); delete all holds no items.
    ScaleTransferEntry walk;
    walk.bRestart = 1;
    // A record built from row 4 leaves bRestart 0 and nRow 4, so the next call goes on from there.
    // Delete all yields false at once, which ends the source with no record.
    CPluTextFile::RecordSource next = [this, kind, &walk](PLU_TRANSFER_RECORD& record) {
        int row = -1;
        const bool built = kind == kPluTextDownload ? m_engine.BuildPluRecord(241, &walk, record, &row)
                           : kind == kPluTextDelete ? m_engine.BuildPluDeleteRecord(241, &walk, record, &row)
                                                    : false;
        if (!built)
            return false;
        walk.bRestart = 0;
        walk.nRow = row;
        return true;
    };
    return m_exchange.WritePluTextFile(kind, next);
}

void CFileExchangeLink::StartFileTransfer(int operation, const std::string& ipText, int scaleNo, int)
{
    m_exchange.StartScale(operation, ipText, scaleNo);
}

void CFileExchangeLink::StartFileUpload(const std::string& ipText, int scaleNo)
{
    m_exchange.StartUpload(ipText, scaleNo);
}

int CFileExchangeLink::OnCommandReply(const INTERPRETER_PACKET& reply)
{
    return m_exchange.CodeCommandRecv(reply);
}

void CFileExchangeLink::SendRequest(const INTERPRETER_PACKET& packet)
{
    m_engine.SendRequest(packet);
}

void CFileExchangeLink::ReportProgress(int wParam, int code, int value, const std::string& ipText,
                                       int scaleNo)
{
    CommStatusRecord record;
    record.nCode = code;
    record.nValue = value;
    // The record borrows the text of ipText, so it holds only during this call.
    record.lpszAddress = ipText.c_str();
    record.nScaleNo = scaleNo;
    m_engine.Report(wParam, record);
}
