#pragma once
// CLookup: one lookup of the item editor, a map from the text shown for a code ("03. Meat") to the
// stored code ("3"), with the reverse direction kept beside it so that showing a code costs one
// hash look-up. Keys keep their insertion order (the drop-down lists sort them themselves).
// A key added again keeps its place and takes the later code; when several keys carry one code,
// the first of them in insertion order is the one shown.
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

class CLookup {
public:
    void Clear();
    void Add(const std::string& key, const std::string& code);
    // The code of a key; null when the text is no key. Looking up never adds anything.
    const std::string* CodeOf(const std::string& key) const;
    // The key shown for a code; null when no key carries it.
    const std::string* KeyOf(const std::string& code) const;
    std::size_t Count() const { return m_keys.size(); }
    const std::vector<std::string>& Keys() const { return m_keys; }

private:
    void RebuildReverse() const;

    std::vector<std::string> m_keys;
    std::unordered_map<std::string, std::string> m_byKey;
    mutable std::unordered_map<std::string, std::size_t> m_byCode; // code -> position in m_keys
    mutable bool m_reverseStale = false;
};
