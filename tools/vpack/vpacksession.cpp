/*
 * Relays the engine's log lines to standard error, converts text between UTF-8 and the active code
 * page, escapes it for a terminal, draws a progress bar, and reads packages and disk files for the
 * commands. Start opens log_ and sets logOffset_ past the header; later messages go through
 * ReadMessages, which moves that offset on whether or not the lines are shown. The name
 * conversions share Convert, which refuses text that would lose characters. PackReader puts both
 * package types behind VPackReader, with overloads chosen by package and entry type covering the
 * differences between them.
 */
#include "vpacksession.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "include/vfilemodule.h"
#include "include/vfilepackage.h"
#include "include/vfilepackgame.h"
#include "include/vfilesys.h"
#include "include/vlog.h"
#include "include/vprocess.h"
#include "include/vsafedir.h"
#include "include/vtextconv.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kUtf8 = 65001;

// One conversion through UTF-16; false when the converter refuses.
bool ConvertOnce(uint32_t fromCp, uint32_t toCp, const std::string& in, std::string* out) {
    // A length of -1 means "up to and including the terminating NUL", so the count covers the
    // terminator, and text with a NUL inside is converted only up to it.
    const int wideCount = VMultiByteToWideCharCP(fromCp, in.c_str(), -1, nullptr, 0);
    if (wideCount <= 0) return false;
    std::u16string wide(size_t(wideCount), u'\0');
    if (VMultiByteToWideCharCP(fromCp, in.c_str(), -1, wide.data(), wideCount) != wideCount)
        return false;
    const int narrowCount = VWideCharToMultiByteCP(toCp, wide.c_str(), -1, nullptr, 0);
    if (narrowCount <= 0) return false;
    out->assign(size_t(narrowCount), '\0');
    if (VWideCharToMultiByteCP(toCp, wide.c_str(), -1, out->data(), narrowCount) != narrowCount)
        return false;
    // Drops the terminator that the count included: "abc" gives narrowCount 4 and a string of 3.
    out->resize(size_t(narrowCount) - 1);
    return true;
}

// Converts with a round trip: the result must give back exactly the source bytes, so a
// character that became '?' or U+FFFD on either way is caught.
bool Convert(uint32_t fromCp, uint32_t toCp, const std::string& in, std::string* out) {
    // Empty text needs no converter, so it succeeds in any code page.
    if (in.empty()) {
        out->clear();
        return true;
    }
    // The result is built in a local and moved out only after the comparison, so *out keeps its
    // old value on failure. Text with a NUL inside fails here too, because the way back yields
    // only the part before it.
    std::string there, back;
    if (!ConvertOnce(fromCp, toCp, in, &there) || !ConvertOnce(toCp, fromCp, there, &back) ||
        back != in)
        return false;
    *out = std::move(there);
    return true;
}

// Works byte by byte, so callers give it UTF-8, where '/' and '\' never occur as part of a longer
// character.
std::string Replace(std::string text, char from, char to) {
    for (char& c : text)
        if (c == from) c = to;
    return text;
}

// The two package kinds take their entries differently; these overloads are the only
// difference the reader below needs to know.
std::string EntryName(const VFilePackage::FILEENTRY& e) {
    // The name is a fixed array; strnlen bounds the scan, so a name that fills it without a
    // terminator is still read correctly.
    return std::string(e.name, strnlen(e.name, sizeof(e.name)));
}
std::string EntryName(const VFilePackGame::FILEENTRY& e) {
    return e.name;
}
bool ReadEntry(VFilePackage& pack, const VFilePackage::FILEENTRY& e, void* data, uint32_t* n,
               VFileError* error) {
    return pack.ReadFile(e, data, n, error);
}
bool ReadEntry(VFilePackGame& pack, const VFilePackGame::FILEENTRY& e, void* data, uint32_t* n,
               VFileError* error) {
    return pack.ReadFile(&e, data, n, error);
}
bool ReadStoredEntry(VFilePackage& pack, const VFilePackage::FILEENTRY& e, void* data,
                     uint32_t* n) {
    return pack.ReadCompressedFile(e, data, n);
}
bool ReadStoredEntry(VFilePackGame& pack, const VFilePackGame::FILEENTRY& e, void* data,
                     uint32_t* n) {
    return pack.ReadCompressedFile(&e, data, n);
}
// The editable package copies its entries out; the game package keeps them as records.
bool EntryAt(const VFilePackage& pack, int32_t index, VFilePackage::FILEENTRY* out) {
    return pack.GetEntry(index, out);
}
bool EntryAt(const VFilePackGame& pack, int32_t index, VFilePackGame::FILEENTRY* out) {
    const VFilePackGame::FILEENTRY* e = pack.GetEntry(index);
    // Copies the record, so both package kinds hand the reader an entry of its own; *out is
    // untouched when the slot gives no record.
    if (e) *out = *e;
    return e != nullptr;
}
int32_t FindEntry(const VFilePackage& pack, const std::string& name) {
    VFilePackage::FILEENTRY copy;
    int32_t index = -1;
    return pack.GetFileEntry(name.c_str(), &copy, &index) ? index : -1;
}
int32_t FindEntry(const VFilePackGame& pack, const std::string& name) {
    const VFilePackGame::FILEENTRY* e = pack.GetFileEntry(name.c_str());
    // The slot number is the distance from record 0, which relies on the package keeping its
    // records in one contiguous array.
    return e ? int32_t(e - pack.GetEntry(0)) : -1;
}
VFileError OpenError(const VFilePackage& pack) {
    return pack.LastError();
}
VFileError OpenError(const VFilePackGame& pack) {
    return pack.OpenError();
}
// Only the editable package keeps a check beyond reading.
bool CheckEntryValid(const VFilePackage& pack, const VFilePackage::FILEENTRY& e) {
    return pack.CheckFileEntryValid(e);
}
bool CheckEntryValid(const VFilePackGame&, const VFilePackGame::FILEENTRY&) {
    return true;
}

// Each method fetches its entry by slot and passes it to the overloads above. A further package
// kind needs a FILEENTRY type and its own set of those overloads, not a change here.
template <class Pack> class PackReader : public VPackReader {
public:
    ~PackReader() override { Close(); }
    bool Open(const std::string& path, bool scrambled) override {
        open_ = pack_.Open(path.c_str(), "", PACK_OPEN_READ_ONLY, scrambled);
        return open_;
    }
    VFileError OpenFailure() const override { return OpenError(pack_); }
    int32_t GetSlotCount() const override { return pack_.GetEntryCount(); }
    bool GetEntry(int32_t index, VPackEntryInfo* info) const override {
        typename Pack::FILEENTRY entry;
        if (!EntryAt(pack_, index, &entry)) return false;
        const auto* e = &entry;
        info->name = EntryName(*e);
        info->offset = e->offset;
        info->length = e->length;
        info->compressedLength = e->compressedLength;
        return true;
    }
    int32_t Find(const std::string& name) const override { return FindEntry(pack_, name); }
    bool Read(int32_t index, std::vector<uint8_t>* data, VFileFailure* why) override {
        typename Pack::FILEENTRY entry;
        if (!EntryAt(pack_, index, &entry)) return false;
        const auto* e = &entry;
        // At least one byte is allocated, so an empty file still gives the package a real buffer
        // address. n carries the true length, and the resize after the read brings the vector back
        // to 0.
        data->resize(e->length ? e->length : 1);
        uint32_t n = e->length;
        VFileError error;
        if (!ReadEntry(pack_, *e, data->data(), &n, &error)) {
            if (why) *why = error.failure;
            return false;
        }
        data->resize(n);
        return true;
    }
    bool ReadStored(int32_t index, std::vector<uint8_t>* stored) override {
        typename Pack::FILEENTRY entry;
        if (!EntryAt(pack_, index, &entry)) return false;
        const auto* e = &entry;
        stored->resize(e->compressedLength ? e->compressedLength : 1);
        uint32_t n = e->compressedLength;
        // Stored bytes must arrive in full: a count other than compressedLength is a failure,
        // whereas Read takes the count it is given.
        if (!ReadStoredEntry(pack_, *e, stored->data(), &n) || n != e->compressedLength)
            return false;
        stored->resize(n);
        return true;
    }
    bool CheckEntry(int32_t index) const override {
        typename Pack::FILEENTRY entry;
        return EntryAt(pack_, index, &entry) && CheckEntryValid(pack_, entry);
    }
    void Close() override {
        // The flag makes a second Close do nothing, which matters because the destructor closes
        // again after an explicit call.
        if (open_) pack_.Close();
        open_ = false;
    }

private:
    Pack pack_;
    bool open_ = false;
};

} // namespace

VPackSession::VPackSession() = default;

VPackSession::~VPackSession() {
    // Pending lines are printed before the module goes down; lines logged by the finalizing itself
    // are not relayed.
    RelayMessages();
    VFileModuleFinalize();
}

bool VPackSession::Start(const std::string& logDir) {
    // The engine writes its reasons to a log file, and RelayMessages shows its lines.
    std::error_code ec;
    fs::path folder = logDir;
    if (logDir.empty()) {
        // A private folder no one else can have made, gone again before the first message.
        const fs::path temp = fs::temp_directory_path(ec);
        if (ec) return false;
        for (int attempt = 0;; ++attempt) {
            folder = temp / ("vpack-log-" + std::to_string(VSysProcessId()) + "-" +
                             std::to_string(attempt));
            // create_directory returns false without an error when the name already exists, so the
            // next number is tried: vpack-log-4242-0, then vpack-log-4242-1. A real error ends the
            // search at once, and so does number 100 being taken.
            if (fs::create_directory(folder, ec)) break;
            if (ec || attempt == 100) return false;
        }
        // The folder is closed to other users before the engine creates its log in it.
        fs::permissions(folder, fs::perms::owner_all, ec);
    }
    std::string narrow;
    if (!ToEnginePath(folder.string(), &narrow)) return false;
    // The folder has to be set before the module starts, since the log opened below is expected
    // there.
    VSetLogDir(narrow.c_str());
    const bool made = VFileModuleInit("");
    const fs::path file = folder / "VF.log";
    // Opening at the end makes tellg give the current size, and binary mode keeps offsets equal to
    // byte counts.
    log_.open(file, std::ios::binary | std::ios::ate);
    // The header lines are not messages.
    if (log_) logOffset_ = long(log_.tellg());
    if (logDir.empty()) {
        // log_ has to be open by now: once the name is gone, the log can be reached only through
        // handles that already exist.
        fs::remove(file, ec);
        fs::remove(folder, ec);
    }
    return made && log_.is_open();
}

void VPackSession::RelayMessages() {
    ReadMessages(true);
}

namespace {

// An engine line without the function that wrote it ("VFilePackage::Open(), Incorrect
// version!" says "Incorrect version!"): the name means something only to its developers.
std::string WithoutWriter(const std::string& text) {
    const size_t comma = text.find(", ");
    if (comma == std::string::npos || comma == 0) return text;
    // A writer's name holds only these characters, so a space before the comma marks ordinary
    // text: "Cannot open file, giving up" is returned whole. In the example above the comma is at
    // 20 and the message starts at 22.
    for (size_t i = 0; i < comma; ++i) {
        const char c = text[i];
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '(' ||
              c == ')'))
            return text;
    }
    const bool named = text.compare(0, 1, "V") == 0 || text.find("::") < comma ||
                       text.compare(comma - 2, 2, "()") == 0;
    return named ? text.substr(comma + 2) : text;
}

} // namespace

void VPackSession::ReadMessages(bool show) {
    if (!log_.is_open()) return;
    // The previous call ended at end of file and left the stream's failure bits set; without
    // clearing them no new line could be read.
    log_.clear();
    log_.seekg(logOffset_);
    std::string line;
    while (std::getline(log_, line)) {
        // getline reports end of file when it runs out before a newline. Leaving logOffset_ alone
        // makes the next call read that line again from its start.
        if (log_.eof()) // an unfinished line waits for the next call
            break;
        logOffset_ = long(log_.tellg());
        // "[hh:mm:ss.mmm] text": the time stamp means nothing on a terminal.
        const size_t close = line.find("] ");
        const std::string text = line.size() && line[0] == '[' && close != std::string::npos
                                     ? line.substr(close + 2)
                                     : line;
        // The offset has already moved past this line, so a line skipped here does not come back
        // in a later call.
        if (!show || text.empty() || text == "Log file closed successfully!") continue;
        std::string shown;
        // A line that is not valid in the code page is passed on as raw bytes, and Printable then
        // shows the odd ones as \xHH.
        const std::string line = verbose_ ? text : WithoutWriter(text);
        std::fprintf(stderr, "vpack: %s\n", Printable(ToUtf8(line, &shown) ? shown : line).c_str());
    }
}

void VPackSession::Error(const std::string& text) {
    // The engine's pending lines say the same in its own terms.
    ReadMessages(verbose_);
    std::fprintf(stderr, "vpack: %s\n", Printable(text).c_str());
}

void VPackSession::Failure(const std::string& file, const std::string& what,
                           const std::string& reason) {
    // Run even when not verbose: reading without showing discards the pending lines, so a later
    // RelayMessages does not repeat this failure.
    ReadMessages(verbose_);
    std::fprintf(stderr, "vpack: %s\n", Printable(file + ": " + what + ": " + reason).c_str());
}

void VPackSession::Failure(const std::string& file, const std::string& what,
                           const VFileError& error) {
    // Sticky: once set, a later failure of another kind does not clear it.
    outOfMemory_ = outOfMemory_ || error.failure == VFileFailure::OutOfMemory;
    Failure(file, what, std::string(VFileErrorText(error)));
}

bool ToPackName(const std::string& utf8, std::string* name) {
    // Separators are swapped while the text is still UTF-8. In some double-byte code pages the
    // byte of '\' is also the second half of a character, so swapping narrow text could damage
    // names; ToDiskName converts first for the same reason.
    return Convert(kUtf8, VGetCodePage(), Replace(utf8, '/', '\\'), name);
}

bool ToDiskName(const std::string& name, std::string* utf8) {
    std::string text;
    if (!ToUtf8(name, &text)) return false;
    *utf8 = Replace(text, '\\', '/');
    return true;
}

bool ToUtf8(const std::string& text, std::string* utf8) {
    return Convert(VGetCodePage(), kUtf8, text, utf8);
}

std::string Printable(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    const auto hex = [&out](unsigned char c) {
        static const char digits[] = "0123456789abcdef";
        out += "\\x";
        out += digits[c >> 4];
        out += digits[c & 15];
    };
    const size_t n = utf8.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x20 || c == 0x7F) {
            static const char* const named = "abtnvfr"; // 0x07 to 0x0D
            if (c >= 0x07 && c <= 0x0D) {
                out += '\\';
                // Indexes the letters by distance from 0x07: a newline, 0x0A, is index 3 and
                // prints as \n.
                out += named[c - 0x07];
            } else {
                hex(c);
            }
            ++i;
            continue;
        }
        if (c < 0x80) {
            out += char(c);
            ++i;
            continue;
        }
        // The length of a well-formed sequence starting here, or 0.
        size_t length = c >= 0xC2 && c <= 0xDF   ? 2
                        : c >= 0xE0 && c <= 0xEF ? 3
                        : c >= 0xF0 && c <= 0xF4 ? 4
                                                 : 0;
        // A sequence cut off by the end of the text counts as malformed, which also keeps the
        // checks below inside the string.
        if (length && i + length > n) length = 0;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(utf8[i + k]) & 0xC0) != 0x80) length = 0;
        // The second byte decides these cases: ED A0 80 would encode the surrogate U+D800, so it
        // is refused and comes out as \xed\xa0\x80.
        if (length >= 3) {
            const unsigned char d = static_cast<unsigned char>(utf8[i + 1]);
            // Overlong forms, surrogates and values past U+10FFFF.
            if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0) || (c == 0xF0 && d < 0x90) ||
                (c == 0xF4 && d >= 0x90))
                length = 0;
        }
        // C1 controls are U+0080 to U+009F, in UTF-8 C2 80 to C2 9F. They are well formed but can
        // drive a terminal, so U+009B prints as \xc2\x9b.
        const bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(utf8[i + 1]) < 0xA0;
        if (length == 0 || c1) {
            for (size_t k = 0; k < (c1 ? 2 : 1); ++k)
                hex(static_cast<unsigned char>(utf8[i + k]));
            // After a malformed byte only that byte is skipped, so a valid character right behind
            // it is still recognised.
            i += c1 ? 2 : 1;
            continue;
        }
        out.append(utf8, i, length);
        i += length;
    }
    return out;
}

bool ToEnginePath(const std::string& utf8, std::string* path) {
    // Unlike ToPackName, this leaves the separators as they are.
    return Convert(kUtf8, VGetCodePage(), utf8, path);
}

namespace {

bool g_progressQuiet = false;

// A terminal that takes escape sequences: TERM names one other than "dumb".
bool TerminalTakesEscapes() {
    const char* term = std::getenv("TERM");
    return term && *term && std::strcmp(term, "dumb") != 0;
}

} // namespace

void VPackProgress::SetQuiet(bool quiet) {
    g_progressQuiet = quiet;
}

// The label pointer is kept, not copied, so the text must outlive the bar. escapes_ reads active_,
// which works because active_ is declared first in the class. Quiet is looked at only here, so
// SetQuiet does not affect a bar that already exists.
VPackProgress::VPackProgress(const char* label, uint64_t total)
    : label_(label), total_(total), active_(!g_progressQuiet && VSysIsTerminal(2) && total > 0),
      escapes_(active_ && TerminalTakesEscapes()) {
    Draw(true);
}

VPackProgress::~VPackProgress() {
    // The 48 columns beside the label are " [" (2), the bar (40), "] " (2) and the percentage (4),
    // so a change to the format in Draw must be matched here.
    if (active_ && shown_ >= 0) {
        // Without escapes the line is cleared with spaces as wide as the bar.
        if (escapes_)
            std::fprintf(stderr, "\r\033[K");
        else
            std::fprintf(stderr, "\r%*s\r", int(std::strlen(label_)) + 48, "");
        std::fflush(stderr);
    }
}

void VPackProgress::Step(uint64_t amount) {
    done_ += amount;
    Draw(false);
}

void VPackProgress::Draw(bool force) {
    if (!active_) return;
    // Rounds down, so 999 of 1000 shows 99 and 100 appears only when the work is done; steps
    // beyond the total stay at 100.
    const int percent = int(done_ >= total_ ? 100 : done_ * 100 / total_);
    // Redraws only when the percentage changes, so many small steps cost little output.
    if (!force && percent == shown_) return;
    shown_ = percent;
    char bar[41];
    // At 37 percent, 37 * 40 / 100 gives 14 filled cells.
    const int filled = percent * 40 / 100;
    for (int i = 0; i < 40; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[40] = '\0';
    std::fprintf(stderr, "\r%s [%s] %3d%%", label_, bar, percent);
    std::fflush(stderr);
}

std::unique_ptr<VPackReader> MakeReader(bool game) {
    if (game) return std::make_unique<PackReader<VFilePackGame>>();
    return std::make_unique<PackReader<VFilePackage>>();
}

namespace {

// The same file in the same state: same identity, size and change time.
bool SameState(const VSysFileInfo& a, const VSysFileInfo& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.changeTime == b.changeTime;
}

// The state of the file the path names now; false when it names none.
bool PathState(const std::string& utf8Path, VSysFileInfo* info) {
    // Opens the path afresh instead of using the handle being read, which is how a file swapped in
    // under the same name is noticed.
    std::FILE* file = std::fopen(utf8Path.c_str(), "rb");
    if (!file) return false;
    const bool known = VSysStreamInfo(file, info);
    std::fclose(file);
    return known;
}

} // namespace

bool ReadDiskFile(const std::string& utf8Path, std::vector<uint8_t>* data, std::string* why) {
    if (utf8Path == "-") {
        // Standard input, read to its end: a stream, so there is no other version to compare.
        data->clear();
        uint8_t chunk[1 << 16];
        for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0;) {
            // Checked before the chunk is added, so memory stays bounded on an endless stream;
            // input of exactly PACK_MAX_STORED bytes is already refused.
            if (data->size() + got >= PACK_MAX_STORED) {
                *why = "standard input is too large for a package";
                return false;
            }
            data->insert(data->end(), chunk, chunk + got);
        }
        // fread returns 0 both at the end and on an error; only ferror tells them apart.
        if (!std::ferror(stdin)) return true;
        *why = "cannot read standard input";
        return false;
    }
    // Opening a FIFO would wait for a writer, so only what looks like a regular file is opened.
    std::error_code ec;
    const fs::file_status status = fs::status(utf8Path, ec);
    const auto refuse = [&](const VFileError& error) {
        *why = utf8Path + ": cannot open: " + VFileErrorText(error);
        return false;
    };
    if (!fs::exists(status)) return refuse({VFileFailure::NotFound, ec ? ec.value() : ENOENT});
    if (!fs::is_regular_file(status))
        return refuse({VFileFailure::NotRegularFile, fs::is_directory(status) ? EISDIR : 0});
    // Cleared so that a value left by an earlier call is not reported as the reason.
    errno = 0;
    std::FILE* file = std::fopen(utf8Path.c_str(), "rb");
    VSysFileInfo before{}, after{}, now{};
    if (!file) return refuse({VFileFailureFromErrno(errno, VFileFailure::ReadError), errno});
    // Asked again of the open file, because the path may have come to name something else since
    // the status check.
    if (!VSysStreamInfo(file, &before) || !before.isRegular) {
        std::fclose(file);
        return refuse({VFileFailure::NotRegularFile, 0});
    }
    if (uint64_t(before.size) >= PACK_MAX_STORED) {
        std::fclose(file);
        *why = utf8Path + " is too large for a package";
        return false;
    }
    data->resize(size_t(before.size));
    const size_t got = data->empty() ? 0 : std::fread(data->data(), 1, data->size(), file);
    char more;
    // Tries one byte past the recorded size to catch growth: if 10 bytes were recorded and the
    // file now has 12, the extra read succeeds and the file is refused. A shorter file fails the
    // first comparison.
    const bool atEnd = got == data->size() && std::fread(&more, 1, 1, file) == 0;
    const bool failed = std::ferror(file) != 0;
    // A weak function that is not defined has a null address, hence the test before the call.
    if (VPackAfterSourceRead) VPackAfterSourceRead();
    // The first pair catches writes to the file itself, the second a replacement of the path,
    // which the open handle cannot see. The file stays open until both are done, so its inode
    // number cannot be reused by a new file meanwhile.
    const bool stable = VSysStreamInfo(file, &after) && SameState(before, after) &&
                        PathState(utf8Path, &now) && SameState(before, now);
    std::fclose(file);
    // Tested before the change check, since a read error also leaves the data short and would
    // otherwise be reported as a change.
    if (failed) {
        *why = utf8Path + ": cannot read: " + VFileErrorText({VFileFailure::ReadError, EIO});
        return false;
    }
    if (!atEnd || !stable) {
        *why = utf8Path + " changed while it was read; it is left out";
        return false;
    }
    return true;
}
