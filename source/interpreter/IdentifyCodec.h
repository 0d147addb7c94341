#pragma once
// CIdentifyCodec: device identification (data codes 61, 62, 65): three queries, four reply forms
// (frame, token list, short, refusal), decoded into the 123-byte identification record.
#include "interpreter/Codec.h"
#include "interpreter/FrameCodec.h"

#include <string>
#include <string_view>

enum class IdentifyForm : uint8_t { Unknown, Frame, Tokens, Short, Refusal };

class CIdentifyCodec : public CCodec {
public:
    int Deinterpret(INTERPRETER_PACKET& packet, uint8_t* out, int follow) override;
    int Interpret(INTERPRETER_PACKET& packet) override;

    static bool IsCode(int dataCode) { return dataCode == 61 || dataCode == 62 || dataCode == 65; }
    // 0-9, A-F, a-f give 0..15; any other character 0.
    static int HexDigitValue(char c);
    // Pairs of decimal digits, each minus 30, appended in decimal: "3132" -> "12".
    static std::string DecodeDigitPairs(std::string_view digits);
    // Two letters -> country number (ISO 3166-1 numeric, with KR 1, US 2, RU 5, EU 3); 0 if unknown.
    static int CountryNumber(char a, char b);

private:
    struct State {
        RECEIVE_BUFFER buf;
        IdentifyForm form = IdentifyForm::Unknown;
        int32_t model = 0; // 0 until detected
        void Clear()
        {
            buf.Clear();
            form = IdentifyForm::Unknown;
            model = 0;
        }
    };
    static void Scan(State& s);
    static void DropFront(State& s, int32_t from);
    int Decode(INTERPRETER_PACKET& p, State& s, bool tooLong);

    ConnectionMap<State> m_states;
};
