#include "regionoutput.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "include/vatomicfile.h"
#include "include/vcodepage.h"
#include "include/vtextconv.h"
#include "region/regionjson.h"
#include "region/regionpackage.h"
#include "region/regiontext.h"
#include "toolcli.h"

bool EnginePath(const std::string& utf8, char (&out)[MAX_PATH_LEN], std::ostream& err) {
    if (VUtf8ToNarrow(utf8.c_str(), out, sizeof out)) return true;
    err << utf8 << ": the path is too long, or holds characters code page " << VGetCodePage()
        << " cannot write\n";
    return false;
}

// Opens the file `path` into `file` when it is a regular file; else, or when the system
// refuses it, why not (a FIFO is never opened: it would wait for a writer).
VFileError OpenRegular(const std::string& path, std::ifstream& file) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) return {VFileFailure::NotFound, ec ? ec.value() : ENOENT};
    if (!std::filesystem::is_regular_file(status))
        return {VFileFailure::NotRegularFile, std::filesystem::is_directory(status) ? EISDIR : 0};
    errno = 0;
    file.open(path, std::ios::binary);
    if (file) return {};
    return {VFileFailureFromErrno(errno, VFileFailure::ReadError), errno};
}

void ReportPackageOpenFailure(const std::string& pack, std::ostream& err) {
    std::ifstream probe;
    const VFileError why = OpenRegular(pack, probe);
    err << pack << ": cannot open: "
        << (why.failure != VFileFailure::None ? VFileErrorText(why)
                                              : "not a package, or another program is changing it")
        << "\n";
}

namespace {

// The exit code of a failed SaveTo, with its message: a document the version cannot hold is
// the command's finding, a file that could not be written the output's failure.
int ReportSaveFailure(const std::string& file, const Region& doc, std::ostream& err) {
    err << file << ": " << RegionFailureText(doc) << "\n";
    return doc.GetLastError() == RegionError::CannotWrite ? kToolExitOutput : kToolExitFinding;
}

void ReportWritten(const std::string& file, const Region& doc, int version, std::ostream& out) {
    out << file << ": wrote version " << version << ", " << doc.allRegions.size() << " regions, "
        << doc.transportBoxes.size() << " transport boxes, " << doc.guildBuildings.size()
        << " guild buildings\n";
}

// Standard output carries the file's bytes, so what was written is said on err.
int WriteStandardOutput(const Region& doc, int version, RegionSaveForm form, std::ostream& err) {
    VAtomicFile output;
    if (!output.BeginStream(stdout) || !doc.SaveTo(output, version, form)) {
        // Said here with its reason; the stream's error is cleared so that it is said once.
        std::clearerr(stdout);
        return ReportSaveFailure("-", doc, err);
    }
    ReportWritten("-", doc, version, err);
    return kToolExitOk;
}

// The entry's new bytes are made in memory first (an unnamed temporary file), then replace
// the entry the way the editor saves one: under the package's editing lock, its table
// rewritten by the package's own close.
int WritePackageEntry(const Region& doc, const std::string& file, const std::string& pack,
                      const std::string& member, int version, RegionSaveForm form,
                      std::ostream& out, std::ostream& err) {
    char packPath[MAX_PATH_LEN];
    char name[MAX_PATH_LEN];
    // A name the code page cannot hold is refused as before anything is written.
    if (!EnginePath(pack, packPath, err) || !EnginePath(member, name, err)) return kToolExitFinding;
    {
        RegionPackageMount mount;
        char entryPath[MAX_PATH_LEN];
        PackageEntryError error = mount.Open(packPath);
        if (error == PackageEntryError::None) error = mount.EntryPath(name, entryPath);
        switch (error) {
        case PackageEntryError::None:
            break;
        case PackageEntryError::NoPackage:
        case PackageEntryError::CannotOpen:
            ReportPackageOpenFailure(pack, err);
            return kToolExitOutput;
        case PackageEntryError::BadName:
            err << file << ": the name is empty or too long\n";
            return kToolExitOutput;
        case PackageEntryError::NoEntry:
            err << pack << ": no file \"" << member
                << "\" in the package to replace (vpack add adds one); nothing is written\n";
            return kToolExitOutput;
        }
    }
    std::FILE* memory = std::tmpfile();
    VAtomicFile output;
    if (!memory || !output.BeginStream(memory) || !doc.SaveTo(output, version, form)) {
        if (memory) std::fclose(memory);
        if (!memory)
            err << file << ": cannot make a temporary file for the new bytes\n";
        else
            ReportSaveFailure(file, doc, err);
        return kToolExitOutput;
    }
    std::vector<char> bytes;
    long size = -1;
    bool read = std::fseek(memory, 0, SEEK_END) == 0 && (size = std::ftell(memory)) >= 0 &&
                std::fseek(memory, 0, SEEK_SET) == 0;
    if (read) {
        bytes.resize(size_t(size));
        read = std::fread(bytes.data(), 1, bytes.size(), memory) == bytes.size();
    }
    std::fclose(memory);
    if (!read) {
        err << file << ": cannot read back the new bytes; nothing is written\n";
        return kToolExitOutput;
    }
    switch (ReplacePackageEntry(packPath, name, bytes.data(), uint32_t(bytes.size()))) {
    case PackageReplaceResult::Replaced:
        ReportWritten(file, doc, version, out);
        return kToolExitOk;
    case PackageReplaceResult::Busy:
        err << pack << ": another program is changing the package; it is unchanged\n";
        return kToolExitOutput;
    case PackageReplaceResult::Failed:
        break;
    }
    err << pack << ": the package does not open for editing or could not be written; \"" << member
        << "\" is not replaced\n";
    return kToolExitOutput;
}

int WriteFileOutput(const Region& doc, const std::string& file, int version,
                    const RegionOutputOptions& options, std::ostream& out, std::ostream& err) {
    char path[MAX_PATH_LEN];
    if (!EnginePath(file, path, err)) return kToolExitFinding;
    VAtomicFile output;
    if (!output.Begin(path, options.force ? uint32_t(VATOMIC_FORCE) : 0u)) {
        const VFileError& error = output.LastError();
        if (output.ReadOnly())
            err << file << ": the file is read-only; it is left as it was (--force replaces it)\n";
        else
            err << file << ": cannot write: " << VFileErrorText(error) << "\n";
        return kToolExitOutput;
    }
    if (!doc.SaveTo(output, version, options.form)) return ReportSaveFailure(file, doc, err);
    if (output.OtherLinks() > 0)
        err << file << " has " << output.OtherLinks() + 1
            << " links; the others keep the old content\n";
    ReportWritten(file, doc, version, out);
    return kToolExitOk;
}

} // namespace

int WriteRegionOutput(const Region& doc, const std::string& file, int version,
                      const RegionOutputOptions& options, std::ostream& out, std::ostream& err) {
    if (file == "-") return WriteStandardOutput(doc, version, options.form, err);
    std::string pack, member;
    // An output named like a package's file always goes into the package: a plain file of
    // that name would shadow the entry on every later read.
    if (SplitPackagePath(file, &pack, &member, false))
        return WritePackageEntry(doc, file, pack, member, version, options.form, out, err);
    return WriteFileOutput(doc, file, version, options, out, err);
}
