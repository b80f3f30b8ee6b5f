#include "vpackcommands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "include/vfilepackage.h"
#include "include/vfilesys.h"
#include "include/vpackdirtree.h"
#include "include/vpackformat.h"
#include "include/vpackjournal.h"
#include "include/vpackstorage.h"
#include "include/vprocess.h"
#include "include/vsafedir.h"
#include "toolcli.h"
#include "vpackdiagnose.h"
#include "vpackjobs.h"
#include "vpackmatch.h"
#include "vpacktemp.h"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Bytes the items of a threaded run may hold, from their start until they are used in order.
constexpr uint64_t kBytesInFlight = uint64_t(256) << 20;

// With --verbose, says when a run had to do with fewer threads than it asked for.
void SayThreads(VPackSession& session, const VPackOptions& options, const VOrderedRun& run) {
    if (!options.verbose) return;
    const std::string note = run.ThreadsNote();
    if (!note.empty()) session.Error(note);
}

} // namespace

// The text always has eight digits, so 5 becomes 0x00000005; with the terminator that is 11 bytes
// of the 16.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", value);
    return text;
}

// A name that does not convert is shown byte by byte, with 0x81 turned into the four characters
// \x81. The result is then plain ASCII, which matters because the JSON library throws on text that
// is not UTF-8. Control characters pass through, so text output still needs Printable.
std::string ShownName(const std::string& name) {
    std::string utf8;
    if (ToUtf8(name, &utf8)) return utf8;
    std::string out;
    // The byte must be unsigned: as a negative char it would pass the test for ASCII and be copied
    // raw.
    for (unsigned char c : name) {
        char esc[8];
        if (c < 0x80) {
            out += char(c);
        } else {
            std::snprintf(esc, sizeof(esc), "\\x%02x", c);
            out += esc;
        }
    }
    return out;
}

namespace {

// The engine opens files by a code page path, while messages and std::filesystem go on using
// options.package as typed. Both forms are needed, so the converted one is kept apart.
bool OpenPath(VPackSession& session, const VPackOptions& options, std::string* path) {
    if (ToEnginePath(options.package, path)) return true;
    session.Error("the package path " + options.package + " cannot be held in the code page");
    return false;
}

// Says why the package at the engine's `path` did not open. One that reads as damaged but
// opens with the other scrambling setting is named for that setting.
void SayOpenFailure(VPackSession& session, const VPackOptions& options, const std::string& path,
                    const VFileError& error) {
    if (error.failure == VFileFailure::Damaged) {
        VPackStorage storage;
        PACKLAYOUT layout;
        const bool otherOpens =
            VPackOpenForReading(&storage, path.c_str(), "VPackOpenForReading()") &&
            VPackReadLayout(&storage, "VFilePackage", path.c_str(), !options.scrambled, &layout);
        storage.Close();
        if (otherOpens) {
            session.Failure(options.package, "cannot open",
                            options.scrambled
                                ? "its contents are not scrambled (leave out --scrambled)"
                                : "its contents are scrambled (give --scrambled)");
            return;
        }
    }
    session.Failure(options.package, "cannot open", error);
}

// Opens an existing editable package for writing, or creates one.
bool OpenEditable(VPackSession& session, const VPackOptions& options, int mode,
                  VFilePackage* pack) {
    std::string path;
    if (!OpenPath(session, options, &path)) return false;
    if (pack->Open(path.c_str(), "", mode, options.scrambled)) return true;
    SayOpenFailure(session, options, path, pack->LastError());
    return false;
}

} // namespace

bool OpenReader(VPackSession& session, const VPackOptions& options, VPackReader* reader) {
    std::string path;
    if (!OpenPath(session, options, &path)) return false;
    if (reader->Open(path, options.scrambled)) return true;
    SayOpenFailure(session, options, path, reader->OpenFailure());
    return false;
}

namespace {

// Closes the package written to: kToolExitOk, else (the reason said) kToolExitMemory when
// memory ran out and kToolExitOutput when the package could not be written.
int ClosePackage(VPackSession& session, const VPackOptions& options, VFilePackage* pack) {
    if (pack->Close()) return kToolExitOk;
    const VFileError error = pack->LastError();
    session.Error("writing " + options.package + " failed" +
                  (error.failure != VFileFailure::None ? std::string(": ") + VFileErrorText(error)
                                                       : std::string()));
    return error.failure == VFileFailure::OutOfMemory ? kToolExitMemory : kToolExitOutput;
}

// The two forms travel together, so sorting by name keeps each file's source path with it.
struct DiskFile {
    std::string path; // UTF-8 on disk
    std::string name; // narrow package name
};

// Where an entry would land under the extraction folder, or false (with the reason) when its
// name could leave it. Leading separators are taken off (`*stripped` then says so): such a
// name is read as beneath the folder.
bool SafeRelative(const std::string& name, std::string* relative, bool* stripped,
                  std::string* why) {
    std::string utf8;
    if (!ToDiskName(name, &utf8)) {
        *why = "its name is not valid text in the code page";
        return false;
    }
    // For "//a/b" begin is 2 and "a/b" remains, with *stripped set. For "///" there is no other
    // character, so the whole text is erased and the name is refused as empty. An empty name does
    // not count as stripped.
    const size_t begin = utf8.find_first_not_of('/');
    *stripped = begin != 0 && !utf8.empty();
    utf8.erase(0, begin == std::string::npos ? utf8.size() : begin);
    if (utf8.empty()) {
        *why = "it has no name";
        return false;
    }
    // Only the first part is searched, so "C:/x" is refused and "a/b:c" is not. Because leading
    // separators are gone by now, "/C:/x" is caught as well.
    if (utf8.substr(0, utf8.find('/')).find(':') != std::string::npos) {
        *why = "its name starts with a drive";
        return false;
    }
    size_t start = 0;
    for (;;) {
        // Each turn takes the part between two separators. In "a/../b" the first part is "a", then
        // start moves to 2 and the part is "..", which is refused. After a trailing separator, as
        // in "a/", start equals the length and the last part is empty.
        const size_t slash = utf8.find('/', start);
        const std::string part =
            utf8.substr(start, slash == std::string::npos ? slash : slash - start);
        if (part == "..") {
            *why = "its name would lead outside the folder";
            return false;
        }
        // Were these let through, "a//b" and "a/b" would be two different texts for one place on
        // disk, and extract could not see by comparing paths that it had written there before.
        if (part.empty() || part == ".") {
            *why = "its name has an empty or '.' part";
            return false;
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    *relative = utf8;
    // *relative is set only on this path and *why only on a refusal, so a caller may use *why to
    // tell that something was wrong.
    return true;
}

// A name for the package from a '/'-separated relative UTF-8 path.
bool MakeName(VPackSession& session, const std::string& relative, std::string* name) {
    if (!ToPackName(relative, name)) {
        session.Error("refusing " + relative + ": the code page cannot hold its name");
        return false;
    }
    // The length is counted in bytes of the converted name, not of the UTF-8 that was typed. A
    // name of exactly PACK_NAME_SIZE bytes is refused too, which leaves room for the terminator in
    // a buffer of that size.
    if (name->size() >= PACK_NAME_SIZE) {
        session.Error("refusing " + relative + ": its name is longer than 259 characters");
        return false;
    }
    return true;
}

// True for a control character: C0, DEL, or C1 in its UTF-8 form.
bool HasControl(const std::string& utf8) {
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x20 || c == 0x7F ||
            (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0))
            return true;
    }
    return false;
}

// A name to store: as MakeName, and only one that every listing shows plainly and that
// extract writes where it says (checked as the package will store it, normalized).
bool MakeStoredName(VPackSession& session, const std::string& relative, std::string* name) {
    if (!MakeName(session, relative, name)) return false;
    std::string why;
    if (HasControl(relative)) {
        why = "its name has a control character";
    } else {
        // MakeName has limited the length, so the copy is not cut short. Only this copy is
        // normalized; *name keeps the form MakeName gave it.
        char normal[PACK_NAME_SIZE];
        std::snprintf(normal, sizeof(normal), "%s", name->c_str());
        NormalizeFileName(normal);
        std::string onDisk;
        bool stripped = false;
        // SafeRelative fills why itself when it refuses. When it accepts a name but had to strip
        // it, the name is refused here all the same: extract tolerates leading separators in
        // existing packages, but new entries may not have them.
        if (SafeRelative(normal, &onDisk, &stripped, &why) && stripped)
            why = "its name is absolute";
    }
    if (why.empty()) return true;
    session.Error("refusing " + relative + ": " + why);
    return false;
}

// Every regular file under `root`, named by `prefix` and its path below root, in name order.
// The package being written is left out when it lies in the tree, and so is what `excluded`
// matches (a folder with all below it).
bool CollectTree(VPackSession& session, const fs::path& root, const std::string& prefix,
                 const std::string& package, const VPackPatterns& excluded,
                 std::vector<DiskFile>* files, int* skipped) {
    std::error_code ec;
    std::vector<DiskFile> found;
    bool ok = true;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const std::string relative = prefix + it->path().lexically_relative(root).generic_string();
        if (!excluded.Empty() && excluded.Matches(relative)) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_symlink(ec)) {
            session.Error("skipping " + it->path().string() + ": links are not packed");
            ++*skipped;
            continue;
        }
        if (it->is_directory(ec)) continue;
        if (!it->is_regular_file(ec)) {
            const fs::file_type type = it->symlink_status(ec).type();
            session.Error("skipping " + it->path().string() + ": " +
                          (type == fs::file_type::fifo     ? "FIFOs"
                           : type == fs::file_type::socket ? "sockets"
                                                           : "devices") +
                          " are not packed");
            ++*skipped;
            continue;
        }
        std::error_code same;
        if (fs::equivalent(it->path(), package, same)) continue;
        DiskFile f;
        f.path = it->path().string();
        if (!MakeStoredName(session, relative, &f.name)) ok = false;
        found.push_back(f);
    }
    if (ec) {
        session.Error("cannot read the folder " + root.string() + ": " + ec.message());
        return false;
    }
    std::sort(found.begin(), found.end(),
              [](const DiskFile& a, const DiskFile& b) { return a.name < b.name; });
    files->insert(files->end(), found.begin(), found.end());
    return ok;
}

// The exit code and the words for a file the package did not take: its bytes could not be
// written (an output failure), or it refused the entry (a finding, such as a name it holds).
int AppendRefused(VPackSession& session, const DiskFile& file, const VFilePackage& pack) {
    const VFileError error = pack.LastError();
    const bool written = error.failure == VFileFailure::DiskFull ||
                         error.failure == VFileFailure::WriteError ||
                         error.failure == VFileFailure::NoPermission;
    if (error.failure == VFileFailure::Exists) {
        std::string shown;
        if (!ToDiskName(file.name, &shown)) shown = ShownName(file.name);
        session.Failure(file.path, "cannot add",
                        "the package holds " + shown +
                            " already (--update replaces it when changed)");
    } else if (error.failure == VFileFailure::None) {
        session.Failure(file.path, "cannot add", "the package refused it");
    } else {
        session.Failure(file.path, "cannot add", error);
    }
    return written ? kToolExitOutput : kToolExitFinding;
}

// True when the package's file `entry` holds exactly `data`.
bool SameContent(VFilePackage& pack, const VFilePackage::FILEENTRY& entry,
                 const std::vector<uint8_t>& data) {
    if (entry.length != data.size()) return false;
    std::vector<uint8_t> old(data.size() ? data.size() : 1);
    uint32_t n = entry.length;
    return pack.ReadFile(entry, old.data(), &n) && n == data.size() &&
           std::equal(data.begin(), data.end(), old.begin());
}

// Puts the prepared `p` into the package as `file`: appended, or with --update over the file
// of that name when its content changed ("updated NAME"; with -v "unchanged NAME" too). The
// exit code as AppendFiles gives it.
int StoreFile(VPackSession& session, const VPackOptions& options, const DiskFile& file,
              const VPackStoredFile& p, VFilePackage* pack) {
    if (!p.why.empty()) {
        session.Error(p.why);
        return kToolExitUsage;
    }
    VFilePackage::FILEENTRY old;
    if (options.update && pack->GetFileEntry(file.name.c_str(), &old)) {
        const std::string shown = Printable(ShownName(old.name));
        if (SameContent(*pack, old, p.data)) {
            if (options.verbose) std::printf("unchanged %s\n", shown.c_str());
            return kToolExitOk;
        }
        if (!pack->ReplaceFileCompressed(file.name.c_str(), p.Stored(), uint32_t(p.data.size()),
                                         p.storedLength))
            return AppendRefused(session, file, *pack);
        if (!options.quiet) std::printf("updated %s\n", shown.c_str());
        return kToolExitOk;
    }
    if (!pack->AppendFileCompressed(file.name.c_str(), p.Stored(), uint32_t(p.data.size()),
                                    p.storedLength))
        return AppendRefused(session, file, *pack);
    return kToolExitOk;
}

// Appends `files` to the open package (each failure is said, and the others still go in):
// kToolExitUsage when a file could not be read (or changed meanwhile), kToolExitOutput when
// the package could not be written, kToolExitFinding when it refused an entry.
int AppendFiles(VPackSession& session, const VPackOptions& options,
                const std::vector<DiskFile>& files, VFilePackage* pack) {
    int code = kToolExitOk;
    VPackProgress progress("packing", files.size());
    const int jobs = VPackJobCount(options.jobs);
    if (jobs > 1) {
        // Workers read and compress; the package takes the stored forms in name order. A
        // file holds its bytes and, compressed, a buffer as large again while it is done.
        const VOrderedRun run(jobs, kBytesInFlight);
        std::vector<VPackStoredFile> prepared(run.Window());
        std::vector<uint64_t> estimates(files.size());
        for (size_t i = 0; i < files.size(); ++i) {
            std::error_code ec;
            const uint64_t size = fs::file_size(files[i].path, ec);
            estimates[i] = ec ? 0 : options.store ? size : 2 * size;
        }
        run.Run(
            files.size(),
            [&](size_t i, size_t slot) -> uint64_t {
                VPackStoredFile& p = prepared[slot];
                p.Prepare(files[i].path, !options.store);
                return p.data.size() + p.packed.size();
            },
            [&](size_t i, size_t slot) {
                code = std::max(code, StoreFile(session, options, files[i], prepared[slot], pack));
                progress.Step();
                prepared[slot].Trim();
                return true;
            },
            [&](size_t i) { return estimates[i]; });
        SayThreads(session, options, run);
        return code;
    }
    VPackStoredFile p;
    for (const DiskFile& f : files) {
        p.Prepare(f.path, !options.store);
        code = std::max(code, StoreFile(session, options, f, p, pack));
        progress.Step();
        p.Trim();
    }
    return code;
}

// A stored name as patterns are matched against it: UTF-8, or the bytes as they are when the
// code page does not read them.
std::string MatchName(const std::string& stored) {
    std::string utf8;
    return ToUtf8(stored, &utf8) ? utf8 : stored;
}

// Slots to work on, in slot order for each pattern of options.names (every live slot when
// there is none), without those options.excludes leaves out. `nameOf` gives a slot's stored
// name (false for a removed slot), `find` the slot of a name the package prepares (-1: none).
// False when a pattern matches nothing; each such pattern is named.
bool SelectSlots(VPackSession& session, const VPackOptions& options, int32_t count,
                 const std::function<bool(int32_t, std::string*)>& nameOf,
                 const std::function<int32_t(const std::string&)>& find,
                 std::vector<int32_t>* slots) {
    const VPackPatterns excluded(options.excludes, false);
    std::vector<std::string> names; // every slot's match form, made at the first scan
    const auto scan = [&]() -> const std::vector<std::string>& {
        if (names.empty() && count > 0) {
            names.resize(size_t(count));
            std::string stored;
            for (int32_t i = 0; i < count; ++i)
                if (nameOf(i, &stored)) names[size_t(i)] = VPackMatchForm(MatchName(stored));
        }
        return names;
    };
    std::vector<char> taken(size_t(std::max(count, 0)));
    const auto take = [&](int32_t slot) {
        if (taken[size_t(slot)] || (!excluded.Empty() && excluded.Matches(scan()[size_t(slot)])))
            return;
        taken[size_t(slot)] = 1; // a file named twice is still one file
        slots->push_back(slot);
    };
    if (options.names.empty()) {
        std::string stored;
        for (int32_t i = 0; i < count; ++i)
            if (nameOf(i, &stored)) take(i);
        return true;
    }
    bool ok = true;
    for (const std::string& given : options.names) {
        const VPackPattern pattern(given);
        std::string name;
        if (pattern.IsLiteral() && !MakeName(session, given, &name)) {
            ok = false;
            continue;
        }
        // A plain name the package holds is found at once; a folder or a pattern is matched
        // against every name.
        const int32_t found = pattern.IsLiteral() ? find(name) : -1;
        bool matched = found >= 0;
        if (found >= 0) {
            take(found);
        } else {
            const std::vector<std::string>& all = scan();
            for (int32_t i = 0; i < count; ++i)
                if (!all[size_t(i)].empty() && pattern.Matches(all[size_t(i)])) {
                    take(i);
                    matched = true;
                }
        }
        if (!matched) {
            session.Error(pattern.IsLiteral()
                              ? "no file " + given + " in " + options.package
                              : "nothing in " + options.package + " matches " + given);
            ok = false;
        }
    }
    return ok;
}

// SelectSlots over a package of either kind.
bool SelectSlots(VPackSession& session, const VPackOptions& options, const VPackReader& reader,
                 std::vector<int32_t>* slots) {
    return SelectSlots(
        session, options, reader.GetSlotCount(),
        [&](int32_t i, std::string* name) {
            VPackEntryInfo info;
            if (!reader.GetEntry(i, &info)) return false;
            *name = info.name;
            return true;
        },
        [&](const std::string& name) { return reader.Find(name); }, slots);
}

// The files and folders options.files names, as add and create --files-from take them: a
// folder's tree under its path, a file under its path or --as ("-", standard input, only
// with --as); false when one is refused (each is said).
bool CollectGiven(VPackSession& session, const VPackOptions& options, std::vector<DiskFile>* files,
                  int* skipped) {
    const VPackPatterns excluded(options.excludes, false);
    bool ok = true;
    for (const std::string& given : options.files) {
        if (given == "-" && options.as.empty()) {
            session.Error("refusing -: standard input needs a name; give it with --as NAME");
            ok = false;
            continue;
        }
        std::error_code ec;
        const fs::path p(given);
        const std::string relative = p.lexically_normal().generic_string();
        if (fs::is_directory(p, ec)) {
            if (p.is_absolute() || relative.rfind("..", 0) == 0) {
                session.Error("refusing " + given + ": a folder outside the current one");
                ok = false;
                continue;
            }
            std::string prefix = relative == "." ? "" : relative;
            if (!prefix.empty() && prefix.back() != '/') prefix += '/';
            ok = CollectTree(session, p, prefix, options.package, excluded, files, skipped) && ok;
            continue;
        }
        DiskFile f;
        f.path = given;
        std::string nameText = options.as;
        if (nameText.empty()) {
            if (p.is_absolute() || relative.rfind("..", 0) == 0) {
                session.Error("refusing " + given +
                              ": it lies outside the current folder; name it with --as");
                ok = false;
                continue;
            }
            nameText = relative;
        }
        if (!excluded.Empty() && excluded.Matches(nameText)) continue;
        if (!MakeStoredName(session, nameText, &f.name)) {
            ok = false;
            continue;
        }
        files->push_back(f);
    }
    return ok;
}

} // namespace

bool ReadFileList(const std::string& from, std::vector<std::string>* files, std::string* why) {
    // A FIFO is read as a list (as "<(find ...)" gives one); a folder is refused at once.
    std::error_code ec;
    std::FILE* list = from == "-"                  ? stdin
                      : fs::is_directory(from, ec) ? (errno = EISDIR, nullptr)
                                                   : std::fopen(from.c_str(), "rb");
    if (!list) {
        *why = from + ": cannot read the list: " +
               VFileErrorText({VFileFailureFromErrno(errno, VFileFailure::ReadError), errno});
        return false;
    }
    std::string line;
    for (int c;;) {
        c = std::fgetc(list);
        if (c != '\n' && c != EOF) {
            line += char(c);
            continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) files->push_back(line);
        line.clear();
        if (c == EOF) break;
    }
    const bool failed = std::ferror(list) != 0;
    if (list != stdin) std::fclose(list);
    if (failed) *why = from + ": cannot read the list";
    return !failed;
}

int CommandCreate(VPackSession& session, const VPackOptions& options) {
    std::vector<DiskFile> files;
    int skipped = 0; // links, FIFOs, devices and sockets left out
    std::error_code ec;
    if (!options.dir.empty()) {
        if (!fs::is_directory(options.dir, ec)) {
            const bool there = fs::exists(options.dir, ec);
            session.Error(
                options.dir + ": cannot read the folder: " +
                VFileErrorText({there ? VFileFailure::NotRegularFile : VFileFailure::NotFound,
                                there ? ENOTDIR : ENOENT}));
            return kToolExitUsage;
        }
        // Every name is checked before the package is made, so a refusal leaves nothing.
        if (!CollectTree(session, options.dir, "", options.package,
                         VPackPatterns(options.excludes, false), &files, &skipped))
            return kToolExitFinding;
    }
    if (!CollectGiven(session, options, &files, &skipped)) return kToolExitFinding;
    // A package that could not be written over is not replaced either.
    if (fs::exists(options.package, ec)) {
        std::FILE* old = fs::is_regular_file(options.package, ec)
                             ? std::fopen(options.package.c_str(), "r+b")
                             : nullptr;
        if (!old) {
            const VFileError why =
                fs::is_directory(options.package, ec)
                    ? VFileError{VFileFailure::NotRegularFile, EISDIR}
                : fs::is_regular_file(options.package, ec)
                    ? VFileError{VFileFailureFromErrno(errno, VFileFailure::WriteError), errno}
                    : VFileError{VFileFailure::NotRegularFile, 0};
            session.Failure(options.package, "cannot write", why);
            return kToolExitOutput;
        }
        std::fclose(old);
    }
    // The new package is built beside the old one and takes its place only when complete.
    VPackTemp temp;
    if (!temp.Create(session, options.package)) return kToolExitOutput;
    VFilePackage pack;
    if (!pack.Open(temp.EnginePath().c_str(), "", PACK_CREATE_NEW, options.scrambled)) {
        session.Error("cannot create a package beside " + options.package);
        return kToolExitOutput;
    }
    const int added = AppendFiles(session, options, files, &pack);
    const int closed = ClosePackage(session, options, &pack);
    if (added != kToolExitOk || closed != kToolExitOk) {
        temp.Discard();
        session.Error(fs::exists(options.package, ec) ? options.package + " is left as it was"
                                                      : options.package + " is not created");
        return closed == kToolExitOk ? added : closed;
    }
    // The old package's part file goes with it; a ".pkx" beside a shorter file is not its part.
    const std::string oldPart = PartPathOf(options.package);
    const bool dropOldPart = fs::exists(options.package, ec) && !oldPart.empty() &&
                             fs::file_size(options.package, ec) == uint64_t(MAX_MAIN_FILE_SIZE);
    if (!temp.Commit(session, dropOldPart)) return kToolExitOutput;
    return skipped && !options.skipSpecial ? kToolExitFinding : kToolExitOk;
}

int CommandAdd(VPackSession& session, const VPackOptions& options) {
    std::vector<DiskFile> files;
    int skipped = 0;
    if (!CollectGiven(session, options, &files, &skipped)) return kToolExitFinding;
    VFilePackage pack;
    if (!OpenEditable(session, options, PACK_OPEN_EXISTING, &pack)) return kToolExitUsage;
    const int added = AppendFiles(session, options, files, &pack);
    const int closed = ClosePackage(session, options, &pack);
    if (closed != kToolExitOk) return closed;
    return added == kToolExitOk && skipped && !options.skipSpecial ? kToolExitFinding : added;
}

int CommandReplace(VPackSession& session, const VPackOptions& options) {
    std::string name;
    if (!MakeStoredName(session, options.name, &name)) return kToolExitFinding;
    std::vector<uint8_t> data;
    std::string why;
    if (!ReadDiskFile(options.file, &data, &why)) {
        session.Error(why);
        return kToolExitUsage;
    }
    VFilePackage pack;
    if (!OpenEditable(session, options, PACK_OPEN_EXISTING, &pack)) return kToolExitUsage;
    const bool replaced =
        pack.ReplaceFile(name.c_str(), data.data(), uint32_t(data.size()), !options.store);
    if (!replaced) session.Error("cannot replace " + options.name);
    if (const int closed = ClosePackage(session, options, &pack)) return closed;
    return replaced ? kToolExitOk : kToolExitFinding;
}

int CommandRemove(VPackSession& session, const VPackOptions& options) {
    VFilePackage pack;
    if (!OpenEditable(session, options, PACK_OPEN_EXISTING, &pack)) return kToolExitUsage;
    const auto nameOf = [&pack](int32_t i, std::string* name) {
        VFilePackage::FILEENTRY eCopy;
        const VFilePackage::FILEENTRY* e = pack.GetEntry(i, &eCopy) ? &eCopy : nullptr;
        if (!e) return false;
        *name = std::string(e->name, strnlen(e->name, sizeof(e->name)));
        return true;
    };
    std::vector<int32_t> slots;
    bool ok = SelectSlots(
        session, options, pack.GetEntryCount(), nameOf,
        [&pack](const std::string& name) {
            VFilePackage::FILEENTRY copy;
            int32_t index = -1;
            return pack.GetFileEntry(name.c_str(), &copy, &index) ? index : -1;
        },
        &slots);
    for (const int32_t slot : slots) {
        std::string name;
        nameOf(slot, &name);
        if (!pack.RemoveFile(name.c_str())) {
            session.Error("cannot remove " + ShownName(name));
            ok = false;
        }
    }
    if (const int closed = ClosePackage(session, options, &pack)) return closed;
    return ok ? kToolExitOk : kToolExitFinding;
}

int CommandRename(VPackSession& session, const VPackOptions& options) {
    std::string from, to;
    if (!MakeName(session, options.name, &from) || !MakeStoredName(session, options.newName, &to))
        return kToolExitFinding;
    VFilePackage pack;
    if (!OpenEditable(session, options, PACK_OPEN_EXISTING, &pack)) return kToolExitUsage;
    VFilePackage::FILEENTRY entry;
    bool ok = false;
    if (!pack.GetFileEntry(from.c_str(), &entry)) {
        session.Error("no file " + options.name + " in " + options.package);
    } else if (pack.IsFileExist(to.c_str())) {
        session.Error("not renaming " + options.name + ": " + options.newName +
                      " is in the package already");
    } else {
        // The stored bytes move as they are, under the new name, and the old entry goes.
        std::vector<uint8_t> stored(entry.compressedLength ? entry.compressedLength : 1);
        uint32_t n = entry.compressedLength;
        ok = pack.CheckFileEntryValid(entry) && pack.ReadCompressedFile(entry, stored.data(), &n) &&
             n == entry.compressedLength &&
             pack.AppendFileCompressed(to.c_str(), stored.data(), entry.length,
                                       entry.compressedLength) &&
             pack.RemoveFile(from.c_str());
        if (!ok) session.Error("cannot rename " + options.name);
    }
    if (const int closed = ClosePackage(session, options, &pack)) return closed;
    return ok ? kToolExitOk : kToolExitFinding;
}

int CommandList(VPackSession& session, const VPackOptions& options) {
    std::unique_ptr<VPackReader> reader = MakeReader(options.game);
    if (!OpenReader(session, options, reader.get())) return kToolExitUsage;
    std::vector<int32_t> slots;
    const bool matched = SelectSlots(session, options, *reader, &slots);
    Json entries = Json::array();
    // Names that match nothing list nothing, not even the heading; a package without files
    // still shows it.
    if (!options.json && (!slots.empty() || options.names.empty()))
        std::printf("%10s %10s %6s %10s  %s\n", "length", "stored", "ratio", "offset", "name");
    VPackEntryInfo e;
    for (const int32_t i : slots) {
        reader->GetEntry(i, &e);
        const double ratio = e.length ? double(e.compressedLength) / e.length : 1.0;
        const std::string shown = ShownName(e.name);
        if (options.json) {
            Json j;
            j["name"] = shown;
            j["length"] = e.length;
            j["storedLength"] = e.compressedLength;
            j["ratio"] = double(int64_t(ratio * 10000 + 0.5)) / 10000;
            j["compressed"] = e.compressedLength < e.length;
            j["offset"] = e.offset;
            entries.push_back(j);
        } else {
            std::printf("%10u %10u %6.3f %10u  %s\n", e.length, e.compressedLength, ratio, e.offset,
                        Printable(shown).c_str());
        }
    }
    if (options.json) {
        Json out;
        out["package"] = options.package;
        out["entries"] = entries;
        std::printf("%s\n", out.dump(2).c_str());
    }
    reader->Close();
    session.RelayMessages();
    return matched ? kToolExitOk : kToolExitFinding;
}

int CommandInfo(VPackSession& session, const VPackOptions& options) {
    std::string path;
    if (!OpenPath(session, options, &path)) return kToolExitUsage;
    // The layout straight from the trailer, then the entries through the chosen package.
    VPackStorage storage;
    PACKLAYOUT layout;
    VFileError error;
    if (!VPackOpenForReading(&storage, path.c_str(), "VPackOpenForReading()"))
        error = storage.LastError();
    if (error.failure != VFileFailure::None ||
        !VPackReadLayout(&storage, options.game ? "VFilePackGame" : "VFilePackage", path.c_str(),
                         options.scrambled, &layout, &error)) {
        storage.Close();
        session.Failure(options.package, "cannot open", error);
        return kToolExitUsage;
    }
    const int64_t streamLength = storage.GetLength();
    const bool hasPart = storage.HasPartFile();
    storage.Close();

    std::unique_ptr<VPackReader> reader = MakeReader(options.game);
    if (!OpenReader(session, options, reader.get())) return kToolExitUsage;
    uint64_t dataBytes = 0;
    int32_t count = 0;
    VPackEntryInfo e;
    for (int32_t i = 0; i < reader->GetSlotCount(); ++i)
        if (reader->GetEntry(i, &e)) {
            ++count;
            dataBytes += e.compressedLength;
        }
    reader->Close();
    // What a compact would drop: data space nothing points to, and bytes past the logical end.
    const int64_t dataSpace = int64_t(layout.header.entryOffset) - layout.dataStart;
    const int64_t stray = streamLength - layout.end;
    const int64_t unreferenced =
        std::max<int64_t>(0, dataSpace - int64_t(dataBytes)) + std::max<int64_t>(0, stray);

    Json out;
    out["package"] = options.package;
    out["version"] = Hex(layout.header.version);
    out["scrambled"] = (layout.header.flags & PACK_FLAG_SCRAMBLED) != 0;
    out["entryCount"] = count;
    out["sizeHeader"] = layout.hasSizeHeader;
    out["logicalSize"] = layout.end;
    out["streamLength"] = streamLength;
    out["entryTableOffset"] = layout.header.entryOffset;
    // The disk's UTF-8 name: the storage's own is in the code page, which JSON cannot carry.
    out["partFile"] = hasPart ? Json(PartPathOf(options.package)) : Json(nullptr);
    out["dataBytes"] = dataBytes;
    out["unreferencedBytes"] = unreferenced;
    if (options.json) {
        std::printf("%s\n", out.dump(2).c_str());
    } else {
        for (auto it = out.begin(); it != out.end(); ++it)
            std::printf("%-18s %s\n", it.key().c_str(),
                        it.value().is_string() ? Printable(it.value().get<std::string>()).c_str()
                                               : it.value().dump().c_str());
    }
    session.RelayMessages();
    return kToolExitOk;
}

// For each of `slots`, whether its path meets that of another entry of the run: the same
// path, or one that is a folder of the other. Such entries are written in the run's order,
// so that which of them is written and which refused is as on one thread.
std::vector<char> MeetsAnother(VPackReader& reader, const std::vector<int32_t>& slots) {
    std::vector<std::string> paths(slots.size());
    std::unordered_map<std::string, uint32_t> uses;
    std::unordered_set<std::string> folders;
    for (size_t k = 0; k < slots.size(); ++k) {
        VPackEntryInfo entry;
        std::string why;
        bool stripped = false;
        if (!reader.GetEntry(slots[k], &entry) ||
            !SafeRelative(entry.name, &paths[k], &stripped, &why))
            continue;
        ++uses[paths[k]];
        for (size_t slash = paths[k].find('/'); slash != std::string::npos;
             slash = paths[k].find('/', slash + 1))
            folders.insert(paths[k].substr(0, slash));
    }
    std::vector<char> meets(slots.size());
    for (size_t k = 0; k < slots.size(); ++k) {
        const std::string& path = paths[k];
        if (path.empty()) continue;
        bool met = uses[path] > 1 || folders.count(path) != 0;
        for (size_t slash = path.find('/'); !met && slash != std::string::npos;
             slash = path.find('/', slash + 1))
            met = uses.count(path.substr(0, slash)) != 0;
        meets[k] = met;
    }
    return meets;
}

// Files that extract puts in place together (VSafeDir::Finish): each keeps its folder open
// until then.
constexpr size_t kFilesPerFinish = 256;

int CommandExtract(VPackSession& session, const VPackOptions& options) {
    std::unique_ptr<VPackReader> reader = MakeReader(options.game);
    if (!OpenReader(session, options, reader.get())) return kToolExitUsage;
    std::vector<int32_t> slots;
    bool ok = SelectSlots(session, options, *reader, &slots);
    // Names that select nothing make no folder.
    if (slots.empty() && !ok) return kToolExitFinding;
    VSafeDir out;
    if (!out.Open(options.outDir.c_str())) {
        session.Error("cannot open the folder " + options.outDir);
        return kToolExitOutput;
    }
    // What this run wrote, by path, with the stored name it came from: a second entry for a
    // path is never written over the first.
    std::map<std::string, std::string> written;
    bool saidStripped = false;
    bool unwritten = false; // a file that could not be written: the output failed
    VPackProgress progress("extracting", slots.size());
    std::vector<uint8_t> data;
    VPackEntryInfo e;
    // Entries whose path meets another's are written one by one in order, each in place
    // before the next is looked at; the others go to temporaries that are put in place
    // kFilesPerFinish at a time. With several jobs, workers read, inflate and write those
    // temporaries ahead of the loop below, which takes the entries in order; the names are
    // judged, the rest written and every outcome said there alone, in order.
    const std::vector<char> alone = MeetsAnother(*reader, slots);
    const int jobs = VPackJobCount(options.jobs);
    const VOrderedRun run(jobs, kBytesInFlight);
    std::vector<std::vector<uint8_t>> read(jobs > 1 ? run.Window() : 0);
    std::vector<char> readOk(read.size());
    std::vector<VSafeDir::Result> result(read.size());
    std::vector<VSafeDir::Pending> pending(read.size());
    const auto readAhead = [&](size_t k, size_t at) -> uint64_t {
        const int32_t slot = slots[k];
        VPackEntryInfo entry;
        std::string relative, why;
        bool stripped = false;
        VPackTrimBuffer(&read[at]);
        readOk[at] = reader->GetEntry(slot, &entry) &&
                     SafeRelative(entry.name, &relative, &stripped, &why) &&
                     reader->CheckEntry(slot) && reader->Read(slot, &read[at]);
        if (!readOk[at] || alone[k]) return read[at].size();
        result[at] = out.WriteTemp(relative.c_str(), read[at].data(), read[at].size(),
                                   options.overwrite, &pending[at]);
        VPackTrimBuffer(&read[at]);
        read[at].clear();
        return 0;
    };
    // An entry that failed beside other threads is read again alone, when what they held is
    // free; `why` tells a lack of memory from damage.
    bool lackedMemory = false;
    const auto readEntry = [&](size_t k, int32_t slot, VFileFailure* why) {
        if (!read.empty()) {
            data.swap(read[k % read.size()]);
            if (readOk[k % read.size()]) return true;
        }
        return reader->CheckEntry(slot) && reader->Read(slot, &data, why);
    };
    const auto cannotRead = [&](const std::string& shown, VFileFailure failure) {
        const bool memory = failure == VFileFailure::OutOfMemory;
        lackedMemory = lackedMemory || memory;
        session.Error("cannot read " + shown + (memory ? ": not enough memory" : ""));
        ok = false;
    };
    // Says what became of an entry whose file was to be `target`.
    const auto say = [&](VSafeDir::Result r, const std::string& shown, const std::string& target,
                         const std::string& relative, const std::string& name) {
        switch (r) {
        case VSafeDir::SAFE_OK:
            written.emplace(relative, name);
            break;
        case VSafeDir::SAFE_EXISTS:
            session.Error("not extracting " + shown + ": " + target +
                          " exists and is kept (--overwrite replaces it)");
            ok = false;
            break;
        case VSafeDir::SAFE_BAD_NAME:
            session.Error("refusing " + shown + ": its name would lead outside the folder");
            ok = false;
            break;
        case VSafeDir::SAFE_LINK:
            session.Error("refusing " + shown + ": a link or another file is in its way in " +
                          options.outDir);
            ok = false;
            break;
        case VSafeDir::SAFE_FAILED:
            session.Error("cannot write " + target);
            unwritten = true;
            break;
        }
    };
    // The temporaries waiting to be put in place, and what to say of each once there.
    struct Waiting {
        std::string shown, target, relative, name;
    };
    std::vector<VSafeDir::Pending> batch;
    std::vector<Waiting> waiting;
    // Puts the waiting files in place and says what became of them: before anything else is
    // said or written, so that the order stays the entries' order.
    const auto finish = [&] {
        if (batch.empty()) return;
        std::vector<VSafeDir::Result> results(batch.size());
        VSafeDir::Finish(batch.data(), batch.size(), results.data());
        for (size_t i = 0; i < batch.size(); ++i)
            say(results[i], waiting[i].shown, waiting[i].target, waiting[i].relative,
                waiting[i].name);
        batch.clear();
        waiting.clear();
    };
    const auto extractOne = [&](size_t k) {
        const int32_t slot = slots[k];
        progress.Step();
        reader->GetEntry(slot, &e);
        const std::string shown = ShownName(e.name);
        std::string relative, why;
        bool stripped = false;
        if (!SafeRelative(e.name, &relative, &stripped, &why)) {
            finish();
            session.Error("refusing " + shown + ": " + why);
            ok = false;
            return;
        }
        if (stripped && !saidStripped && !options.quiet) {
            finish();
            session.Error("removing leading separators from names");
            saidStripped = true;
        }
        const std::string target = options.outDir + "/" + relative;
        VFileFailure failure = VFileFailure::None;
        if (!alone[k]) {
            VSafeDir::Pending file;
            VSafeDir::Result r = VSafeDir::SAFE_FAILED;
            bool got = true;
            if (!read.empty() && readOk[k % read.size()]) {
                r = result[k % read.size()];
                file = std::move(pending[k % read.size()]);
            } else if ((got = readEntry(k, slot, &failure))) {
                r = out.WriteTemp(relative.c_str(), data.data(), data.size(), options.overwrite,
                                  &file);
                VPackTrimBuffer(&data); // written: a large file's bytes go before the next
            }
            if (got && r == VSafeDir::SAFE_OK) {
                batch.push_back(std::move(file));
                waiting.push_back({shown, target, relative, e.name});
                if (VPackAfterEntryWritten) VPackAfterEntryWritten();
                if (batch.size() >= kFilesPerFinish) finish();
                return;
            }
            finish();
            if (got)
                say(r, shown, target, relative, e.name);
            else
                cannotRead(shown, failure);
            return;
        }
        finish();
        const auto first = written.find(relative);
        if (first != written.end()) {
            session.Error("not extracting " + shown + ": " + target + " was written from " +
                          ShownName(first->second) + " already");
            ok = false;
            return;
        }
        if (!readEntry(k, slot, &failure)) {
            cannotRead(shown, failure);
            return;
        }
        const VSafeDir::Result r =
            out.WriteFile(relative.c_str(), data.data(), data.size(), options.overwrite);
        VPackTrimBuffer(&data); // written: a large file's bytes go before the next is read
        say(r, shown, target, relative, e.name);
    };
    // SIGINT, SIGTERM or SIGHUP stop the run before the next entry; the temporaries not yet in
    // place go with it (a Pending dropped removes its file), and the run ends as the signal
    // would. Files already in place stay: each is complete.
    VSysNoteInterrupts(true);
    if (read.empty()) {
        for (size_t k = 0; k < slots.size() && !VSysInterruption(); ++k)
            extractOne(k);
    } else {
        // An entry holds its data and its stored bytes while it is read.
        run.Run(
            slots.size(), readAhead,
            [&](size_t k, size_t) {
                if (VSysInterruption()) return false;
                extractOne(k);
                return true;
            },
            [&](size_t k) -> uint64_t {
                VPackEntryInfo entry;
                if (!reader->GetEntry(slots[k], &entry)) return 0;
                return uint64_t(entry.length) + entry.compressedLength;
            });
        SayThreads(session, options, run);
    }
    if (const int signal = VSysInterruption()) return 128 + signal;
    VSysNoteInterrupts(false);
    finish();
    reader->Close();
    session.RelayMessages();
    return unwritten      ? kToolExitOutput
           : ok           ? kToolExitOk
           : lackedMemory ? kToolExitMemory
                          : kToolExitFinding;
}

int CommandCat(VPackSession& session, const VPackOptions& options) {
    std::unique_ptr<VPackReader> reader = MakeReader(options.game);
    if (!OpenReader(session, options, reader.get())) return kToolExitUsage;
    std::string name;
    if (!MakeName(session, options.name, &name)) return kToolExitFinding;
    const int32_t slot = reader->Find(name);
    std::vector<uint8_t> data;
    if (slot < 0) {
        session.Error("no file " + options.name + " in " + options.package);
        return kToolExitFinding;
    }
    if (!reader->CheckEntry(slot) || !reader->Read(slot, &data)) {
        session.Error("cannot read " + options.name);
        return kToolExitFinding;
    }
    // Said here with the system's reason; the stream is cleared so that it is said once.
    errno = 0;
    if ((!data.empty() && std::fwrite(data.data(), 1, data.size(), stdout) != data.size()) ||
        std::fflush(stdout) != 0) {
        const int reason = errno;
        std::clearerr(stdout);
        session.Error(std::string("standard output: write error") +
                      (reason ? std::string(": ") + std::strerror(reason) : std::string()));
        return kToolExitOutput;
    }
    return kToolExitOk;
}

// Rolls back an unfinished edit of the package (its rollback journal), as its next editor
// would; the engine says what it did. False when there was one and it could not be dealt
// with.
bool RecoverPackage(VPackSession& session, const VPackOptions& options, VPackRecovery* outcome) {
    *outcome = VPackRecovery::Nothing;
    std::string path;
    if (!OpenPath(session, options, &path)) return false;
    const bool ok = VPackRecover(path.c_str(), options.scrambled, options.discard, outcome);
    session.RelayMessages();
    if (!ok) session.Error("cannot recover " + options.package);
    return ok;
}

int CommandRecover(VPackSession& session, const VPackOptions& options) {
    // A package that is not there is a mistake in the command, not a package to recover.
    std::string path;
    if (!OpenPath(session, options, &path)) return kToolExitUsage;
    VSysFileInfo info;
    if (!VSysPathInfo(path.c_str(), &info) || !info.isRegular) {
        const bool there = VSysPathInfo(path.c_str(), &info);
        session.Failure(options.package, "cannot open",
                        VFileError{there ? VFileFailure::NotRegularFile : VFileFailure::NotFound,
                                   there ? (info.isDirectory ? EISDIR : 0) : ENOENT});
        return kToolExitUsage;
    }
    if (std::FILE* readable = std::fopen(options.package.c_str(), "rb")) {
        std::fclose(readable);
    } else {
        session.Failure(options.package, "cannot open",
                        VFileError{VFileFailureFromErrno(errno, VFileFailure::ReadError), errno});
        return kToolExitUsage;
    }
    VPackRecovery outcome;
    if (!RecoverPackage(session, options, &outcome)) return kToolExitFinding;
    switch (outcome) {
    case VPackRecovery::Nothing:
        std::printf("nothing to recover\n");
        return kToolExitOk;
    case VPackRecovery::RolledBack:
        std::printf("recovered\n");
        return kToolExitOk;
    case VPackRecovery::DroppedTorn:
        std::printf("removed a torn journal; the package was not changed\n");
        return kToolExitOk;
    case VPackRecovery::Discarded:
        std::printf("discarded the journal; the package was not changed\n");
        return kToolExitOk;
    case VPackRecovery::Kept:
        break;
    }
    session.Error("the journal of " + options.package +
                  " was not applied; vpack recover --discard removes it");
    return kToolExitFinding;
}

namespace {

enum class Verdict : char { Sound, Bad, Unchecked };

// Reads and inflates one entry; Unchecked when there was no memory for it. A failed read's
// reason goes to *why.
Verdict CheckOne(VPackReader& reader, int32_t index, const VPackEntryInfo& entry,
                 std::vector<uint8_t>* buffer, VFileFailure* why) {
    *why = VFileFailure::None;
    try {
        if (!reader.CheckEntry(index)) return Verdict::Bad;
        if (!reader.Read(index, buffer, why))
            return *why == VFileFailure::OutOfMemory ? Verdict::Unchecked : Verdict::Bad;
        return buffer->size() == entry.length ? Verdict::Sound : Verdict::Bad;
    } catch (const std::bad_alloc&) {
        return Verdict::Unchecked;
    }
}

} // namespace

int CommandCheck(VPackSession& session, const VPackOptions& options) {
    // A package left by an editor that stopped is put back first; when that cannot be done
    // (another program is editing it) the check reads it as of its last complete Close.
    VPackRecovery outcome;
    RecoverPackage(session, options, &outcome);
    std::string path;
    if (!OpenPath(session, options, &path)) return kToolExitUsage;
    std::unique_ptr<VPackReader> reader = MakeReader(options.game);
    if (!reader->Open(path, options.scrambled)) {
        const VFileError error = reader->OpenFailure();
        // A package refused only for entries whose bytes lie outside its data is read from
        // its own table, so that each of them is named.
        std::unique_ptr<VPackReader> table = MakeTableReader(options.game);
        if (error.failure != VFileFailure::Damaged || !table->Open(path, options.scrambled)) {
            SayOpenFailure(session, options, path, error);
            return kToolExitUsage;
        }
        reader = std::move(table);
    }
    std::vector<int32_t> slots;
    const bool matched = SelectSlots(session, options, *reader, &slots);
    int32_t files = 0, bad = 0, unchecked = 0;
    {
        VPackProgress progress("checking", slots.size());
        std::vector<uint8_t> data;
        VPackEntryInfo e;
        // Counts the verdict on the slot's entry and says what is wrong with it.
        const auto checkAlone = [&](int32_t slot) {
            reader->GetEntry(slot, &e);
            VFileFailure why;
            const Verdict verdict = CheckOne(*reader, slot, e, &data, &why);
            VPackTrimBuffer(&data);
            ++files;
            if (verdict == Verdict::Bad) {
                ++bad;
                std::string reason;
                try {
                    reason = VPackBadEntryReason(*reader, slot, e, why);
                } catch (const std::bad_alloc&) {
                    reason = "not enough memory to tell why";
                }
                session.Error("bad entry " + ShownName(e.name) + ": " + reason);
            } else if (verdict == Verdict::Unchecked) {
                ++unchecked;
                session.Error("could not check " + ShownName(e.name) + ": not enough memory");
            }
        };
        const int jobs = VPackJobCount(options.jobs);
        // Entries that failed beside other threads, read again alone once those have ended, so
        // that memory the others held is not taken for damage or for want of memory.
        std::vector<int32_t> again;
        if (jobs > 1) {
            // Workers read and inflate (the package locks only each seek-and-read); the
            // verdicts are counted and said in slot order. An entry holds its data and its
            // stored bytes while it is read.
            const VOrderedRun run(jobs, kBytesInFlight);
            std::vector<std::vector<uint8_t>> buffers(run.Window());
            std::vector<Verdict> verdicts(run.Window());
            run.Run(
                slots.size(),
                [&](size_t k, size_t slot) -> uint64_t {
                    VPackEntryInfo entry;
                    VFileFailure why;
                    reader->GetEntry(slots[k], &entry);
                    verdicts[slot] = CheckOne(*reader, slots[k], entry, &buffers[slot], &why);
                    VPackTrimBuffer(&buffers[slot]);
                    return 0;
                },
                [&](size_t k, size_t slot) {
                    progress.Step();
                    if (verdicts[slot] == Verdict::Sound)
                        ++files;
                    else
                        again.push_back(slots[k]);
                    return true;
                },
                [&](size_t k) -> uint64_t {
                    VPackEntryInfo entry;
                    if (!reader->GetEntry(slots[k], &entry)) return 0;
                    return uint64_t(entry.length) + entry.compressedLength;
                });
            SayThreads(session, options, run);
        }
        for (const int32_t slot : again)
            checkAlone(slot);
        for (size_t k = 0; jobs == 1 && k < slots.size(); ++k) {
            progress.Step();
            checkAlone(slots[k]);
        }
    }
    reader->Close();
    session.RelayMessages();
    if (unchecked)
        std::printf("%d files, %d bad, %d not checked (not enough memory)\n", files, bad,
                    unchecked);
    else
        std::printf("%d files, %d bad\n", files, bad);
    return bad || !matched ? kToolExitFinding : unchecked ? kToolExitMemory : kToolExitOk;
}

int CommandCompact(VPackSession& session, const VPackOptions& options) {
    std::string path;
    if (!OpenPath(session, options, &path)) return kToolExitUsage;
    // A package that cannot be read is refused as every reader refuses it, before any
    // temporary is made.
    std::error_code ec;
    const fs::file_status status = fs::status(options.package, ec);
    if (!fs::is_regular_file(status)) {
        VFileError error{VFileFailure::NotRegularFile, fs::is_directory(status) ? EISDIR : 0};
        if (!fs::exists(status)) error = {VFileFailure::NotFound, ec ? ec.value() : ENOENT};
        session.Failure(options.package, "cannot open", error);
        return kToolExitUsage;
    }
    if (std::FILE* readable = std::fopen(options.package.c_str(), "rb")) {
        std::fclose(readable);
    } else {
        const VFileError error{VFileFailureFromErrno(errno, VFileFailure::ReadError), errno};
        session.Failure(options.package, "cannot open", error);
        return kToolExitUsage;
    }
    // The new package is written beside the old one and takes its place only when complete;
    // the old one is held under the editing lock throughout, so it is read without taking it.
    // An edit left unfinished is put back first, so that its journal does not outlive the
    // package it was written for.
    VPackRecovery recovered;
    RecoverPackage(session, options, &recovered);
    VPackTemp temp;
    if (!temp.Create(session, options.package)) return kToolExitOutput;
    VFilePackage source;
    if (!source.Open(path.c_str(), "", PACK_OPEN_READ_ONLY, options.scrambled)) {
        SayOpenFailure(session, options, path, source.LastError());
        return kToolExitUsage;
    }
    VFilePackage compacted;
    if (!compacted.Open(temp.EnginePath().c_str(), "", PACK_CREATE_NEW, source.IsScrambled())) {
        source.Close();
        session.Error("cannot create a package beside " + options.package);
        return kToolExitOutput;
    }
    bool ok = true;
    {
        VPackProgress progress("compacting", source.GetEntryCount());
        std::vector<uint8_t> stored;
        const int jobs = VPackJobCount(options.jobs);
        if (jobs > 1) {
            // Workers read the stored bytes ahead; the new package takes them in slot order.
            const VOrderedRun run(jobs, kBytesInFlight);
            std::vector<std::vector<uint8_t>> read(run.Window());
            std::vector<char> readOk(run.Window());
            ok = run.Run(
                size_t(source.GetEntryCount()),
                [&](size_t i, size_t slot) -> uint64_t {
                    VFilePackage::FILEENTRY eCopy;
                    const VFilePackage::FILEENTRY* e =
                        source.GetEntry(int32_t(i), &eCopy) ? &eCopy : nullptr;
                    if (!e) return 0;
                    std::vector<uint8_t>& bytes = read[slot];
                    VPackTrimBuffer(&bytes);
                    bytes.resize(e->compressedLength ? e->compressedLength : 1);
                    uint32_t n = e->compressedLength;
                    readOk[slot] = source.CheckFileEntryValid(*e) &&
                                   source.ReadCompressedFile(*e, bytes.data(), &n) &&
                                   n == e->compressedLength;
                    return bytes.size();
                },
                [&](size_t i, size_t slot) {
                    progress.Step();
                    VFilePackage::FILEENTRY eCopy;
                    const VFilePackage::FILEENTRY* e =
                        source.GetEntry(int32_t(i), &eCopy) ? &eCopy : nullptr;
                    if (!e) return true;
                    if (readOk[slot] &&
                        compacted.AppendFileCompressed(e->name, read[slot].data(), e->length,
                                                       e->compressedLength))
                        return true;
                    session.Error("cannot copy " + ShownName(e->name));
                    return false;
                });
            SayThreads(session, options, run);
        }
        for (int32_t i = 0; jobs == 1 && ok && i < source.GetEntryCount(); ++i) {
            progress.Step();
            VFilePackage::FILEENTRY eCopy;
            const VFilePackage::FILEENTRY* e = source.GetEntry(i, &eCopy) ? &eCopy : nullptr;
            if (!e) continue;
            // The stored bytes move as they are: no inflating, no compressing again.
            stored.resize(e->compressedLength ? e->compressedLength : 1);
            uint32_t n = e->compressedLength;
            if (!source.CheckFileEntryValid(*e) ||
                !source.ReadCompressedFile(*e, stored.data(), &n) || n != e->compressedLength ||
                !compacted.AppendFileCompressed(e->name, stored.data(), e->length,
                                                e->compressedLength)) {
                session.Error("cannot copy " + ShownName(e->name));
                ok = false;
            }
        }
    }
    const bool hadPart = source.GetStorage() && source.GetStorage()->HasPartFile();
    source.Close();
    ok = compacted.Close() && ok;
    if (!ok) {
        temp.Discard();
        session.Error(options.package + " is left as it was");
        return kToolExitFinding;
    }
    return temp.Commit(session, hadPart) ? kToolExitOk : kToolExitOutput;
}

int CommandConstants(VPackSession& /*session*/, const VPackOptions& options) {
    const PACKCONSTANTS& c = VGetPackageConstants();
    Json out;
    out["guardLead"] = Hex(c.guardLead);
    out["guardTail"] = Hex(c.guardTail);
    out["maskOffset"] = Hex(c.maskOffset);
    out["maskCheck"] = Hex(c.maskCheck);
    out["contentKey"] = Hex(c.contentKey);
    if (options.json) {
        std::printf("%s\n", out.dump(2).c_str());
    } else {
        for (auto it = out.begin(); it != out.end(); ++it)
            std::printf("%-11s %s\n", it.key().c_str(), it.value().get<std::string>().c_str());
    }
    return kToolExitOk;
}
