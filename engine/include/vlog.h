// Logs and debug output. VLog writes time-stamped lines to a text file in the log directory
// ("Logs" by default), flushing after each line; g_pErrLog is the engine's error log, null
// until the file module creates it. The debug output goes to a callback when one is set,
// else to standard error; VDebugWindowPrint talks to the debug viewer (tools/vdebugview).
// Nothing here fails loudly: a missing target skips the write. Lines on one log stay whole
// across threads; the settings (log directory, callback) are set before other threads start.
#pragma once

#include <cstdint>
#include <cstdio>

class VLog {
public:
    VLog() = default;
    virtual ~VLog(); // does not close the file: owners call Close first
    VLog(const VLog&) = delete;
    VLog& operator=(const VLog&) = delete;

    // Creates the log directory if missing and opens <log directory>/fileName (cut to 259
    // characters) for appending or truncating, then writes the header: title, the line
    // "Created(or opened) on dd/mm/yyyy hh:mm:ss" and an empty line. Returns true even when
    // the file could not be opened; such a log skips every write.
    bool Open(const char* fileName, const char* title, bool append);
    // Writes "[hh:mm:ss.mmm] text" and a line feed, then flushes. Returns true; nothing is
    // written while the log is closed.
    bool Log(const char* text);
    // Logs "Log file closed successfully!" and closes the file. Returns true; a closed log
    // writes nothing and may be opened again.
    bool Close();
    bool IsOpen() const { return file_ != nullptr; }

private:
    FILE* file_ = nullptr;
};

extern VLog* g_pErrLog; // the error log; owned and set by the file module

// Formats into 2048 bytes (text cut to 2047 characters) and writes it with log->Log.
// The one way the engine reports a failure: a null log (no file module) writes nothing, so
// callers pass g_pErrLog as it is. Returns true.
bool LogFormat(VLog* log, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Sets the log directory (cut to 259 characters, one trailing '\' or '/' removed from a
// non-empty text) and creates it if missing.
void VSetLogDir(const char* dir);
const char* VGetLogDir(); // the current log directory

// Reads the local time once and stores each requested part (any pointer may be null).
// dayOfWeek is 0 for Sunday.
void VGetLocalTime(uint16_t* year, uint16_t* month, uint16_t* day, uint16_t* dayOfWeek,
                   uint16_t* hour, uint16_t* minute, uint16_t* second);

// Creates the directory path (narrow text in the active code page, '\' or '/' separated) if
// nothing exists there. Only the last level is created; a failure is silent.
void VCreateDirIfMissing(const char* path);

// The debug output. A callback receives each text instead of standard error.
using VDebugOutFunc = int (*)(const char* text);
void VDebugOut(const char* text);
// Installs func (null restores standard error) and returns the previous callback.
VDebugOutFunc VSetDebugOutFunc(VDebugOutFunc func);
// Formats "<!> text\n" (isError) or "<-> text\n" into 1024 bytes (text cut to 1018
// characters) and hands it to VDebugOut.
void VDebugPrint(bool isError, const char* format, ...) __attribute__((format(printf, 2, 3)));
// As VDebugPrint without the line feed (text cut to 1019 characters).
void VDebugPrintRaw(bool isError, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The debug viewer's title; its channel is named after it.
inline constexpr const char* VDEBUG_WINDOW_TITLE = "Vantor Debug Window";
// Sends the message value, the byte count and the formatted text (cut to 1023 characters) to
// the debug viewer and waits for its answer. Returns the viewer's answer, or 0 when no viewer
// listens (nothing is formatted then) or the exchange failed.
int64_t VDebugWindowPrint(uint32_t message, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
