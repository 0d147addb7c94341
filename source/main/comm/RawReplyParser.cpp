/*
 * Turns a byte stream into checked frames with a state machine that takes one step per byte. Feed
 * gathers the fields in m_building and moves them to m_frame only when the frame is complete, so a
 * half-read frame is never visible through Frame(). A frame that breaks the grammar is dropped by
 * going back to Idle, where bytes are skipped until the next start letter. The caller has to look
 * at Frame() or BadCheckLetter() after each byte, before feeding the next.
 */
#include "main/comm/RawReplyParser.h"

// Lower-case digits are refused here although DigitValue understands them; that is the difference
// between strict and lenient fields.
bool CRawReplyParser::IsStrictHex(uint8_t b)
{
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'F');
}

uint32_t CRawReplyParser::DigitValue(uint8_t b)
{
    if (b >= 'a' && b <= 'f')
        return 10u + (b - 'a');
    if (b >= 'A' && b <= 'F')
        return 10u + (b - 'A');
    return static_cast<uint32_t>(static_cast<int>(b) - '0'); // as the scale's firmware reads it
}

void CRawReplyParser::Accumulate(uint32_t& field, uint8_t b)
{
    // The sum is made in 64 bits so that overflow can be seen: "1F" gives 1 * 16 + 15 = 31, while
    // 0x10000000 followed by one more digit passes 32 bits and stays at 0xFFFFFFFF.
    const uint64_t v = uint64_t(field) * 16u + DigitValue(b);
    field = v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

// m_frame is left alone, because Feed resets right after moving a finished frame there.
void CRawReplyParser::Reset()
{
    m_state = State::Idle;
    m_building = RawFrame();
    m_writeForm = false;
    m_badCheck = 0;
}

bool CRawReplyParser::Idle()
{
    Reset();
    return false;
}

void CRawReplyParser::Start(char letter)
{
    m_building = RawFrame();
    m_building.letter = letter;
    // The kind is provisional for letters other than 'C'; the byte after the number or the colon
    // may change it.
    m_building.kind = letter == 'C' ? RawFrame::Kind::Command : RawFrame::Kind::Result;
    m_writeForm = false;
    m_length = 0;
    m_check = 0;
    m_state = State::Number;
}

bool CRawReplyParser::Feed(uint8_t b)
{
    RawFrame& f = m_building;
    m_badCheck = 0;
    switch (m_state) {
    case State::Idle:
        if (b == 'C' || b == 'I' || b == 'R' || b == 'W' || b == 'i')
            Start(static_cast<char>(b));
        return false;

    case State::Number:
        if (b == ':') {
            // The number is hexadecimal: "R63:" is 99 and passes, "R64:" is 100 and is dropped. A
            // missing number counts as 0 and is dropped as well.
            if (f.letter == 'R' && (f.number < 1 || f.number > 99))
                return Idle();
            m_state = f.letter == 'C' ? State::Command : State::AfterColon;
            return false;
        }
        // This test must come before the digit test, since 'A' and 'F' would pass as hexadecimal
        // digits.
        if ((f.letter == 'W' || f.letter == 'i') && (b == 'A' || b == 'F')) {
            f.kind = RawFrame::Kind::Write;
            f.address = 0;
            f.value = 0;
            m_writeForm = true;
            m_state = State::WriteAddress;
            return false;
        }
        if (!IsStrictHex(b))
            return Idle();
        Accumulate(f.number, b);
        return false;

    case State::AfterColon:
        if (b == 'O' || b == 'E') {
            f.kind = RawFrame::Kind::Result;
            f.result = static_cast<char>(b);
            f.value = 0;
            m_state = State::Value;
            return false;
        }
        if (b == 'L') {
            f.kind = RawFrame::Kind::Data;
            m_length = 0;
            m_state = f.letter == 'W' ? State::WriteDead : State::Length;
            return false;
        }
        return Idle();

    case State::WriteDead:
        return Idle();

    case State::Length:
    case State::WriteLength: {
        const uint8_t end = m_state == State::Length ? ',' : ':';
        if (b == end) {
            m_check = 0;
            f.data.clear();
            // An empty frame goes straight to its check byte, which must then be 0, the XOR of no
            // bytes.
            m_state = m_length == 0 ? State::Check : State::Data;
            return false;
        }
        if (!IsStrictHex(b))
            return Idle();
        Accumulate(m_length, b);
        // Testing after each digit stops an oversized length early. With the default room of 4799
        // (0x12BF), "12BF" passes and the last digit of "12C0" drops the frame.
        if (m_length > m_dataMax)
            return Idle(); // more than the buffer holds: the frame is dropped
        return false;
    }

    case State::Data:
        f.data.push_back(b);
        m_check ^= b;
        if (f.data.size() == m_length)
            m_state = State::Check;
        return false;

    case State::Check: {
        const bool ok = b == m_check;
        // f refers to m_building, which Reset clears, so the letter is saved first. m_badCheck is
        // set after Reset because Reset clears that too.
        const char letter = f.letter;
        if (ok)
            m_frame = std::move(f);
        Reset();
        if (!ok)
            m_badCheck = letter;
        return ok;
    }

    case State::Value:
        if (b == '\n') {
            m_frame = std::move(f);
            Reset();
            return true;
        }
        if (f.letter == 'I' && !IsStrictHex(b))
            return Idle();
        Accumulate(f.value, b);
        return false;

    case State::WriteAddress:
        if (b == ',') {
            m_state = State::WriteValue;
            return false;
        }
        Accumulate(f.address, b);
        return false;

    case State::WriteValue:
        if (b == 'L') {
            m_length = 0;
            m_state = State::WriteLength;
            return false;
        }
        Accumulate(f.value, b);
        return false;

    case State::Command:
        if (b == '\n') {
            // The text "O1F" becomes result 'O', value 31 and remaining data "1F". An empty text
            // leaves result and value at 0.
            if (!f.data.empty()) {
                f.result = static_cast<char>(f.data.front());
                f.value = 0;
                for (std::size_t i = 1; i < f.data.size(); ++i)
                    Accumulate(f.value, f.data[i]);
                f.data.erase(f.data.begin());
            }
            m_frame = std::move(f);
            Reset();
            return true;
        }
        if (f.data.size() >= m_dataMax)
            return Idle();
        f.data.push_back(b);
        return false;
    }
    return Idle();
}
