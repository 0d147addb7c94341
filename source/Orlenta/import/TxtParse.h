#pragma once
// The field picker of the position-layout text import (dialog 129, CTxtParse) without its window,
// and its range files (.prs).
//
// A range file is a sequence of 116-byte records, one per row of the field list: int32 field
// number, 100-byte NUL-terminated name, int32 start, int32 length, int32 used (little-endian).
// Records are read within their bounds (an incomplete last one is ignored, at most the list's row
// count are used); a save replaces the whole file (written beside, then renamed), so records of an
// older, longer file never outlive it. Start and length count characters; files saved when they
// counted bytes of the text file are read the same way (equal for single-byte code pages).
#include "Orlenta/import/MatchRules.h"

#include <string>
#include <vector>

// One field of the layout: where it lies in a line, in characters of the decoded line (a letter
// that takes two bytes in UTF-8, or one in a single-byte code page, counts one).
struct TextFieldRange {
    int field = 0;
    std::string name;
    int start = 0;
    int length = 0;
    int used = 0; // 1 when start >= 0 and length >= 1
};

class CRangeFile {
public:
    static constexpr std::size_t kRecordSize = 116;
    static constexpr std::size_t kNameSize = 100;
    static constexpr std::size_t kMaxFileBytes = 1u << 20;

    static std::vector<TextFieldRange> Parse(const std::string& bytes);
    static std::string Format(const std::vector<TextFieldRange>& ranges);
    // False when the file does not exist or cannot be read.
    static bool Load(const std::string& path, std::vector<TextFieldRange>& ranges);
    static bool Save(const std::string& path, const std::vector<TextFieldRange>& ranges, std::string* error);
};

class CTxtParse {
public:
    static constexpr std::size_t kMaxSampleLines = 10000;     // the picker shows samples, not the whole file
    static const std::vector<std::string>& StartRowEntries(); // "1" … "9", "10" … "50", "100", "500"

    // Set by the import before the picker opens.
    std::vector<TextFieldRange> m_fields; // one per offered field; start, length and used 0
    std::string m_strRootPath;
    std::string m_strRangePath;
    int m_nAuto = 0;
    int m_nCodePage = 65001; // the text file's code page (its lines are shown decoded)
    void SetTextFile(const std::string& path) { m_strTextPath = path; }

    // The controls.
    std::string m_strStartRow = "1";
    int m_nSelectedRow = 0;

    // One row of the field list: texts as shown ("" when not set).
    struct Row {
        int field = 0;
        std::string name, start, end, length;
    };

    // Initialisation: the samples, the list; in automatic mode the range file is loaded and OK
    // pressed. Returns true when the picker closed itself with OK (automatic mode).
    bool OnInitDialog();

    const std::vector<std::string>& SampleLines() const { return m_samples; }
    int SampleIndex() const { return m_nSample; }
    void OnDeltaPosSpin(int delta);
    void OnSelChangeStartRow(const std::string& text);
    void OnClickFieldList(int row);
    // A selection [start, end) in the characters of the sample line: the selected row's range.
    // `end` is 64-bit: a start near INT_MAX plus a length does not fit an int.
    void TakeSelection(int start, long long end);
    // The sample line as text (decoded from the file's code page); a selection of the view's
    // characters is a selection of the same positions.
    std::string SampleText() const;
    void TakeCharSelection(int fromChar, int toChar) { TakeSelection(fromChar, toChar); }
    void OnClear();
    void OnClearAll();
    // Loads the range file (the given path, else one chosen in a file dialog).
    void OnOpen();
    // Saves the list as a range file chosen in a file dialog; false when not saved.
    bool OnSave();
    // OK: the layout from the list; false (message shown) when a required field has no range.
    bool OnOK();
    bool CheckRequiredFields() const;
    bool IsInAssignedRange(int position) const;

    const std::vector<Row>& Rows() const { return m_rows; }
    // After OK: the layout, its count and the start row.
    int m_nCount = 0;
    int m_nStartRow = 1;
    // The texts of statics 1007, 1008, 1009 after a selection.
    std::string m_strSelectText, m_strStartText, m_strEndText;

private:
    void LoadRanges(const std::vector<TextFieldRange>& ranges);
    std::vector<TextFieldRange> ListAsRanges() const;

    std::string m_strTextPath;
    std::vector<std::string> m_samples;
    int m_nSample = 0;
    std::vector<Row> m_rows;
};
