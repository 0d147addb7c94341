/*
 * Counts the data records of a put file and can note the line where each one ends. Both public
 * calls share one walk, which feeds lines to the engine's tokenizer and tests the gathered tokens
 * once a record is complete.
 */
#include "main/data/PutRecordIndex.h"

#include "common/scheduler/SchedulerInfo.h"
#include "platform/Path.h"

#include <fstream>

int CPutRecordIndex::Walk(const std::string& path, CSchedulerInfo& engine, std::vector<int>* lines)
{
    std::ifstream in(plat::ResolveCase(path), std::ios::binary);
    if (!in)
        return 0;
    int count = 0;
    int lineNo = 0;
    Tokens tokens;
    std::string line;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!engine.Tokenize(line, tokens, 0))
            continue; // the record goes on in the next line
        if (!tokens.empty()) {
            if (tokens.size() >= 2 && tokens[0] == "DT" && tokens[1] == "DT") {
                ++count;
                if (lines)
                    lines->push_back(lineNo);
            }
            tokens.clear();
        }
    }
    return count;
}

int CPutRecordIndex::CountPutRecords(const std::string& path, CSchedulerInfo& engine)
{
    return Walk(path, engine, nullptr);
}

int CPutRecordIndex::IndexPutRecords(const std::string& path, CSchedulerInfo& engine)
{
    m_lines.clear();
    return Walk(path, engine, &m_lines);
}
