#pragma once
// CFileBlockCodec: block-wise file download (data code 105, kind letter 'J').
#include "interpreter/Codec.h"
#include "interpreter/FrameCodec.h"

#include <string>
#include <vector>

class CFileBlockCodec : public CCodec {
public:
    static constexpr std::size_t kMaxStream = 12288; // file body after the 32-byte header
    static constexpr std::size_t kBlock = 256;
    static constexpr std::size_t kAckRecord = 365;
    static constexpr std::size_t kReadRecord = 1305;
    static constexpr std::size_t kAckTextOffset = 264;

    // The file context of one connection.
    struct FileContext {
        uint16_t wFileNo = 0;
        bool bLoaded = false;
        uint16_t wBlockCount = 0;
        uint16_t wBlocksAcked = 0;
        uint32_t nAckedOffset = 0;   // stream bytes the device has acknowledged
        uint32_t nPendingBytes = 0;  // bytes of the block sent and not yet acknowledged
        uint32_t nStreamLength = 0;  // file length - 28
        std::vector<uint8_t> stream; // bytes 28-31 of the file, then the file from byte 32 on
    };

    int Deinterpret(INTERPRETER_PACKET& packet, uint8_t* out, int follow) override;
    int Interpret(INTERPRETER_PACKET& packet) override;
    // Creates the connection's file context: 1 when created, 0 when it exists.
    int AddBuffer(const char* address, int reserved, int scaleNo);
    // Loads a file (32 .. 32 + 12,288 bytes) into the context; false on any failure.
    static bool LoadFile(const std::string& path, FileContext& ctx);

private:
    int BuildBlock(INTERPRETER_PACKET& p, uint8_t* out);
    int ParseAck(INTERPRETER_PACKET& p, Reassembly r);
    int ParseRead(INTERPRETER_PACKET& p, Reassembly r);

    ConnectionMap<FileContext> m_contexts;
    RECEIVE_BUFFER m_reply; // one reply at a time, for all connections
};
