// The shell patterns vpack takes for names inside a package: '*' (any characters but a
// separator), '?' (one character), '[...]' (one of a set, '!' or '^' first for none of it,
// ranges a-z), and '**' across folders; '/' and '\' both separate, and ASCII letters match
// without case, as the package finds names. A pattern that names a folder stands for
// everything below it. Patterns and names are UTF-8; one pattern serves one thread at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class VPackPattern {
public:
    // `anchored`: the pattern is matched from the package's root (list, extract, remove,
    // check). Not anchored (--exclude), a pattern without a separator is matched against
    // the last part of each name and of each of its folders, wherever it lies.
    explicit VPackPattern(const std::string& utf8, bool anchored = true);

    const std::string& Text() const { return text_; } // as given
    // True when the name (UTF-8, either separator) or one of its folders matches.
    bool Matches(std::string_view name) const;
    // True for a pattern with no wildcard: it can name only one file or folder.
    bool IsLiteral() const { return literal_; }

private:
    bool Whole(std::string_view name) const;
    bool Match(size_t p, size_t n, std::string_view name) const;

    std::string text_;
    std::string pattern_; // '/'-separated, without leading, doubled or closing separators
    bool anchored_;
    bool literal_;
    mutable std::vector<signed char> memo_; // per (pattern place, name place): -1 unknown
};

// A list of patterns, matched together.
class VPackPatterns {
public:
    VPackPatterns() = default;
    VPackPatterns(const std::vector<std::string>& utf8, bool anchored);
    bool Empty() const { return patterns_.empty(); }
    // True when one of the patterns matches the name (as VPackPattern::Matches).
    bool Matches(std::string_view name) const;

private:
    std::vector<VPackPattern> patterns_;
};

// A name in the form patterns are matched against: '/' separators, without leading "./",
// leading or doubled separators.
std::string VPackMatchForm(std::string_view name);
