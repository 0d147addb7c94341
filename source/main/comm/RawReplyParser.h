#pragma once
// CRawReplyParser: the reply grammar of the scales' ASCII frames, shared by the network control's raw
// TCP path and the RS-232 link. Bytes go in one at a time (a reply may arrive in any number of pieces;
// the state stays with the parser); each completed frame comes out whole.
//
// Known (the frames, LF = byte 10; hexadecimal fields use 0-9 and A-F):
//   data            'R' | 'I' | 'i', number, ':', 'L', length, ',', data bytes, check byte
//   result          'R' | 'W' | 'I' | 'i', number, ':', 'O' | 'E', value, LF
//   command result  'C', number, ':', text, LF (the first text byte is the result letter, the rest the value)
//   write           'W' | 'i', number, 'A' | 'F', address, ',', value, 'L', length, ':', data bytes, check
//   byte
// The check byte is the XOR of the data bytes. Strict fields (number, lengths, the value of an I
// result) drop the frame at any other byte; lenient fields (other values, the write form's address and
// value) take every byte, 'a'-'f' and 'A'-'F' as 10-15 and any other byte as its code minus '0'. After
// 'W' and 'i' the letters 'A' and 'F' start the write form instead of being digits. An R number must be
// 1 to 99 (0x63 is the largest). A W frame has no data form: 'L' after its ':' drops it at the next byte.
// Doubtful: the encoding of a command result's value is not stated; it is read like a lenient value.
// Bounded here (the scale's bytes decide nothing about memory): data and command texts of more than
// the parser's data room (kDataMax for the TCP path) drop the frame; numeric fields are unsigned and
// stop growing at their maximum.
#include <cstddef>
#include <cstdint>
#include <vector>

struct RawFrame {
    enum class Kind { Data, Result, Command, Write };
    Kind kind = Kind::Data;
    char letter = 0;           // 'R', 'I', 'i', 'W' or 'C'
    uint32_t number = 0;       // frame number
    char result = 0;           // 'O' or 'E' (result); the first text byte (command result)
    uint32_t value = 0;        // result value; write value
    uint32_t address = 0;      // write address
    std::vector<uint8_t> data; // data bytes (data, write); the text after the result letter (command)
};

class CRawReplyParser {
public:
    // Room of the receive buffer: 4800 bytes with the NUL that R data and C texts get.
    static constexpr std::size_t kDataMax = 4799;

    // `dataMax`: the most data (or command text) bytes a frame may carry.
    explicit CRawReplyParser(std::size_t dataMax = kDataMax) : m_dataMax(dataMax) {}

    // One byte in; true when it completed a frame (Frame() holds it until the next byte).
    bool Feed(uint8_t byte);
    const RawFrame& Frame() const { return m_frame; }
    // The letter of the data or write frame whose check byte the last Feed found wrong (the frame was
    // dropped), else 0.
    char BadCheckLetter() const { return m_badCheck; }
    std::size_t DataMax() const { return m_dataMax; }
    void Reset();

private:
    enum class State {
        Idle,
        Number,
        AfterColon,
        Length,
        Data,
        Check,
        Value,
        WriteDead,
        WriteAddress,
        WriteValue,
        WriteLength,
        Command,
    };
    void Start(char letter);
    bool Idle(); // back to idle; returns false (no frame)
    static bool IsStrictHex(uint8_t b);
    static uint32_t DigitValue(uint8_t b);
    static void Accumulate(uint32_t& field, uint8_t b);

    std::size_t m_dataMax;
    State m_state = State::Idle;
    char m_badCheck = 0;
    bool m_writeForm = false;
    uint32_t m_length = 0;
    uint8_t m_check = 0;
    RawFrame m_frame;
    RawFrame m_building;
};
