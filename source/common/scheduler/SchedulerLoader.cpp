// Definition-file loading and the record grammar of the definition files.
#include "SchedulerInfo.h"

#include "platform/Path.h"

#include <fstream>

int CSchedulerInfo::LoadDefinitions(const std::string& path, int)
{
    if (m_workDirectory.empty() && m_configFileName.empty())
        return 0;
    const std::string cfg = path.empty() ? DefaultConfigPath() : path;
    if (!FileExists(cfg, 0))
        return 0;
    if (LoadFile(cfg, 1) < 1)
        return 0;

    struct Step {
        int kind;
        const std::string* folder;
        const std::string* file;
    };
    const Step steps[] = {
        {2, &m_folder.caption, &m_file.captionFile},
        {3, &m_folder.control, &m_file.controlFile},
        {4, &m_folder.structure, &m_file.defineFile},
        {5, &m_folder.structure, &m_file.property},
        {6, &m_folder.code, &m_file.code},
        {7, &m_folder.scale, &m_file.scale},
    };
    for (const Step& s : steps) {
        const int failure = 1 - s.kind; // -1 for kind 2 ... -6 for kind 7
        std::string file;
        if (MakeFilePath(file, *s.folder, *s.file, s.kind == 7 ? 8 : 0, 1) < 1)
            return failure;
        if (LoadFile(file, s.kind) < 1)
            return failure;
    }
    return 1;
}

int CSchedulerInfo::LoadScaleFile(const std::string&, int)
{
    return 1;
}

int CSchedulerInfo::LoadFile(const std::string& path, int kind)
{
    if (!FileExists(path, 0))
        return 0;
    if (kind == 1)
        return ReadEnvironment(path);
    if (kind == 7)
        return LoadScaleFile(path, kind);
    if (kind < 1 || kind > 7)
        return 0;
    const std::string resolved = plat::ResolveCase(path);
    if (!plat::FileExists(resolved)) // a folder (for example an empty file-name setting) does not open
        return 0;
    std::ifstream in(resolved, std::ios::binary);
    if (!in)
        return 0;
    m_tokens.clear();
    m_parseState = _parsestate();
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        if (line.empty())
            continue;
        ParseLine(line, kind);
    }
    return 1;
}

bool CSchedulerInfo::ParseLine(const std::string& line, int kind)
{
    const bool complete = Tokenize(line, m_tokens);
    if (complete && kind != 0) {
        DispatchRecord(m_tokens, kind);
        m_tokens.clear();
    }
    return complete;
}

bool CSchedulerInfo::Tokenize(const std::string& line, Tokens& tokens, int)
{
    std::size_t i = 0;
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
        ++i;
    if (i == line.size())
        return false;
    bool quoted = false;
    bool complete = false;
    std::string current;
    for (; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (quoted) {
            if (c == '\\') {
                if (i + 1 < line.size())
                    current += line[++i];
            } else {
                current += c;
            }
        } else if (c == ',') {
            tokens.push_back(current);
            current.clear();
            ++m_parseState.tokenCount;
        } else if (c == ';') {
            tokens.push_back(current);
            ++m_parseState.tokenCount;
            current.clear();
            m_parseState.tokenCount = 0;
            m_parseState.recordComplete = 1;
            complete = true;
        } else if (c == '/') {
            if (i + 1 < line.size() && line[i + 1] == '/')
                break;
        } else if (c == ' ' || c == '\t') {
            // blanks outside quotes are not part of a token
        } else {
            current += c;
        }
    }
    return complete;
}

int CSchedulerInfo::DispatchRecord(const Tokens& tokens, int kind)
{
    if (tokens.empty())
        return 0;
    switch (kind) {
    case 2:
        return m_caption.ParseRecord(tokens, 0);
    case 3:
        return m_control.ParseRecord(tokens, 0);
    case 4:
        return m_define.ParseRecord(tokens, 0);
    case 5:
        return m_property.ParseRecord(tokens, 0);
    case 6:
        return m_code.ParseRecord(tokens, 0);
    default:
        return 0;
    }
}
