/*
 * Splits a put file into records that end with ';' and collects the faults in its layout. One open
 * record gathers tokens line after line until the tokenizer reports it complete. Faults do not
 * stop the reading, and a scale record with too few fields is still delivered, so a caller has to
 * look at the fault list as well as the result.
 */
#include "common/scheduler/PutFileRecords.h"

#include <array>
#include <string_view>

namespace {

constexpr std::size_t kScaleTokens = 5; // SC, address, port, link kind, model

// The tokenizer's quote state at the end of a line: inside quotes a backslash takes the next
// character; outside them "//" starts a comment that runs to the end of the line.
bool EndsInsideQuotes(std::string_view line)
{
    // Each line starts unquoted. "a\"b ends inside quotes, since the escaped quote does not close;
    // a quote after // is not counted.
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
            return false;
        }
    }
    return quoted;
}

bool StartsRecord(const Tokens& lineTokens)
{
    static constexpr std::array<std::string_view, 4> kCodes = {"HD", "SH", "SC", "DT"};
    if (lineTokens.empty())
        return false;
    for (const std::string_view code : kCodes)
        if (lineTokens[0] == code)
            return true;
    return false;
}

std::string LineText(int line)
{
    return "line " + std::to_string(line);
}

} // namespace

bool IsPutScaleRecord(const Tokens& tokens)
{
    return tokens.size() >= kScaleTokens && tokens[0] == "SC";
}

bool IsPutDataRecord(const Tokens& tokens)
{
    // The code must stand twice; StartsRecord is content with the first.
    return tokens.size() >= 2 && tokens[0] == "DT" && tokens[1] == "DT";
}

bool ReadPutFileRecords(std::istream& in, PutFileContentsRead& out)
{
    out = PutFileContentsRead();
    CSchedulerInfo tokenizer; // the definition files' record grammar, nothing loaded
    PutFileRecord record;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!record.tokens.empty()) {
            // A record still open: this line must not start one of its own.
            Tokens own;
            // Tokenized apart to see how this line itself begins; the same text still joins the
            // open record below.
            tokenizer.Tokenize(line, own, 0);
            if (StartsRecord(own))
                out.faults.push_back("the record of " + LineText(record.firstLine) + " has no ';' before " +
                                     LineText(lineNo) + " starts a record");
        }
        if (EndsInsideQuotes(line))
            out.faults.push_back(LineText(lineNo) + " ends inside quotes (a quote is not closed)");
        // Taken before tokenizing, so blank lines ahead of a record do not become its first line.
        const bool wasEmpty = record.tokens.empty();
        const bool complete = tokenizer.Tokenize(line, record.tokens, 0);
        if (wasEmpty && (!record.tokens.empty() || complete))
            record.firstLine = lineNo;
        if (!complete)
            continue;
        record.lastLine = lineNo;
        if (record.tokens.size() >= 1 && record.tokens[0] == "SC" && !IsPutScaleRecord(record.tokens))
            out.faults.push_back("the scale record of " + LineText(record.firstLine) + " has " +
                                 std::to_string(record.tokens.size()) + " fields, fewer than " +
                                 std::to_string(kScaleTokens) + " (SC, address, port, link kind, model)");
        out.records.push_back(std::move(record));
        // A moved-from record has no dependable content, so the next one starts fresh.
        record = PutFileRecord();
    }
    if (!record.tokens.empty())
        out.faults.push_back("the record of " + LineText(record.firstLine) +
                             " is still open (no ';') at the end of the file");
    // A normal end of file sets eof and fail but not bad, so it counts as success.
    return !in.bad();
}
