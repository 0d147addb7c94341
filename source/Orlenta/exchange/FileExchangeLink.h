#pragma once
// CFileExchangeLink: joins the FTP scales' item exchange (CPluExchange) to the transfer engine. The
// engine meets a file scale in a download, delete, delete all or upload and calls the exchange
// through ITransferFileExchange; the exchange sends its file commands, reports its steps and stores
// the received items through the engine, and ends each scale through the engine's ends.
#include "Orlenta/exchange/PluExchange.h"
#include "Orlenta/transfer/FileExchangeHooks.h"

class CTransferEngine;

class CFileExchangeLink : public ITransferFileExchange, public IExchangeHost {
public:
    explicit CFileExchangeLink(CTransferEngine& engine);
    CFileExchangeLink(const CFileExchangeLink&) = delete;
    CFileExchangeLink& operator=(const CFileExchangeLink&) = delete;

    CPluExchange& Exchange() { return m_exchange; }

    // ---- ITransferFileExchange
    bool WritePluTextFile(int kind) override;
    void StartFileTransfer(int operation, const std::string& ipText, int scaleNo, int dialogMode) override;
    void StartFileUpload(const std::string& ipText, int scaleNo) override;
    int OnCommandReply(const INTERPRETER_PACKET& reply) override;
    void EndOfStart() override { m_exchange.EndOfStart(); }
    void EndExchange() override { m_exchange.EndExchange(); }

    // ---- IExchangeHost
    void SendRequest(const INTERPRETER_PACKET& packet) override;
    void ReportProgress(int wParam, int code, int value, const std::string& ipText, int scaleNo) override;

private:
    CTransferEngine& m_engine;
    CPluExchange m_exchange;
};
