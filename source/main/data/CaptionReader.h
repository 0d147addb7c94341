#pragma once
// CCaptionReader: the data manager's reader of caption files. A text is picked by file kind,
// section and key; a missing file, section or key gives the default. The value (at most 511
// bytes) has its escapes resolved: "\\" a backslash, "\n" a line feed, "\r" a carriage return,
// "\t" a tab; a backslash before any other character, or at the very end, yields nothing.
//
// File kinds (program folder P, country CC, documents root D, refreshed on every read):
//   111 P/config/CC/orlenta_CC.cap    121 P/config/CC/discount_CC.cap
//   122 D/ZEV/Norvale/config/VrkGlobal.ini
//   130 P/config/CC/table1_CC.cap     140 P/config/CC/table2_CC.cap   150 P/config/CC/table3_CC.cap
//   161 P/config/CC/report_CC.cap     171 P/config/CC/label_CC.cap    181 P/config/CC/keypad_CC.cap
//   191 P/config/CC/config_CC.cap
// Files are found without regard to case (config or Config).
#include <string>

class CCaptionReader {
public:
    enum FileKind : int {
        kOrlenta = 111,
        kDiscount = 121,
        kGlobal = 122,
        kTable1 = 130,
        kTable2 = 140,
        kTable3 = 150,
        kReport = 161,
        kLabel = 171,
        kKeypad = 181,
        kConfig = 191,
    };

    CCaptionReader() = default;
    CCaptionReader(std::string programFolder, std::string country)
        : m_programFolder(std::move(programFolder)), m_country(std::move(country))
    {
    }
    void SetProgramFolder(const std::string& folder) { m_programFolder = folder; }
    void SetCountry(const std::string& country) { m_country = country; }
    // The documents root of kind 122; empty: the process's (plat::DocumentsRoot), read at each use.
    void SetDocumentsRoot(const std::string& root) { m_documentsRoot = root; }
    const std::string& Country() const { return m_country; }

    // The file of a kind; "" for a kind without a file.
    std::string FilePath(int kind) const;
    // The text of [section] key of the kind's file, escapes resolved.
    std::string GetCaptionString(int kind, const std::string& section, const std::string& key,
                                 const std::string& def) const;

private:
    std::string m_programFolder;
    std::string m_country;
    std::string m_documentsRoot;
};
