// VScriptFile: the 8-bit twin of VWScriptFile. A text file in any code page held in memory and
// read token by token with the same separators (bytes up to 32, ',' and ';'), comments,
// quoting, line rules and 2047-byte limit; bytes of 0x80 and above are token bytes. The object
// owns its copy of the text; fileData <= cursor <= textEnd. One thread at a time.
#pragma once

#include <cstdint>

class VFile;

class VScriptFile {
public:
    static constexpr int MAX_TOKEN_LEN = 2048; // bytes of token, terminator included

    VScriptFile();
    virtual ~VScriptFile(); // runs Close

    // Loads a file through a file image (empty folder, VF_READ | VF_BINARY | VF_TEMP_BUFFER).
    // False when it cannot be loaded or Open(file) fails. Call on a closed object only.
    bool Open(const char* path);
    // Loads the whole content of an open file, any bytes. True for an empty file (nothing
    // loaded); false, with a message, when no memory can be had or the read is short.
    bool Open(VFile* file);
    void Close();
    void ResetScriptFile();

    // As VWScriptFile::GetNextToken, over bytes.
    bool GetNextToken(bool crossLine);
    bool PeekNextToken(bool crossLine);
    bool MatchToken(const char* text); // ASCII letters compared without case
    bool SkipLine();                   // true

    const char* GetToken() const { return token_; }
    int32_t GetLineCount() const { return lineCount_; }
    bool IsLoaded() const { return fileData_ != nullptr; }

    VScriptFile(const VScriptFile&) = delete;
    VScriptFile& operator=(const VScriptFile&) = delete;

private:
    char token_[MAX_TOKEN_LEN];
    uint8_t* fileData_; // the text, owned
    const uint8_t* textEnd_;
    const uint8_t* cursor_;
    int32_t lineCount_;
};
