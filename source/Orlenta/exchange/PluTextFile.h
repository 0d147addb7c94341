#pragma once
// CPluTextFile: the item text files of the scales that take their items by file (the FTP scales).
//
// A file is lines ending in CR LF, fields separated by "|":
//   line 1            "1.0|<operation>|<count>|949"   operation 3 download, 4 delete, 5 delete all;
//                                                     count = the number of lines that follow
//   item line         "11|1.0.1.0|" and the 70 values of one item (see PluTextFile.cpp)
//   long-text line    "23|1.0.1.0|<department>|<PLU number>|<text of field 99>", right after the
//                     item line of an item that has one
//   delete line       "11|1.0.1.0|<department>|<PLU number>"
//   delete-all line   "11|1.0.1.0"
// The texts are the bytes of the transfer record (the scale's code page); line breaks inside the
// texts of fields 30, 31 and 99 are written as "&CR&". A "|" inside a text is not escaped: that is
// the scales' format; a reader can only take the long text, which is the last field of its line,
// whole.
//
// The scale writes the same item lines into the file it gives back for an upload; ReadFile turns
// them into received items (field number -> UTF-8 text), keeping empty fields in their places.
#include "common/include/InterpreterPacket.h"
#include "platform/DateTime.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

// What a written file asks of the scale (the kind of WritePluTextFile).
enum PluTextKind : int {
    kPluTextDownload = 2,
    kPluTextDelete = 3,
    kPluTextDeleteAll = 4,
};

// One item read from a received file: the values it carried, by PLU field number. Numbers are
// decimal texts as the field's width keeps them; texts are UTF-8 with CR LF line breaks.
struct ReceivedPluItem {
    std::map<int, std::string> fields;
    int Department() const;
    int PluNumber() const;
};

class CPluTextFile {
public:
    static constexpr const char* kFileVersion = "1.0";
    static constexpr const char* kRecordVersion = "1.0.1.0";
    static constexpr int kFileCodePage = 949; // written into line 1 whatever the texts are
    static constexpr int kItemValues = 70;

    // The line code of a data code in such files (first matching row of the table); 0 when none.
    static int LineCodeOf(int dataCode);

    // The values of one line, joined by "|" (without the line code and record version).
    static std::string FormatPluRecordText(const PLU_TRANSFER_RECORD& record);
    static std::string FormatPluDeleteText(const PLU_TRANSFER_RECORD& record);
    static std::string FormatLongTextLine(const PLU_TRANSFER_RECORD& record);
    // True when field 99 of the record has text (a long-text line follows the item line).
    static bool HasLongText(const PLU_TRANSFER_RECORD& record);

    // "PLU_<pc address>_yymmddhhmmss.txt" and "PLU_<scale address>_<number>_yymmddhhmmss.txt".
    static std::string ItemFileName(const std::string& pcAddress, const plat::DateTime& now);
    static std::string ReceivedFileName(const std::string& scaleAddress, int scaleNo,
                                        const plat::DateTime& now);

    // Fills the next record (download: the next checked row from the top; delete: from the bottom);
    // false when there is none left.
    using RecordSource = std::function<bool(PLU_TRANSFER_RECORD& record)>;

    // Writes the file of `kind` at `path`. The file is written beside and renamed into place, so
    // that `path` holds either the whole new file or what it held before (a failed write removes
    // the part file). False with `error` set when it could not be written.
    static bool WriteFile(const std::string& path, int kind, const RecordSource& next,
                          std::string* error = nullptr);
    // The text of such a file (what WriteFile writes).
    static std::string FormatFile(int kind, const RecordSource& next);

    // Splits a line at every "|", keeping empty fields ("a||b" gives "a", "", "b").
    static std::vector<std::string> SplitFields(const std::string& line);

    // Reads a received file: item lines ("11" with the 70 values) and the long-text lines that
    // follow them ("23"); other lines are skipped. `codePage` is that of the texts in the file
    // (the editor's list code page); texts are converted to UTF-8. False when the file cannot be
    // read; then `items` is left empty.
    static bool ReadFile(const std::string& path, int codePage, std::vector<ReceivedPluItem>& items);
    // The same on the file's bytes.
    static std::vector<ReceivedPluItem> ParseText(const std::string& text, int codePage);
};
