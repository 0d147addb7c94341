#pragma once
// A safe printf for patterns that come from definition and caption files. Supported conversions:
// %d %i %u %ld %li %lu %x %X %f %.Nf %e %g %s %c %% with flags (- + space 0 #), width and precision
// (no '*'). Every argument is checked against its conversion; an unknown conversion, a missing,
// surplus or mismatched argument gives an empty text and a diagnostic, never undefined behaviour.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace plat {

using FormatArg = std::variant<std::int64_t, double, std::string>;

struct FormatResult {
    bool ok = false;
    std::string text;       // "" when !ok
    std::string diagnostic; // why it was refused
};

FormatResult SafeFormat(const std::string& pattern, const std::vector<FormatArg>& args);
// As above, with the text of every %s and %c conversion - already cut to its precision and padded
// to its width - passed through `filter` before it joins the result (for example SQL quoting,
// which must come after the cut so that a cut never splits a doubled quote).
using TextFilter = std::string (*)(const std::string&);
FormatResult SafeFormat(const std::string& pattern, const std::vector<FormatArg>& args, TextFilter filter);
// Convenience: the text, or "" when refused.
std::string SafeFormatText(const std::string& pattern, const std::vector<FormatArg>& args);

} // namespace plat
