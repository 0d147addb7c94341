#pragma once
// The records of a put (download) file as the uploader reads them, for the uploader itself and for
// every program that must know beforehand what the uploader will take from a file.
//
// Lines end in LF (a CR before it is dropped) and are tokenized one after the other with the
// definition files' record tokenizer; the tokens of a record gather over lines until a ';' outside
// quotes ends it. A line's quotes do not carry over to the next line: a text whose quote is not
// closed on its line is dropped by the tokenizer. The first token names the record: "SC" a scale
// (address, port, link kind, model, ... - the uploader takes one with at least five tokens), "DT"
// "DT" a data record; "HD" and "SH" are the header and shop lines.
//
// What the uploader would read as something else than was written is a fault of the file, and
// CheckPutFileRecords names the first one by the line its record starts on:
//  - a line that ends inside quotes (its open text is dropped, the record runs on);
//  - a record still open (no ';' yet) where the next line starts a record of its own ("HD", "SH",
//    "SC", "DT"): the uploader would join the two;
//  - a record still open at the end of the file;
//  - a scale record with fewer than five tokens, which the uploader leaves out.
#include "common/scheduler/SchedulerInfo.h"

#include <istream>
#include <string>
#include <vector>

struct PutFileRecord {
    int firstLine = 0; // the line (from 1) its first token stands on
    int lastLine = 0;  // the line whose ';' ends it
    Tokens tokens;     // as the tokenizer gave them (still escaped: UnescapePutText)
};

struct PutFileContentsRead {
    std::vector<PutFileRecord> records; // the records the uploader takes, in file order
    // The faults of the file, each naming its line; empty for a file the uploader reads as written.
    std::vector<std::string> faults;
};

// Reads a put file's text the uploader's way. False when the stream fails before its end.
bool ReadPutFileRecords(std::istream& in, PutFileContentsRead& out);

// Whether a record is a scale the uploader takes / a data record.
bool IsPutScaleRecord(const Tokens& tokens);
bool IsPutDataRecord(const Tokens& tokens);
