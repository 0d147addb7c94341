#pragma once
// Records of the definition tables. Plain structures: the table that owns a record knows its
// concrete layout from its `kind` and deletes it as that type.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

using Tokens = std::vector<std::string>;

// The part every record of every table starts with.
struct _recordhead {
    int32_t id = 0;
    int32_t first = 0;  // token 3
    int32_t second = 0; // MN, TB and TR controls: the attribute
    int32_t third = 0;  // never from a file; menus store the window command id here
    int32_t fourth = 0; // the record's type code (token 4 of captions, codes, defines and EV controls)
    std::string name;
    std::string tag;
    std::string kind;
};

// The version header of a table (the "CM","VR" record that opens its file).
struct _tableheader : _recordhead {
    int32_t fifth = 0; // major version
    int32_t sixth = 0; // minor version
    std::string text;
};

struct _captionstring : _recordhead {
    std::string text;  // first language
    std::string text2; // second language
};

// The format of one data field.
struct _fieldformat {
    int32_t number1 = 0;
    int32_t number2 = 0;
    int32_t width = 0;
    int32_t number4 = 0;
    int32_t number5 = 0;
    int32_t number6 = 0;
    int32_t number7 = 0;
    int32_t defaultNumber = 0;
    int32_t number9 = 0;
    std::string typeLetter; // first character counts: B, W, L, M numbers; S text
    std::string text2;
    std::string defaultText;
    std::string text4;
    std::string text5;
};

struct _fielditem : _recordhead {
    _fieldformat format;
};

// The body of a "UD" define: number[0] is number 1 ... number[12] number 13; text[0] is text 1.
struct _userdataformat {
    std::array<int32_t, 13> number{};
    std::array<std::string, 5> text;
};

struct _propertyitem : _recordhead {
    int32_t number1 = 0;
    int32_t keyNumber1 = 0;
    int32_t keyNumber2 = 0;
    int32_t number4 = 0;
    int32_t number5 = 0;
    int32_t number6 = 0;
    int32_t number7 = 0;
    int32_t number8 = 0;
    int32_t selectedIndex = 0;
    int32_t number10 = 0;
    std::string valueKind; // "N" or "S"
    std::string editType;  // "LIST" or "EDIT"
    std::string spareText;
    std::string textValue;
    std::vector<int32_t> ids;
};

// Control records. number[k-1] is "number k", text[k-1] is "text k".
struct _control_ev : _recordhead {};
struct _control_mn : _recordhead {
    std::array<int32_t, 4> number{}; // 1 caption id, 2 image, 3 level, 4 popup flag
};
struct _control_tb : _recordhead {
    std::array<int32_t, 6> number{};
    std::array<std::string, 4> text;
};
struct _control_tr : _recordhead {
    std::array<int32_t, 8> number{};
    std::array<std::string, 5> text;
};
struct _control_dt : _recordhead {
    std::array<int32_t, 6> number{};
};

// Define records.
struct _define_la : _recordhead {
    int32_t number1 = 0;
    int32_t number2 = 0;
    std::vector<_fieldformat> formats;
};
struct _define_listitem {
    std::array<int32_t, 4> number{};
    std::string text1, text2, text3, text4;
    std::vector<std::string> textList;
};
struct _define_lq : _recordhead {
    std::vector<_define_listitem> items;
};
struct _define_fs : _recordhead {
    std::vector<_define_listitem> items;
};
struct _define_ff : _recordhead {
    int32_t count = 0;
    std::vector<int32_t> array1, array2, array3, array4;
};
struct _define_uf : _recordhead {
    int32_t count = 0;
    int32_t number1 = 0;
    int32_t number2 = 0;
    std::vector<int32_t> array1, array2, array3, array4;
};
struct _define_mt : _recordhead {
    int32_t count = 0;
    int32_t number1 = 0;
    int32_t number2 = 0;
    std::vector<int32_t> array1, array2, array3, array4;
    std::vector<std::string> texts1, texts2;
};
struct _define_ud : _recordhead {
    _userdataformat format;
};

// One entry of the engine's scale list: nine numbers (number[0] is number 1) and three texts.
struct _scaleitem {
    std::array<int32_t, 9> number{};
    std::array<std::string, 3> text;
};

// atoi of a token: blanks, optional sign, leading digits; 0 without digits; clamped to 32 bits.
int32_t SchedAtoi(const std::string& text);

// Reads tokens by position; an absent token reads as an empty text or 0.
class CTokenReader {
public:
    explicit CTokenReader(const Tokens& tokens) : m_tokens(tokens) {}
    const std::string& Text(std::size_t i) const { return i < m_tokens.size() ? m_tokens[i] : Empty(); }
    int32_t Num(std::size_t i) const { return i < m_tokens.size() ? SchedAtoi(m_tokens[i]) : 0; }
    std::size_t Size() const { return m_tokens.size(); }
    // Number of complete groups of `size` tokens from `start` (an incomplete trailing group is dropped).
    std::size_t Groups(std::size_t start, std::size_t size) const
    {
        return m_tokens.size() > start ? (m_tokens.size() - start) / size : 0;
    }
    // Fills head members common to all tables: tag 0, kind 1, id 2, first 3.
    void FillHead(_recordhead& h) const
    {
        h.tag = Text(0);
        h.kind = Text(1);
        h.id = Num(2);
        h.first = Num(3);
    }

private:
    static const std::string& Empty()
    {
        static const std::string empty;
        return empty;
    }
    const Tokens& m_tokens;
};
