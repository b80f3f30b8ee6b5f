/*
 * Writes time-stamped log files and sends debug text to an installed function, to stderr or to a
 * connected viewer. The log directory is shared by every log and read when one is opened, so
 * changing it leaves open files where they are. Formatted text goes through fixed stack buffers
 * and is cut to fit.
 */
#include "include/vlog.h"

#include "include/vdebugchannel.h"
#include "include/vwchar.h"
#include "platform/vclock.h"
#include "platform/vfilesys.h"

#include <cstdarg>
#include <cstring>

VLog* g_pErrLog = nullptr;

namespace {

constexpr size_t PATH_BUFFER = 260;
constexpr size_t LOG_LINE_BUFFER = 2048;
constexpr size_t DEBUG_LINE_BUFFER = 1024;
constexpr size_t DEBUG_PREFIX = 4; // "<!> " or "<-> "

char g_logDir[PATH_BUFFER] = "Logs";
VDebugOutFunc g_debugOut = nullptr;

// Formats "<!> text" or "<-> text" into out (DEBUG_LINE_BUFFER bytes), the text cut so that
// `reserve` more bytes still fit after it with the terminator. Returns the length.
size_t FormatDebugLine(char* out, bool isError, size_t reserve, const char* format, va_list args) {
    memcpy(out, isError ? "<!> " : "<-> ", DEBUG_PREFIX);
    // The room includes the terminator. With reserve 1 it is 1024 - 4 - 1 = 1019, so at most 1018
    // characters follow the prefix, a newline fits at index 1022 and the final terminator at 1023.
    const size_t room = DEBUG_LINE_BUFFER - DEBUG_PREFIX - reserve;
    const int n = vsnprintf(out + DEBUG_PREFIX, room, format, args);
    // vsnprintf returns the length the full text would have had, so a cut text must be clamped to
    // what was stored; a negative result counts as empty text.
    const size_t length = n < 0 ? 0 : (size_t(n) < room ? size_t(n) : room - 1);
    out[DEBUG_PREFIX + length] = '\0';
    return DEBUG_PREFIX + length;
}

} // namespace

VLog::~VLog() = default;

bool VLog::Open(const char* fileName, const char* title, bool append) {
    if (file_) {
        // A second Open must not leak the first stream.
        fclose(file_);
        file_ = nullptr;
    }
    // Repeated here because the default directory may never have passed through VSetLogDir.
    VCreateDirIfMissing(g_logDir);
    char path[PATH_BUFFER];
    // An empty log directory means the current one, not the root. A longer path is cut.
    if (g_logDir[0]) {
        if (snprintf(path, sizeof(path), "%s/%s", g_logDir, fileName) < 0) path[0] = '\0';
    } else
        VStrCopyCut(path, sizeof(path), fileName);
    file_ = VSysOpenFile(path, append ? "at" : "wt");
    // A failed open also returns true; file_ stays null and later Log and Close calls do nothing.
    if (!file_) return true;
    VClockDateTime now{};
    VClockLocalTime(&now);
    fprintf(file_, "%s\nCreated(or opened) on %02d/%02d/%04d %02d:%02d:%02d\n\n",
            title ? title : "", now.day, now.month, now.year, now.hour, now.minute, now.second);
    fflush(file_);
    return true;
}

bool VLog::Log(const char* text) {
    if (!file_) return true;
    VClockDateTime now{};
    VClockLocalTime(&now);
    fprintf(file_, "[%02d:%02d:%02d.%03d] %s\n", now.hour, now.minute, now.second, now.millisecond,
            text);
    // Flushed per line, so a crash of the process does not lose lines still held in the stream's
    // buffer.
    fflush(file_);
    return true;
}

bool VLog::Close() {
    if (!file_) return true;
    // Must come before fclose, as Log writes to the same stream.
    Log("Log file closed successfully!");
    fclose(file_);
    file_ = nullptr;
    return true;
}

bool LogFormat(VLog* log, const char* format, ...) {
    // A null log is accepted, so callers can pass g_pErrLog before it has been set.
    if (!log) return true;
    char line[LOG_LINE_BUFFER];
    va_list args;
    va_start(args, format);
    if (vsnprintf(line, sizeof(line), format, args) < 0) line[0] = '\0';
    va_end(args);
    return log->Log(line);
}

void VSetLogDir(const char* dir) {
    VStrCopyCut(g_logDir, sizeof(g_logDir), dir);
    const size_t length = strlen(g_logDir);
    // Open adds its own separator, so one trailing separator is dropped: "Logs/" is stored as
    // "Logs".
    if (length && (g_logDir[length - 1] == '\\' || g_logDir[length - 1] == '/'))
        g_logDir[length - 1] = '\0';
    VCreateDirIfMissing(g_logDir);
}

const char* VGetLogDir() {
    return g_logDir;
}

void VGetLocalTime(uint16_t* year, uint16_t* month, uint16_t* day, uint16_t* dayOfWeek,
                   uint16_t* hour, uint16_t* minute, uint16_t* second) {
    VClockDateTime now{};
    VClockLocalTime(&now);
    // Callers pass null for the fields they do not want.
    if (year) *year = now.year;
    if (month) *month = now.month;
    if (day) *day = now.day;
    if (dayOfWeek) *dayOfWeek = now.dayOfWeek;
    if (hour) *hour = now.hour;
    if (minute) *minute = now.minute;
    if (second) *second = now.second;
}

void VCreateDirIfMissing(const char* path) {
    if (path && path[0] && !VSysPathExists(path)) VSysMakeDir(path);
}

void VDebugOut(const char* text) {
    if (g_debugOut)
        g_debugOut(text);
    else
        fputs(text, stderr);
}

VDebugOutFunc VSetDebugOutFunc(VDebugOutFunc func) {
    // The previous function is returned so that a caller can put it back; null selects stderr
    // again.
    const VDebugOutFunc previous = g_debugOut;
    g_debugOut = func;
    return previous;
}

void VDebugPrint(bool isError, const char* format, ...) {
    char line[DEBUG_LINE_BUFFER];
    va_list args;
    va_start(args, format);
    // Reserves one byte for the newline added below, so even a cut message ends its line.
    const size_t length = FormatDebugLine(line, isError, 1, format, args);
    va_end(args);
    line[length] = '\n';
    line[length + 1] = '\0';
    VDebugOut(line);
}

void VDebugPrintRaw(bool isError, const char* format, ...) {
    char line[DEBUG_LINE_BUFFER];
    va_list args;
    va_start(args, format);
    FormatDebugLine(line, isError, 0, format, args);
    va_end(args);
    VDebugOut(line);
}

int64_t VDebugWindowPrint(uint32_t message, const char* format, ...) {
    VDebugChannelClient viewer;
    // 0 stands for no viewer and for a failed exchange, and may also be the viewer's own answer.
    if (!viewer.Connect(VDEBUG_WINDOW_TITLE)) return 0;
    char text[DEBUG_LINE_BUFFER];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The byte count leaves out the terminator and is at most 1023.
    const uint32_t bytes = n < 0 ? 0 : (size_t(n) < sizeof(text) ? uint32_t(n) : sizeof(text) - 1);
    text[bytes] = '\0';
    int64_t answer = 0;
    return viewer.Exchange(message, text, bytes, &answer) ? answer : 0;
}
