// VWScriptFile: a UTF-16 little-endian text file (with byte-order mark) held in memory and
// read token by token. Separators: codes up to 32, ',' and ';'; comments "//" to the line end
// and "/* */"; quoted tokens "..." and (...), no escapes. Each read says whether the token may
// lie on a later line. The object owns its copy of the text; tokenizing allocates nothing.
// textStart <= cursor <= textEnd. One thread at a time.
#pragma once

#include <cstdint>

class VFile;
class VFileImage;

class VWScriptFile {
public:
    static constexpr int MAX_TOKEN_LEN = 2048; // characters of token, terminator included

    VWScriptFile();
    virtual ~VWScriptFile(); // runs Close

    // Loads a file through a file image (empty folder, VF_READ | VF_BINARY) and
    // Open(image). False when it cannot be loaded or that fails. Call on a closed object only.
    bool Open(const char* path);
    // Loads the whole content of an open file. True for an empty file (nothing loaded, every
    // read fails); false, with a message, when no memory can be had, the read is short or
    // the text lacks the UTF-16 little-endian byte-order mark.
    bool Open(VFile* file);
    // As Open(file) for a file image, taking over the bytes it read from the disk for itself
    // (VFileImage::TakeData) instead of copying them; a package's bytes are copied.
    bool Open(VFileImage& image);
    // Loads a copy of `units` UTF-16 units held in memory, as if they were a file's text after
    // its byte-order mark. True (nothing loaded for 0 units); false, with a message, when no
    // memory can be had or units is negative or too many for a file.
    bool OpenText(const char16_t* text, int32_t units);
    void Close();           // frees the text; the object can be opened again
    void ResetScriptFile(); // back to the first token, line 0

    // Reads the next token into GetToken(). False at the end of the text, when crossLine is
    // false and the token would begin on a later line (cursor stays on the line feed), or
    // when the token exceeds 2047 characters (cursor on the 2048th, token empty). A failure
    // at a line end, in a comment or at the end leaves the token of the last read.
    bool GetNextToken(bool crossLine) {
        if (ScanCommonToken(crossLine)) [[likely]]
            return true;
        return ScanGeneralToken(crossLine);
    }
    bool PeekNextToken(bool crossLine); // as GetNextToken; cursor and line count unchanged
    // Reads tokens until one equals text without regard to case; false at the end.
    bool MatchToken(const char16_t* text);
    bool SkipLine(); // past the next line feed (or to the end), line count + 1; true
    // GetNextToken, then the token (also the last one, when the read failed) as a number:
    // leading white space and sign, decimal digits, clamped; 0 without digits.
    int32_t GetNextTokenAsInt(bool crossLine);
    // As GetNextTokenAsInt for the leading decimal (or hexadecimal) float, as strtof reads
    // it in the C locale; 0 when the token does not begin with a number.
    float GetNextTokenAsFloat(bool crossLine);
    // The current token converted as GetNextTokenAsFloat does, without reading; for readers
    // that check each GetNextToken themselves.
    float GetTokenAsFloat() const;
    // Whether the cursor stands at the end of the text: after a failed read, that the text
    // ended (rather than a line, or a token too long); also true while nothing is loaded.
    bool IsAtEnd() const { return cursor_ == textEnd_; }

    // The token, zero-terminated (it ends at a zero unit it holds).
    const char16_t* GetToken() const {
        if (!tokenCopied_) CopyToken();
        return token_;
    }
    // The token's units and their count, for readers that look at each token without the
    // copy GetToken makes: in the text after a token was read, all of a quoted token's units
    // (a zero unit among them included).
    const char16_t* GetTokenUnits() const { return tokenUnits_; }
    int32_t GetTokenLength() const { return tokenLength_; }
    // Whether units[0, count) is a plain decimal, [-]digits[.digits] with at most 9 digits
    // and a value below 2^24 + 1; then value is what GetTokenAsFloat gives for it.
    static bool ReadPlainDecimal(const char16_t* units, int32_t count, float& value);
    // ReadPlainDecimal of the current token.
    bool GetTokenAsPlainDecimal(float& value) const;
    int32_t GetLineCount() const { return lineCount_; } // line feeds passed
    // 1-based column, in UTF-16 units from the start of its line, of where the last token
    // read or peeked began (its opening quote, if quoted), and of the cursor; 0 before any
    // token or while nothing is loaded. They walk back to the line start: for reports, not
    // for every token.
    int32_t GetTokenColumn() const { return ColumnOf(tokenStart_); }
    int32_t GetCursorColumn() const { return ColumnOf(cursor_); }
    // The same places as offsets in UTF-16 units from the first character after the
    // byte-order mark, for readers that keep where each token stood: GetTokenOffset is -1
    // before any token. The last token read spans [GetTokenOffset(), GetTokenEndOffset()),
    // its quotes included (a failed read changes neither).
    int32_t GetTokenOffset() const { return tokenStart_ ? int32_t(tokenStart_ - textStart_) : -1; }
    int32_t GetTokenEndOffset() const { return tokenStart_ ? int32_t(tokenEnd_ - textStart_) : -1; }
    int32_t GetCursorOffset() const { return cursor_ ? int32_t(cursor_ - textStart_) : 0; }
    // Moves the cursor to offset (held to the text) and restarts the line count there at 0;
    // for reading a part of the text again.
    void Seek(int32_t offset);

    // The text after the byte-order mark and its length in units; the whole file as read, in
    // bytes (the mark and an odd last byte included). Null and 0 while nothing is loaded.
    const char16_t* GetText() const { return textStart_; }
    int32_t GetTextUnits() const { return textStart_ ? int32_t(textEnd_ - textStart_) : 0; }
    const uint8_t* GetData() const { return fileData_; }
    int32_t GetDataLength() const { return dataLength_; }

    // The tokenizer's separators: codes up to 32, ',' and ';'.
    static bool IsSeparator(char16_t c);
    bool IsLoaded() const { return fileData_ != nullptr; }

    VWScriptFile(const VWScriptFile&) = delete;
    VWScriptFile& operator=(const VWScriptFile&) = delete;

private:
    // The token is copied into token_ only when asked for: tokenUnits_ and tokenLength_ say
    // what it is, in the text or in token_.
    mutable char16_t token_[MAX_TOKEN_LEN];
    const char16_t* tokenUnits_;
    int32_t tokenLength_;
    mutable bool tokenCopied_;
    uint8_t* fileData_;         // the bytes as read, owned
    int32_t dataLength_;        // of fileData
    const char16_t* textStart_; // after the byte-order mark
    const char16_t* textEnd_;   // after the last whole character
    const char16_t* cursor_;    // next character to examine
    int32_t lineCount_;
    const char16_t* tokenStart_; // where the last token read began; null before any
    const char16_t* tokenEnd_;   // and where it ended

    // The units from block_ (64 of them, null when none) classified for the scan of
    // the common token: a few separators, then an unquoted token that ends within the block.
    const char16_t* block_;
    uint64_t blockSeparators_;
    uint64_t blockLineFeeds_;
    uint64_t blockMarks_;

    int32_t ColumnOf(const char16_t* at) const;
    // The common token from the classified units, as GetNextToken reads it; false, nothing
    // changed, for any other, which ScanGeneralToken reads.
    bool ScanCommonToken(bool crossLine);
    bool ScanGeneralToken(bool crossLine);
    void ClassifyBlock(const char16_t* at); // the 64 units from at (which must exist)
    void CopyToken() const;
    void EmptyToken(); // the token "", in token_
    // Takes over block (length bytes from VMemAlloc) as the text; see Open(file).
    bool Adopt(uint8_t* block, int32_t length);
};

// Each token ends where the next scan begins, so the scan is a chain: it takes its steps on
// bits classified ahead, 64 units at a time, rather than on the units themselves.
inline bool VWScriptFile::ScanCommonToken(bool crossLine) {
    const char16_t* const p = cursor_;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Unsigned: a cursor before the block is as far from it as one after.
        uint64_t at = uint64_t(p - block_);
        if (!block_ || at >= 64 || attempt == 1) {
            // A token that runs past the block is looked for again in one from the cursor.
            if (!p || textEnd_ - p < 64 || (attempt == 1 && block_ == p)) return false;
            ClassifyBlock(p);
            at = 0;
        }
        const uint64_t others = ~blockSeparators_ >> at;
        if (!others) continue;
        const int skipped = __builtin_ctzll(others);
        const uint64_t first = at + uint64_t(skipped);
        const uint64_t passed = (blockLineFeeds_ >> at) & ((uint64_t(1) << skipped) - 1);
        if ((passed && !crossLine) || ((blockMarks_ >> first) & 1)) return false;
        const uint64_t after = first == 63 ? 0 : blockSeparators_ >> (first + 1);
        if (!after) continue;
        const uint64_t last = first + 1 + uint64_t(__builtin_ctzll(after));
        for (uint64_t f = passed; f; f &= f - 1) // a line feed or two, mostly none
            ++lineCount_;
        tokenUnits_ = tokenStart_ = block_ + first;
        tokenLength_ = int32_t(last - first);
        tokenCopied_ = false;
        cursor_ = tokenEnd_ = block_ + last;
        return true;
    }
    return false;
}
