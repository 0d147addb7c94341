#pragma once
// CPluCodec: item records (PLU_TRANSFER_RECORD) <-> PX300 item frames, kind letters 'L' and 'l'.
#include "interpreter/Codec.h"
#include "interpreter/FrameCodec.h"

#include <map>
#include <string>

class CPluCodec : public CCodec {
public:
    int Deinterpret(INTERPRETER_PACKET& packet, uint8_t* out, int follow) override;
    int Interpret(INTERPRETER_PACKET& packet) override;

    // Creates the connection's PLU context: 1 when created, 0 when it already has one.
    int AddBuffer(const char* address, int reserved, int scaleNo);
    // Loads the PLU field table of DATAOPTION.INI (once per file); 1 or 0.
    int LoadDataOption();
    // Folder of DATAOPTION.INI; empty means the process's current folder.
    void SetDataOptionFolder(std::string folder) { m_dataOptionFolder = std::move(folder); }
    // The file itself (it wins over the folder); the next LoadDataOption reads it again.
    void SetDataOptionFile(std::string path)
    {
        m_dataOptionFile = std::move(path);
        m_loaded = false;
    }
    const std::map<std::string, std::string>& DataOptionTable() const { return m_fieldLevels; }

    static bool IsPluCode(int dataCode);
    // Firmware 10.32 or later carries the 165-byte item block (major compared unsigned).
    static bool HasLongBlock(const INTERPRETER_PACKET& packet);
    static constexpr std::size_t kShortBlock = 149;
    static constexpr std::size_t kLongBlock = 165;

private:
    struct PluContext {}; // only its existence matters: no frame carries anything from it

    int BuildRead(INTERPRETER_PACKET& p, uint8_t* out, int follow);
    int BuildWrite(INTERPRETER_PACKET& p, uint8_t* out, int follow);
    int BuildDelete(INTERPRETER_PACKET& p, uint8_t* out);
    int BuildDeleteAll(INTERPRETER_PACKET& p, uint8_t* out);
    int ParseDataReply(INTERPRETER_PACKET& p, RECEIVE_BUFFER& b, Reassembly r);
    int ParseAck(INTERPRETER_PACKET& p, RECEIVE_BUFFER& b, Reassembly r, bool hasContext);

    ConnectionMap<RECEIVE_BUFFER> m_replies;
    ConnectionMap<PluContext> m_contexts;
    std::map<std::string, std::string> m_fieldLevels; // data-option table: code -> level
    bool m_fileUse = false;
    bool m_loaded = false;
    std::string m_dataOptionFolder;
    std::string m_dataOptionFile;
};
