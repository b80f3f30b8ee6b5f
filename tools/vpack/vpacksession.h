// What every vpack command shares: the engine set up for a command-line run (its error log
// relayed to standard error, and kept on disk only when asked), names converted between the
// package's code page and the disk's '/'-separated UTF-8, a progress bar on a terminal, and
// the two package kinds read through one interface. One session per process, on one thread.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "include/vfilefailure.h"

class VPackSession {
public:
    VPackSession();
    ~VPackSession(); // finalizes the file module
    VPackSession(const VPackSession&) = delete;
    VPackSession& operator=(const VPackSession&) = delete;

    // Sets up the engine's error log. With an empty `logDir` the log file lives in a private
    // folder that is removed again at once (the open log is read back through a stream of
    // its own), so no run, not even a killed one, leaves a log behind; otherwise "VF.log" is
    // written and kept in `logDir` (UTF-8). False when the log could not be set up (messages
    // are then lost).
    bool Start(const std::string& logDir);
    // Prints the engine's messages written since the last call, one "vpack: " line each, made
    // Printable; without verbose, without the engine function that wrote them.
    void RelayMessages();
    // Prints "vpack: " and the text made Printable on standard error. The engine's pending
    // lines come first when verbose and are dropped otherwise: the text says it for the user.
    void Error(const std::string& text);
    // With `verbose` (--verbose) Failure shows the engine's pending lines too.
    void SetVerbose(bool verbose) { verbose_ = verbose; }
    // Prints "vpack: FILE: WHAT: REASON" (REASON the system's words, "No such file or
    // directory"). The engine's pending lines say the same in its own terms (function names,
    // internal paths), so they come first only when verbose and are dropped otherwise.
    void Failure(const std::string& file, const std::string& what, const std::string& reason);
    // The same with the reason of `error`; an out-of-memory one is remembered (RanOutOfMemory).
    void Failure(const std::string& file, const std::string& what, const VFileError& error);
    // A failure said so far was for want of memory: the command's exit code is then the
    // memory code, whatever it would have been.
    bool RanOutOfMemory() const { return outOfMemory_; }

private:
    // Reads the engine's new lines, printing them when `show`.
    void ReadMessages(bool show);
    std::ifstream log_; // the engine's error log, read back
    long logOffset_ = 0;
    bool verbose_ = false;
    bool outOfMemory_ = false;
};

// A '/'-separated UTF-8 path as a package name: narrow text in the active code page with '\'
// separators. False when the code page cannot hold every character (or the UTF-8 is invalid).
bool ToPackName(const std::string& utf8, std::string* name);
// A package name as a '/'-separated UTF-8 path. False when the name is not valid text in
// the code page.
bool ToDiskName(const std::string& name, std::string* utf8);
// Narrow text in the code page as UTF-8, every character kept (separators too); false as
// ToDiskName.
bool ToUtf8(const std::string& text, std::string* utf8);
// UTF-8 text as a terminal can show it without being driven by it, one line: control
// characters (C0, DEL, C1) become \a \b \t \n \v \f \r or \xHH (C1 as the \xHH of its
// two UTF-8 bytes), as `ls -b` shows them, and bytes that are not UTF-8 become \xHH.
// Anything else is kept, '\' too, since it separates a package's folders (JSON output is the
// exact form).
std::string Printable(const std::string& utf8);
// A path given on the command line (UTF-8) as the engine's narrow path; false as ToPackName.
bool ToEnginePath(const std::string& utf8, std::string* path);

// A progress bar on standard error, drawn only when that is a terminal and not made quiet
// (-q); escape sequences only when TERM names a terminal that takes them (not "dumb").
class VPackProgress {
public:
    // For the whole run: no bar at all.
    static void SetQuiet(bool quiet);
    VPackProgress(const char* label, uint64_t total);
    ~VPackProgress(); // clears the bar
    void Step(uint64_t amount = 1);

private:
    void Draw(bool force);
    const char* label_;
    uint64_t total_;
    uint64_t done_ = 0;
    int shown_ = -1;
    bool active_;
    bool escapes_;
};

// One entry as both package kinds describe it.
struct VPackEntryInfo {
    std::string name; // narrow, as stored
    uint32_t offset;
    uint32_t length;
    uint32_t compressedLength;
};

// Read access to a package of either kind.
class VPackReader {
public:
    virtual ~VPackReader() = default;
    // Opens the package for reading; false when it is refused (the engine says why).
    virtual bool Open(const std::string& path, bool scrambled) = 0;
    // Why the last Open failed.
    virtual VFileError OpenFailure() const = 0;
    virtual int32_t GetSlotCount() const = 0;
    // False for a removed slot.
    virtual bool GetEntry(int32_t index, VPackEntryInfo* info) const = 0;
    // Slot of the file `name` (narrow, prepared by the package), or -1.
    virtual int32_t Find(const std::string& name) const = 0;
    // The file's data; false when it cannot be read or does not inflate, with the reason in
    // *why when asked (OutOfMemory: the bytes could not be looked at). Throws std::bad_alloc
    // when there is no memory for the data themselves.
    virtual bool Read(int32_t index, std::vector<uint8_t>* data, VFileFailure* why = nullptr) = 0;
    // The file's stored bytes, unscrambled and not inflated; false when they cannot all be
    // read. Throws std::bad_alloc as Read.
    virtual bool ReadStored(int32_t index, std::vector<uint8_t>* stored) = 0;
    // A sanity check beyond reading: the editable package's length check; always true for
    // the game package, which has none.
    virtual bool CheckEntry(int32_t index) const = 0;
    virtual void Close() = 0;
};

// The game package when `game`, else the editable package.
std::unique_ptr<VPackReader> MakeReader(bool game);

// Reads a whole disk file (UTF-8 path) as one version of it: the file's size, change time and
// identity are taken from the open file before the read and again after it, and the path is
// looked at once more, so a file rewritten, grown, cut or replaced meanwhile is refused
// instead of read as a mix. "-" is standard input, read to its end. False with the reason when it
// cannot be read, is not a regular file, is too large for a package, or changed while it was read.
bool ReadDiskFile(const std::string& utf8Path, std::vector<uint8_t>* data, std::string* why);
// A link seam, defined by no part of vpack: the tests' build of it (tests/tools/vpackstop.cpp)
// defines it to stop the run once a source file's bytes are read and before they are checked,
// so that a test can change the file, or kill the run, at that exact point.
[[gnu::weak]] void VPackAfterSourceRead();
// The same seam in extract: after an entry's temporary is written and before it is put in
// place.
[[gnu::weak]] void VPackAfterEntryWritten();
