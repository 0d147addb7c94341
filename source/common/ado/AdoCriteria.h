#pragma once
// Find and Filter criteria over the kept rows of a recordset:
//   <column> <op> <value>   op: = <> < > <= >= LIKE, or IS [NOT] NULL
//   value: 'text' (quotes doubled inside), #date#, a number, NULL
// joined with AND / OR (AND binds tighter) and parentheses (Filter only; Find takes one comparison).
// Texts compare without regard to case; LIKE takes * or % for any run and _ or ? for one character.
// Column names are resolved when parsing; an unknown name or a syntax error throws CADOException,
// as do parentheses nested more than 100 deep (chains of AND and OR may be as long as they like).
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/ado/Variant.h"

struct AdoRowSet;

class AdoCriteria {
public:
    // `single`: only one comparison is allowed (Find).
    AdoCriteria(const std::string& text, const AdoRowSet& rows, bool single);
    ~AdoCriteria();
    bool Match(std::size_t row) const;

    struct Node;

private:
    const AdoRowSet& m_rows;
    std::unique_ptr<Node> m_root;
};

// Sort keys: "col [ASC|DESC], ..."; throws CADOException for an unknown column, bad syntax or more
// than 255 keys.
std::vector<std::pair<int, bool>> ParseAdoSort(const std::string& text, const AdoRowSet& rows);
// Wildcard match without regard to (ASCII) case.
bool AdoLike(const std::string& value, const std::string& pattern);
