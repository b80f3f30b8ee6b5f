/*
 * Runs the zwregion command line: RunCommandLine parses one subcommand and calls its Run function,
 * whose result becomes the exit code. Region files come in through InputFile, which turns a plain
 * path, standard input or a package member into an engine path that Region::Load can open.
 * Commands that write pass their document to WriteRegionOutput; the others print text or JSON on
 * out. Messages go through ToolLines, which puts the tool's name before them. Guarded turns
 * exceptions into exit codes, and g_loadOutOfMemory carries a load's memory failure up to
 * RunZwregion, which then replaces the exit code.
 */
#include "regioncommands.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "include/vcodepage.h"
#include "include/vfilefailure.h"
#include "include/vfilemodule.h"
#include "include/vprocess.h"
#include "include/vtextconv.h"
#include "region/regioncheck.h"
#include "region/regiondiff.h"
#include "region/regionindex.h"
#include "region/regionjson.h"
#include "region/regionpackage.h"
#include "regionoutput.h"
#include "toolcli.h"

namespace {

// A load of this run ran out of memory: the run's exit code is then the memory code.
bool g_loadOutOfMemory = false;

std::string Shortest(float value) {
    char text[32];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    return std::string(text, r.ptr);
}

std::string PointText(const Vector3& p) {
    return "(" + Shortest(p.x) + ", " + Shortest(p.y) + ", " + Shortest(p.z) + ")";
}

std::string Name(const Region& r) {
    return Utf16ToUtf8(r.name, r.name.GetLength());
}

// Whether a failed Load read nothing of a region file: the file is missing, unreadable or
// not a region file at all.
bool NothingRead(RegionError error) {
    // This list decides between two exit codes: InputFile::Load returns kExitUsage for these
    // errors and kExitFailed for the rest. An error left out of it, such as OutOfMemory, counts as
    // a failure inside the file, whose records are still shown by dump and check.
    return error == RegionError::CannotOpen || error == RegionError::Empty ||
           error == RegionError::NotUtf16 || error == RegionError::NoVersion ||
           error == RegionError::VersionOutOfRange;
}

void ReportLoadFailure(const std::string& file, const Region& doc, std::ostream& err) {
    // The text of a failure in standard input would name the private copy it was read from.
    if (file == "-") {
        err << "standard input: " << RegionErrorName(doc.GetLastError()) << "\n";
        return;
    }
    err << file << ": " << RegionFailureText(doc) << "\n";
}

// Opens `path` for reading into `file`, or standard input for "-"; the stream to read, or
// null with "FILE: cannot open: REASON" said.
std::istream* OpenText(const std::string& path, std::ifstream& file, std::ostream& err) {
    // The stream returned for a path is the caller's own `file`, so that object has to live as
    // long as the pointer is used; for "-" it stays unopened. InputFile reads the same std::cin,
    // so input taken here is gone for it.
    if (path == "-") return &std::cin;
    const VFileError why = OpenRegular(path, file);
    if (why.failure == VFileFailure::None) return &file;
    err << path << ": cannot open: " << VFileErrorText(why) << "\n";
    return nullptr;
}

// A region file named on the command line: a path, "-" for standard input (read whole into a
// file of a private folder that goes with the object, so that Load reads it as any file), or
// PACKAGE.pck:NAME for a file inside a package, which stays mounted while the object lives so
// that Load reads the file through it.
class InputFile {
public:
    InputFile() = default;
    // The object owns its folder and its mounts. A copy would remove the folder while the other
    // object still reads from it.
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() {
        std::error_code ec;
        // The error_code form keeps a folder that cannot be removed from throwing out of the
        // destructor. The path is empty unless standard input was read.
        if (!stdinFolder_.empty()) std::filesystem::remove_all(stdinFolder_, ec);
    }

    // Loads spec into doc (several files, also of one package, may be loaded by one InputFile,
    // which keeps each package open until it goes): kExitOk when the whole file was read;
    // kExitFailed when the load failed inside the file (the records read stay in doc, the caller
    // reports); kExitUsage, with one message on err, when nothing of a region file could be read.
    int Load(const std::string& spec, Region& doc, std::ostream& err) {
        // Each branch below either fills this buffer with an engine path or returns after its
        // helper has had err to say why. "-" is tested first, then the package form, and what is
        // left is taken as a plain path.
        char path[MAX_PATH_LEN];
        std::string pack, member;
        if (spec == "-") {
            std::string copy;
            if (!CopyStandardInput(&copy, err) || !EnginePath(copy, path, err)) return kExitUsage;
        } else if (SplitPackagePath(spec, &pack, &member)) {
            if (!OpenMember(pack, member, path, err)) return kExitUsage;
        } else if (!EnginePath(spec, path, err)) {
            return kExitUsage;
        }
        if (doc.Load(path)) return kExitOk;
        // Noted before the outcomes part, so that the memory failure is remembered whichever code
        // is returned. The old value is or-ed in because diff loads two files, and a later failure
        // of another kind must not clear it.
        g_loadOutOfMemory = g_loadOutOfMemory || doc.GetLastError() == RegionError::OutOfMemory;
        // No message here: the caller decides where this failure is told. RunDump puts it into the
        // JSON object, while LoadFile prints it.
        if (!NothingRead(doc.GetLastError())) return kExitFailed;
        ReportLoadFailure(spec, doc, err);
        return kExitUsage;
    }

private:
    // Standard input whole in a new file of a folder only this run made; its UTF-8 path in
    // *copy. False with a message when the folder or the file cannot be made.
    bool CopyStandardInput(std::string* copy, std::ostream& err) {
        namespace fs = std::filesystem;
        std::error_code ec;
        // The folder is made once per object; a second "-" puts another file into it.
        if (stdinFolder_.empty()) {
            const fs::path temp = fs::temp_directory_path(ec);
            // create_directory returns true only when this call made the folder, and false without
            // an error when a folder of that name is already there, so a folder made by someone
            // else is never taken over. Process 4242 tries zwregion-stdin-4242-0, then
            // zwregion-stdin-4242-1 if the first exists. An error ends the loop at once, since
            // another number would hardly help.
            for (int attempt = 0; !ec && attempt < 100 && stdinFolder_.empty(); ++attempt) {
                const fs::path folder =
                    temp / ("zwregion-stdin-" + std::to_string(VSysProcessId()) + "-" +
                            std::to_string(attempt));
                if (fs::create_directory(folder, ec)) stdinFolder_ = folder;
            }
            if (stdinFolder_.empty()) {
                err << "standard input: cannot make a folder for it: " << ec.message() << "\n";
                return false;
            }
        }
        // The counter gives each copy its own file, input-0.clt and then input-1.clt, so reading
        // "-" again does not overwrite an earlier copy.
        const fs::path file = stdinFolder_ / ("input-" + std::to_string(stdinCopies_++) + ".clt");
        // Stream buffer iterators take every character, where formatted reading with >> would drop
        // the white space.
        const std::string bytes{std::istreambuf_iterator<char>(std::cin),
                                std::istreambuf_iterator<char>()};
        std::ofstream out(file, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        // Flushed before the test, because a full disk may show only when the buffered bytes are
        // written out. The one test also covers a file that could not be opened, as the stream is
        // then already in a failed state.
        out.flush();
        if (!out) {
            err << "standard input: cannot be kept to read it\n";
            return false;
        }
        *copy = file.string();
        return true;
    }

    // Mounts the package and puts the engine path of member into path; false with a message
    // when the package does not open or lacks the member.
    bool OpenMember(const std::string& pack, const std::string& member, char (&path)[MAX_PATH_LEN],
                    std::ostream& err) {
        char packPath[MAX_PATH_LEN];
        char name[MAX_PATH_LEN];
        // The package path and the member name are converted apart, since the mount needs the
        // first to open and the second to look up the entry.
        if (!EnginePath(pack, packPath, err) || !EnginePath(member, name, err)) return false;
        PackageEntryError error = PackageEntryError::None;
        RegionPackageMount* mount = MountOf(pack);
        if (!mount) {
            // A package is opened once however many of its files a command reads: a second
            // open would be refused while the first holds it.
            mounts_.push_back({pack, std::make_unique<RegionPackageMount>()});
            // The mount is stored before it is opened, so a failed open has to take it out again;
            // otherwise the next file of that package would find a mount that holds nothing. The
            // pointer dangles after that pop, but `error` is then set and the lookup below is
            // skipped.
            mount = mounts_.back().second.get();
            error = mount->Open(packPath);
            if (error != PackageEntryError::None) mounts_.pop_back();
        }
        // Reached with a new mount and with one found again: for the latter `error` still has its
        // first value, None.
        if (error == PackageEntryError::None) error = mount->EntryPath(name, path);
        switch (error) {
        case PackageEntryError::None:
            return true;
        case PackageEntryError::NoPackage:
        case PackageEntryError::CannotOpen:
            ReportPackageOpenFailure(pack, err);
            break;
        case PackageEntryError::BadName:
            err << pack << ":" << member << ": the name is empty or too long\n";
            break;
        case PackageEntryError::NoEntry:
            err << pack << ": no file \"" << member << "\" in the package\n";
            break;
        }
        return false;
    }

    // Compares the package text as it was given, without resolving it. Null tells OpenMember to
    // open the package.
    RegionPackageMount* MountOf(const std::string& pack) const {
        for (const auto& [path, mount] : mounts_)
            if (path == pack) return mount.get();
        return nullptr;
    }

    // The mounts are held by pointer so that they stay where they are when the vector grows;
    // OpenMember works with the raw pointer, and paths already handed out rely on the mount living
    // on.
    std::vector<std::pair<std::string, std::unique_ptr<RegionPackageMount>>> mounts_;
    std::filesystem::path stdinFolder_; // where standard input is kept, once read
    int stdinCopies_ = 0;
};

// Loads a command-line file; false with the reason on err (the records read stay in doc).
// unreadable tells a file that gave nothing from one that failed inside.
bool LoadFile(const std::string& file, Region& doc, InputFile& input, std::ostream& err,
              bool& unreadable) {
    // Load has already said why when it returns kExitUsage, so only kExitFailed is reported here
    // and each failure gives one message. A false result with `unreadable` unset means doc may
    // hold the records read before the failure, which RunCheck goes on to examine.
    const int outcome = input.Load(file, doc, err);
    unreadable = outcome == kExitUsage;
    if (outcome == kExitFailed) ReportLoadFailure(file, doc, err);
    return outcome == kExitOk;
}

// Also used after a load that failed part way, when the counts and lists cover just what was read.
// The region number printed is the position in allRegions, the same number that locate prints.
void PrintSummary(const std::string& file, const Region& doc, std::ostream& out) {
    out << file << ": version " << doc.GetFileVersion() << ", header value " << doc.headerValue
        << "\n";
    out << doc.allRegions.size() << " regions (" << doc.typeZeroRegions.size() << " of type 0, "
        << doc.typeOneRegions.size() << " of type 1), " << doc.transportBoxes.size()
        << " transport boxes, " << doc.guildBuildings.size() << " guild buildings\n";
    for (size_t i = 0; i < doc.allRegions.size(); ++i) {
        const Region& r = *doc.allRegions[i];
        out << "region " << i << " \"" << Name(r) << "\": type " << r.type << ", "
            << r.points.size() << " points";
        Vector3 lo, hi;
        // Without a finite range the line simply ends after the number of points.
        if (FinitePointRange(r.points, &lo, &hi))
            out << ", from " << PointText(lo) << " to " << PointText(hi);
        out << "\n";
    }
    for (size_t i = 0; i < doc.transportBoxes.size(); ++i) {
        const TransportBox& b = *doc.transportBoxes[i];
        out << "transport box " << i << ": index " << b.index << ", values " << b.valueA << " "
            << b.valueB << " " << b.valueC << " " << b.valueD << " " << b.valueE << ", vectorA "
            << PointText(b.vectorA) << ", vectorB " << PointText(b.vectorB) << ", vectorC "
            << PointText(b.vectorC) << "\n";
    }
    for (size_t i = 0; i < doc.guildBuildings.size(); ++i) {
        const GuildBuilding& g = *doc.guildBuildings[i];
        out << "guild building " << i << ": values " << g.valueA << " " << g.valueB << " "
            << g.valueC << ", vectorA " << PointText(g.vectorA) << ", vectorB "
            << PointText(g.vectorB) << ", vectorC " << PointText(g.vectorC) << "\n";
    }
}

// Runs a command body, turning any library exception into a message and exit code 1; memory
// running out says what was being done ("zwregion: out of memory while running check") and
// gives kToolExitMemory.
template <class F> int Guarded(std::ostream& err, const char* doing, F body) {
    // The bad_alloc handler has to stand before the one for std::exception, its base class, or the
    // memory exit code would be lost. Calls nest: a command runs inside the Guarded of
    // RunCommandLine, but its own Guarded catches first, so the message names the command and the
    // outer one answers for parsing.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        err << "zwregion: out of memory while " << doing << "\n";
        return kToolExitMemory;
    } catch (const std::exception& e) {
        err << "zwregion: " << e.what() << "\n";
    } catch (...) {
        err << "zwregion: unexpected failure\n";
    }
    return kExitFailed;
}

} // namespace

int RunDump(const std::string& file, bool json, std::ostream& out, std::ostream& err) {
    return Guarded(err, "running dump", [&] {
        Region doc;
        InputFile input;
        // Calls Load directly and not LoadFile, because with --json the failure belongs in the
        // printed object and must not also be printed as a message.
        const int outcome = input.Load(file, doc, err);
        // When nothing of a region file could be read there is no object either, even with --json;
        // the message from Load is the only output.
        if (outcome == kExitUsage) return kExitUsage;
        const bool ok = outcome == kExitOk;
        if (json) {
            out << DumpJson(LoadResultToJson(doc, ok)) << "\n";
        } else {
            if (!ok) ReportLoadFailure(file, doc, err);
            PrintSummary(file, doc, out);
        }
        // A partly read document is printed like a whole one, so the exit code and the error are
        // what tell them apart.
        return ok ? kExitOk : kExitFailed;
    });
}

int RunConvert(const std::string& in, const std::string& outPath, int version,
               const RegionOutputOptions& options, std::ostream& out, std::ostream& err) {
    return Guarded(err, "running convert", [&] {
        Region doc;
        InputFile input;
        bool unreadable = false;
        // Returning here on a partial load keeps a half-read document from being written over OUT.
        if (!LoadFile(in, doc, input, err, unreadable))
            return unreadable ? kExitUsage : kExitFailed;
        return WriteRegionOutput(doc, outPath, version, options, out, err);
    });
}

int RunFromJson(const std::string& json, const std::string& outPath, int version,
                const RegionOutputOptions& options, std::ostream& out, std::ostream& err) {
    return Guarded(err, "running from-json", [&] {
        std::ifstream file;
        std::istream* stream = OpenText(json, file, err);
        // A document that cannot be opened gives kExitUsage; one that opens but cannot be used
        // gives kExitFailed, as the returns below show.
        if (!stream) return kExitUsage;
        RegionJson parsed;
        // Caught here and not left to Guarded so that the parser's message is printed with the
        // document's name before it.
        try {
            parsed = RegionJson::parse(*stream);
        } catch (const std::exception& e) {
            err << json << ": " << e.what() << "\n";
            return kExitFailed;
        }
        std::string error;
        // --allow-partial skips only this test for completeness. DocumentFromJson still runs and
        // can refuse the document, and output begins only after both have passed.
        if (!options.allowPartial && !CheckWholeDocument(parsed, error)) {
            err << json << ": " << error << "; nothing is written (--allow-partial writes it)\n";
            return kExitFailed;
        }
        Region doc;
        if (!DocumentFromJson(parsed, doc, error)) {
            err << json << ": " << error << "\n";
            return kExitFailed;
        }
        return WriteRegionOutput(doc, outPath, version, options, out, err);
    });
}

namespace {

// Every key is set for every problem, with null for what is not known. The limits differ on
// purpose: point 0 is a real index and is kept, while a line or column of 0 means there is no
// position and becomes null.
RegionJson ProblemJson(const RegionProblem& p) {
    RegionJson j = RegionJson::object();
    j["kind"] = RegionProblemKindName(p.kind);
    j["record"] = RegionRecordKindName(p.recordKind);
    j["index"] = p.index;
    j["point"] = p.point >= 0 ? RegionJson(p.point) : RegionJson(nullptr);
    j["line"] = p.line > 0 ? RegionJson(p.line) : RegionJson(nullptr);
    j["column"] = p.column > 0 ? RegionJson(p.column) : RegionJson(nullptr);
    j["label"] = p.record;
    j["message"] = p.text;
    return j;
}

} // namespace

int RunCheck(const std::string& file, bool json, const RegionCheckOptions& options,
             std::ostream& out, std::ostream& err) {
    return Guarded(err, "running check", [&] {
        Region doc;
        InputFile input;
        bool unreadable = false;
        const bool loaded = LoadFile(file, doc, input, err, unreadable);
        if (unreadable) return kExitUsage;
        // Runs on a partly read document too, so the problems in the records before the failure
        // are still reported.
        const std::vector<RegionProblem> problems = CheckDocument(doc, options);
        if (json) {
            RegionJson result = RegionJson::object();
            result["file"] = file;
            result["ok"] = loaded;
            // LoadFile has already printed the failure on err; it is repeated here so that a
            // program reading the JSON needs nothing else.
            result["error"] = loaded ? RegionJson(nullptr) : RegionJson(RegionErrorText(doc));
            RegionJson list = RegionJson::array();
            for (const RegionProblem& p : problems)
                list.push_back(ProblemJson(p));
            result["problems"] = std::move(list);
            out << DumpJson(result) << "\n";
            // Success needs both a whole load and an empty list: a truncated file whose records
            // are all in order still gives kExitFailed.
            return loaded && problems.empty() ? kExitOk : kExitFailed;
        }
        for (const RegionProblem& p : problems) {
            out << file;
            // The position is left out when the line is unknown, giving "FILE: RECORD: TEXT" in
            // place of "FILE:12:5: RECORD: TEXT".
            if (p.line > 0) out << ":" << p.line << ":" << p.column;
            out << ": " << p.record << ": " << p.text << "\n";
        }
        if (problems.empty())
            out << file << ": no problems in " << doc.allRegions.size() << " regions and "
                << doc.transportBoxes.size() << " transport boxes"
                << (loaded ? "" : " read before the failure") << "\n";
        else
            out << file << ": " << problems.size()
                << (problems.size() == 1 ? " problem\n" : " problems\n");
        return loaded && problems.empty() ? kExitOk : kExitFailed;
    });
}

namespace {

// A decimal number in the C locale, the whole text; false otherwise.
bool ParseNumber(const std::string& text, float& value) {
    const char* end = text.data() + text.size();
    const char* at = text.data();
    // from_chars does not accept a leading plus, so one is skipped by hand. "+1.5" gives 1.5;
    // "1.5x" fails because reading stops before the end, and a lone "+" or an empty text because
    // no digits are left. `value` may have been changed even when the result is false, as with
    // "1.5x".
    if (at < end && *at == '+') ++at;
    const std::from_chars_result r = std::from_chars(at, end, value);
    return r.ec == std::errc() && r.ptr == end && at != end;
}

// The x z pairs of a points file; false with a message naming the line.
bool ReadPoints(const std::string& path, std::vector<LocatePoint>& points, std::ostream& err) {
    std::ifstream file;
    std::istream* in = OpenText(path, file, err);
    if (!in) return false;
    std::string line;
    // Blank and comment lines are counted as well, so the number in the message is the one an
    // editor shows.
    for (int number = 1; std::getline(*in, line); ++number) {
        // Commas, semicolons, tabs and the carriage return of a Windows line end all become
        // blanks, so "1.5;2" and "1.5, 2" read alike. A comma is thus never a decimal mark: "1,5
        // 2" splits into three fields and is refused.
        for (char& c : line)
            if (c == ',' || c == ';' || c == '\t' || c == '\r') c = ' ';
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string w; words >> w;)
            fields.push_back(w);
        // A word read with >> is never empty, so its first character can be looked at. Only a #
        // that starts the first field makes a comment: "1 2 # note" has four fields and is an
        // error.
        if (fields.empty() || fields[0][0] == '#') continue;
        LocatePoint p;
        if (fields.size() != 2 || !ParseNumber(fields[0], p.x) || !ParseNumber(fields[1], p.z)) {
            err << path << ":" << number << ": expected two numbers, x and z\n";
            return false;
        }
        points.push_back(p);
    }
    return true;
}

} // namespace

int RunLocate(const std::vector<LocatePoint>& given, const std::string& pointsFile,
              const std::string& file, const float* y, bool json, std::ostream& out,
              std::ostream& err) {
    return Guarded(err, "running locate", [&] {
        // The points of the command line come first and those of the file are added after them;
        // the output keeps this order.
        std::vector<LocatePoint> points = given;
        // The points are read before the region file, so a bad list is refused without loading it.
        if (!pointsFile.empty() && !ReadPoints(pointsFile, points, err)) return kExitUsage;
        Region doc;
        InputFile input;
        bool unreadable = false;
        if (!LoadFile(file, doc, input, err, unreadable))
            return unreadable ? kExitUsage : kExitFailed;
        RegionIndex index;
        if (!index.Build(doc)) {
            err << file << ": not enough memory for the index\n";
            return kExitFailed;
        }
        // One list serves all the points. It is not emptied in this loop, which relies on Locate
        // to start it anew.
        std::vector<RegionIndex::Hit> hits;
        RegionJson list = RegionJson::array();
        for (const LocatePoint& p : points) {
            // A null y picks the overload that looks only at x and z. With a y, the region's
            // height range has to hold it too.
            if (y)
                index.Locate(p.x, *y, p.z, hits);
            else
                index.Locate(p.x, p.z, hits);
            if (json) {
                RegionJson regions = RegionJson::array();
                for (const RegionIndex::Hit& h : hits) {
                    // A hit carries a position in allRegions and no pointer, so doc must stay
                    // loaded and unchanged for as long as the index is in use.
                    const Region& r = *doc.allRegions[h.index];
                    regions.push_back({{"index", h.index},
                                       {"name", Name(r)},
                                       {"type", r.type},
                                       {"area", h.area}});
                }
                list.push_back({{"x", p.x},
                                {"z", p.z},
                                {"y", y ? RegionJson(*y) : RegionJson(nullptr)},
                                {"regions", std::move(regions)}});
                continue;
            }
            const std::string where = Shortest(p.x) + " " + Shortest(p.z);
            if (hits.empty()) out << where << ": no region\n";
            for (const RegionIndex::Hit& h : hits) {
                const Region& r = *doc.allRegions[h.index];
                // The area is narrowed to float to print it in the short form; the JSON output
                // gives it unnarrowed.
                out << where << ": region " << h.index << " \"" << Name(r) << "\": type " << r.type
                    << ", area " << Shortest(float(h.area)) << "\n";
            }
        }
        if (json) out << DumpJson({{"file", file}, {"points", std::move(list)}}) << "\n";
        // A point that lies in no region is an answer and not a failure, so the exit code is still
        // kExitOk.
        return kExitOk;
    });
}

namespace {

const char* ChangeName(RegionChange change) {
    switch (change) {
    case RegionChange::Added:
        return "added";
    case RegionChange::Removed:
        return "removed";
    case RegionChange::Changed:
        return "changed";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so that a
    // compiler can warn when a new change is not handled.
    return "changed";
}

// "region \"name\"", "transport box 3", "guild building 1" or "" for the document.
std::string RecordText(const RegionDifference& d) {
    // A negative index means the record is not in that file. An added record has only its place in
    // B, so indexA -1 with indexB 3 gives 3.
    const int32_t index = d.indexA >= 0 ? d.indexA : d.indexB;
    switch (d.record) {
    case RegionRecordKind::Document:
        return "";
    case RegionRecordKind::Region:
        return "region \"" + d.name + "\"";
    default:
        return std::string(RegionRecordKindName(d.record)) + " " + std::to_string(index);
    }
}

std::string DifferenceText(const RegionDifference& d) {
    std::string text = RecordText(d);
    // No field means that the whole record came or went. The index is taken from the file that has
    // it: an added region reads "added (4 in B)", a removed one "removed (2 in A)".
    if (!d.field) {
        const bool added = d.change == RegionChange::Added;
        return text + ": " + ChangeName(d.change) + " (" +
               std::to_string(added ? d.indexB : d.indexA) + (added ? " in B)" : " in A)");
    }
    // The document itself has an empty record text, and its differences then start with the field
    // name.
    if (!text.empty()) text += ": ";
    // Copied into a string so that the comparisons below are between texts; d.field is a plain
    // pointer, and == on it would compare addresses.
    const std::string field = d.field;
    if (field == "point") {
        if (d.change == RegionChange::Added)
            return text + "point " + std::to_string(d.pointB) +
                   " of B inserted: " + PointText(d.vectorB);
        if (d.change == RegionChange::Removed)
            return text + "point " + std::to_string(d.pointA) + " deleted: " + PointText(d.vectorA);
        // The place in B is given only when it differs: point 2 that is point 2 in both files
        // reads "point 2 moved", and one that became point 3 reads "point 2 (3 of B) moved".
        return text + "point " + std::to_string(d.pointA) +
               (d.pointA != d.pointB ? " (" + std::to_string(d.pointB) + " of B)" : "") +
               " moved: " + PointText(d.vectorA) + " -> " + PointText(d.vectorB);
    }
    // A test for the beginning of the name, which covers vectorA, vectorB and vectorC at once. A
    // field without this prefix is printed from the whole numbers valueA and valueB, so the name
    // of a new vector field has to begin with it.
    if (field.rfind("vector", 0) == 0)
        return text + field + ": " + PointText(d.vectorA) + " -> " + PointText(d.vectorB);
    return text + field + ": " + std::to_string(d.valueA) + " -> " + std::to_string(d.valueB);
}

RegionJson PointJsonOrNull(bool present, const Vector3& p) {
    if (!present) return RegionJson(nullptr);
    return RegionJson::array({p.x, p.y, p.z});
}

// Sorts the fields into points, vectors and whole numbers by the same name tests as
// DifferenceText, so a new kind of field has to be added to both.
RegionJson DifferenceJson(const RegionDifference& d) {
    RegionJson j = RegionJson::object();
    j["record"] = RegionRecordKindName(d.record);
    j["change"] = ChangeName(d.change);
    j["indexA"] = d.indexA >= 0 ? RegionJson(d.indexA) : RegionJson(nullptr);
    j["indexB"] = d.indexB >= 0 ? RegionJson(d.indexB) : RegionJson(nullptr);
    j["name"] = d.record == RegionRecordKind::Region ? RegionJson(d.name) : RegionJson(nullptr);
    j["field"] = d.field ? RegionJson(d.field) : RegionJson(nullptr);
    // An absent field becomes an empty text that matches neither test below, so a record added or
    // removed whole gets no "from" or "to".
    const std::string field = d.field ? d.field : "";
    if (field == "point") {
        j["pointA"] = d.pointA >= 0 ? RegionJson(d.pointA) : RegionJson(nullptr);
        j["pointB"] = d.pointB >= 0 ? RegionJson(d.pointB) : RegionJson(nullptr);
        // An inserted point has no place in A and gets a null "from"; a deleted one has none in B
        // and gets a null "to".
        j["from"] = PointJsonOrNull(d.pointA >= 0, d.vectorA);
        j["to"] = PointJsonOrNull(d.pointB >= 0, d.vectorB);
    } else if (field.rfind("vector", 0) == 0) {
        j["from"] = PointJsonOrNull(true, d.vectorA);
        j["to"] = PointJsonOrNull(true, d.vectorB);
    } else if (d.field) {
        j["from"] = d.valueA;
        j["to"] = d.valueB;
    }
    return j;
}

} // namespace

int RunDiff(const std::string& a, const std::string& b, bool json, std::ostream& out,
            std::ostream& err) {
    return Guarded(err, "running diff", [&] {
        Region docA, docB;
        InputFile input; // one, so that two files of one package share its mount
        // std::tie makes tuples of references, so Load fills docA and docB themselves. The const
        // of the loop variable covers the tuple and not the documents it refers to.
        for (const auto& [file, doc] : {std::tie(a, docA), std::tie(b, docB)}) {
            const int outcome = input.Load(file, doc, err);
            if (outcome == kExitFailed) ReportLoadFailure(file, doc, err);
            // A file that failed part way also gives kExitUsage here, unlike in the other
            // commands. This leaves kExitFailed to mean that both files were read whole and
            // differ.
            if (outcome != kExitOk) return kExitUsage;
        }
        const std::vector<RegionDifference> differences =
            DiffDocuments(docA, docA.GetFileVersion(), docB, docB.GetFileVersion());
        if (json) {
            RegionJson list = RegionJson::array();
            for (const RegionDifference& d : differences)
                list.push_back(DifferenceJson(d));
            out << DumpJson({{"equal", differences.empty()}, {"differences", std::move(list)}})
                << "\n";
        } else {
            for (const RegionDifference& d : differences)
                out << DifferenceText(d) << "\n";
        }
        return differences.empty() ? kExitOk : kExitFailed;
    });
}

namespace {

// Keeps the type lists in allRegions' order after the edits.
void RebuildTypeLists(Region& doc) {
    // The two lists hold the same pointers as allRegions, so after a Delete they point to freed
    // regions, and after a SetType a region may stand in the wrong one. This has to run after the
    // last edit and before the document is written. A type other than 0 or 1 puts a region in
    // neither list.
    doc.typeZeroRegions.clear();
    doc.typeOneRegions.clear();
    for (Region* region : doc.allRegions) {
        if (region->type == 0) doc.typeZeroRegions.push_back(region);
        if (region->type == 1) doc.typeOneRegions.push_back(region);
    }
}

// Applies one operation; the number of regions it changed, or -1 with the reason on err.
int ApplyEdit(Region& doc, const RegionEditOperation& op, std::ostream& err) {
    using Kind = RegionEditOperation::Kind;
    VWString name, newName;
    // "*" stands for all regions only when translating. Any other operation takes it as a name, so
    // deleting "*" removes just the regions with that very name.
    const bool every = op.kind == Kind::Translate && op.name == "*";
    if (!every && !Utf8ToUtf16(op.name, name)) {
        err << "zwregion edit: \"" << op.name << "\" is not UTF-8\n";
        return -1;
    }
    if (op.kind == Kind::Rename && !Utf8ToUtf16(op.newName, newName)) {
        err << "zwregion edit: \"" << op.newName << "\" is not UTF-8\n";
        return -1;
    }
    int changed = 0;
    // There is no step in the loop header because Delete must stay at the same position, where the
    // next region has moved up.
    for (uint32_t i = 0; i < doc.allRegions.size();) {
        Region& r = *doc.allRegions[i];
        if (!every &&
            !(r.name.GetLength() == name.GetLength() &&
              std::char_traits<char16_t>::compare(r.name, name, size_t(name.GetLength())) == 0)) {
            ++i;
            continue;
        }
        // Refused before this region is changed: with 4 points the indexes 0 to 3 are valid.
        // Regions of the same name met earlier in the loop may have been changed by then, so after
        // -1 the document must not be written.
        if (op.kind == Kind::MovePoint && (op.index < 0 || uint32_t(op.index) >= r.points.size())) {
            err << "zwregion edit: region \"" << op.name << "\" has " << r.points.size()
                << " points, no point " << op.index << "\n";
            return -1;
        }
        ++changed;
        switch (op.kind) {
        case Kind::Rename:
            r.name = newName;
            break;
        case Kind::SetType:
            r.type = op.type;
            break;
        case Kind::Delete:
            // allRegions owns its regions, so the object is freed here and its slot removed next;
            // r must not be used after this. The continue passes over ++i: deleting B from A, B, B
            // erases position 1 twice and counts 2.
            delete &r;
            doc.allRegions.erase(doc.allRegions.begin() + i);
            continue;
        case Kind::Translate:
            // Moves only in the x z plane; heights are kept. MovePoint, in contrast, replaces all
            // three coordinates.
            for (Vector3& p : r.points) {
                p.x += op.dx;
                p.z += op.dz;
            }
            break;
        case Kind::MovePoint:
            r.points[uint32_t(op.index)] = op.point;
            break;
        }
        ++i;
    }
    // A name that matches nothing is an error, so a mistyped one does not lead to an unchanged
    // file being written as if edited. "*" ends here too when the document has no regions.
    if (changed == 0) {
        err << "zwregion edit: no region named \"" << op.name << "\"\n";
        return -1;
    }
    return changed;
}

const char* EditName(RegionEditOperation::Kind kind) {
    switch (kind) {
    case RegionEditOperation::Kind::Rename:
        return "rename";
    case RegionEditOperation::Kind::SetType:
        return "set-type";
    case RegionEditOperation::Kind::Delete:
        return "delete";
    case RegionEditOperation::Kind::Translate:
        return "translate";
    case RegionEditOperation::Kind::MovePoint:
        return "move-point";
    }
    return "edit";
}

} // namespace

int RunEdit(const std::string& file, const std::string& outPath,
            const std::vector<RegionEditOperation>& operations, const RegionOutputOptions& options,
            std::ostream& out, std::ostream& err) {
    return Guarded(err, "running edit", [&] {
        Region doc;
        {
            // The package is let go before the result goes back into it.
            InputFile input;
            bool unreadable = false;
            if (!LoadFile(file, doc, input, err, unreadable))
                return unreadable ? kExitUsage : kExitFailed;
        }
        // Each operation sees the result of those before it: renaming A to B and then deleting B
        // also removes the region that was A.
        for (const RegionEditOperation& op : operations) {
            const int changed = ApplyEdit(doc, op, err);
            if (changed < 0) {
                // All or nothing: the file is written only after the last operation has succeeded.
                // The count lines of earlier operations may already be on out, which is why this
                // is said.
                err << file << ": nothing written\n";
                return kExitFailed;
            }
            out << EditName(op.kind) << " \"" << op.name << "\": " << changed
                << (changed == 1 ? " region\n" : " regions\n");
        }
        RebuildTypeLists(doc);
        return WriteRegionOutput(doc, outPath.empty() ? file : outPath, doc.GetFileVersion(),
                                 options, out, err);
    });
}

namespace {

// Each operation of `edit` as the command line gave it, in its order.
bool EditOperations(const CLI::App& edit, std::vector<RegionEditOperation>& operations,
                    std::ostream& err) {
    using Kind = RegionEditOperation::Kind;
    std::map<const CLI::Option*, size_t> used; // values seen of each option so far
    // Goes by the parse order because the options alone would lose how different operations were
    // mixed, and the order of the edits matters.
    for (const CLI::Option* option : edit.parse_order()) {
        const std::string flag = option->get_name();
        Kind kind;
        size_t count;
        if (flag == "--rename") {
            kind = Kind::Rename, count = 2;
        } else if (flag == "--set-type") {
            kind = Kind::SetType, count = 2;
        } else if (flag == "--delete") {
            kind = Kind::Delete, count = 1;
        } else if (flag == "--translate") {
            kind = Kind::Translate, count = 3;
        } else if (flag == "--move-point") {
            kind = Kind::MovePoint, count = 5;
        } else {
            // The file, the output and --force are in the parse order as well and are no
            // operations.
            continue;
        }
        // The parse order lists an option once for each value it took; an operation is
        // complete with its last value.
        const std::vector<std::string>& values = option->results();
        size_t& seen = used[option];
        // With "--rename A B --rename C D" the option comes up four times. At the second, seen is
        // 2 and the values from 0 are used; at the fourth, seen is 4 and those from 2. Counting
        // per option keeps this right when another operation stands between the two.
        if (++seen % count != 0) continue;
        // Keeps the pointer below within the stored values.
        if (seen > values.size()) return false;
        const std::string* v = values.data() + (seen - count);
        RegionEditOperation op;
        op.kind = kind;
        op.name = v[0];
        bool ok = true;
        // Reads the whole text as a decimal number that fits an int32_t. Unlike ParseNumber it
        // does not accept a leading plus. Failures gather in `ok`, so one message covers all the
        // values of an operation.
        auto integer = [&](const std::string& text, int32_t& to) {
            const std::from_chars_result r =
                std::from_chars(text.data(), text.data() + text.size(), to);
            ok = ok && r.ec == std::errc() && r.ptr == text.data() + text.size() && !text.empty();
        };
        auto number = [&](const std::string& text, float& to) { ok = ok && ParseNumber(text, to); };
        switch (kind) {
        case Kind::Rename:
            op.newName = v[1];
            break;
        case Kind::SetType:
            integer(v[1], op.type);
            break;
        case Kind::Delete:
            break;
        case Kind::Translate:
            number(v[1], op.dx);
            number(v[2], op.dz);
            break;
        case Kind::MovePoint:
            integer(v[1], op.index);
            number(v[2], op.point.x);
            number(v[3], op.point.y);
            number(v[4], op.point.z);
            break;
        }
        if (!ok) {
            err << "zwregion edit: " << flag << " " << v[0] << ": expected numbers\n";
            // The operations found so far stay in the list, so the caller has to give up on false,
            // as RunCommandLine does.
            return false;
        }
        operations.push_back(op);
    }
    if (operations.empty()) err << "zwregion edit: no operation given\n";
    return !operations.empty();
}

} // namespace

namespace {

int RunCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    return Guarded(err, "reading the command line", [&] {
        CLI::App app("Reads, converts and checks region.clt files.", "zwregion");
        // Exactly one subcommand is accepted, which is what lets several of them store into the
        // same variables below.
        app.require_subcommand(1, 1);
        // This --version prints the tool's own version. The options of the same name on convert,
        // from-json and check mean the version of a region file.
        app.set_version_flag("--version", "zwregion " ZW_VERSION);
        app.footer(ToolExitCodesHelp());
        std::string file, in, outPath;
        bool json = false;
        int version = 0;

        CLI::App* dump = app.add_subcommand("dump", "Summarize a region file");
        dump->add_flag("--json", json, "One JSON object: ok, error, line, document");
        dump->add_option("FILE", file, "region file")->required();

        CLI::App* convert = app.add_subcommand("convert", "Rewrite a region file as version N");
        convert->add_option("IN", in, "region file to read")->required();
        convert->add_option("OUT", outPath, "region file to write")->required();
        convert->add_option("--version", version, "version to write (1 to 8)")
            ->required()
            ->check(CLI::Range(1, 8));
        RegionOutputOptions outputOptions;
        convert->add_flag("--force", outputOptions.force,
                          "Replace OUT even when it has no write permission");
        bool reformat = false;
        convert->add_flag("--reformat", reformat,
                          "In IN's own version too, write the normal form (without IN's "
                          "comments and layout)");

        CLI::App* fromJson =
            app.add_subcommand("from-json", "Write a region file from a JSON document");
        fromJson->add_option("JSON", in, "JSON document (as dump --json prints it)")->required();
        fromJson->add_option("OUT", outPath, "region file to write")->required();
        fromJson->add_option("--version", version, "version to write (1 to 8)")
            ->required()
            ->check(CLI::Range(1, 8));
        fromJson->add_flag("--force", outputOptions.force,
                           "Replace OUT even when it has no write permission");
        fromJson->add_flag("--allow-partial", outputOptions.allowPartial,
                           "Write a document that is incomplete or the result of a failed read");

        CLI::App* check = app.add_subcommand("check", "Report problems of a region file");
        check->add_option("FILE", file, "region file")->required();
        check->add_flag("--json", json, "One JSON object: file, ok, error, problems");
        RegionCheckOptions checkOptions;
        check
            ->add_option("--version", checkOptions.version,
                         "version whose names must fit (default: the file's)")
            ->check(CLI::Range(1, 8));
        // Either empty or four values long, since the option takes exactly four; the code after
        // parsing relies on that when it reads bounds[0] to bounds[3].
        std::vector<float> bounds;
        check->add_option("--bounds", bounds, "MINX MINZ MAXX MAXZ: points outside are problems")
            ->expected(4);

        CLI::App* locate = app.add_subcommand(
            "locate", "The regions that contain a point seen from above, smallest first");
        // One list takes all the positional values because their number depends on --points: X Z
        // FILE without it, FILE alone with it. They are told apart and counted after parsing.
        std::vector<std::string> locateArgs;
        std::string pointsFile;
        float height = 0;
        locate->add_option("X Z FILE", locateArgs, "the point's x and z, and the region file")
            ->required();
        locate->add_option("--points", pointsFile, "a file of x z pairs, one a line");
        // The option is kept to ask whether it was given, as no height can stand for absent: "--y
        // 0" is a valid height of 0.
        CLI::Option* heightOption =
            locate->add_option("--y", height, "also require the region's height range to hold Y");
        locate->add_flag("--json", json, "One JSON object: file, points with their regions");

        CLI::App* diff = app.add_subcommand("diff", "What changed from one region file to another");
        std::string second;
        diff->add_option("A", file, "region file")->required();
        diff->add_option("B", second, "region file")->required();
        diff->add_flag("--json", json, "One JSON object: equal, differences");

        CLI::App* edit = app.add_subcommand(
            "edit", "Change regions by name, keeping the file's text but for the records edited");
        edit->add_option("FILE", file, "region file")->required();
        edit->add_option("-o,--output", outPath, "where to write (default: FILE, replaced whole)");
        edit->add_flag("--force", outputOptions.force,
                       "Replace the output even when it has no write permission");
        // Only the storage that add_option binds to. EditOperations reads the values from the
        // options themselves, where their order can be followed.
        std::vector<std::string> editValues[5];
        const char* const editFlags[5][3] = {
            {"--rename", "OLD NEW: rename every region named OLD", "2"},
            {"--set-type", "NAME TYPE: set the type of every region named NAME", "2"},
            {"--delete", "NAME: delete every region named NAME", "1"},
            {"--translate", "NAME DX DZ: move every point of the regions named NAME (* for all)",
             "3"},
            {"--move-point",
             "NAME INDEX X Y Z: move point INDEX (from 0) of the regions named NAME", "5"}};
        // The last column is a single digit, so '3' - '0' gives 3 values. These numbers must agree
        // with the counts in EditOperations. TakeAll lets a flag be repeated and gathers the
        // values of all its uses in one list.
        for (int i = 0; i < 5; ++i)
            edit->add_option(editFlags[i][0], editValues[i], editFlags[i][1])
                ->expected(editFlags[i][2][0] - '0')
                ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);

        try {
            app.parse(argc, argv);
        } catch (const CLI::ParseError& e) {
            // CLI11 also throws for --help and --version, so this is reached by runs that are not
            // errors; AnswerParseError gives the exit code for either kind.
            return AnswerParseError("zwregion", app, e, out, err);
        }
        if (dump->parsed()) return RunDump(file, json, out, err);
        if (reformat) outputOptions.form = RegionSaveForm::Normal;
        if (convert->parsed()) return RunConvert(in, outPath, version, outputOptions, out, err);
        if (fromJson->parsed()) return RunFromJson(in, outPath, version, outputOptions, out, err);
        if (!bounds.empty()) {
            checkOptions.useBounds = true;
            checkOptions.minX = bounds[0];
            checkOptions.minZ = bounds[1];
            checkOptions.maxX = bounds[2];
            checkOptions.maxZ = bounds[3];
        }
        if (locate->parsed()) {
            std::vector<LocatePoint> points;
            const size_t wanted = pointsFile.empty() ? 3 : 1;
            LocatePoint p{0, 0};
            // The number of values is tested first, so that the first two exist when they are
            // parsed as x and z. "locate 1 2 a.clt" wants 3 values; "locate --points p.txt a.clt"
            // wants 1 and leaves p unused.
            if (locateArgs.size() != wanted ||
                (wanted == 3 &&
                 (!ParseNumber(locateArgs[0], p.x) || !ParseNumber(locateArgs[1], p.z)))) {
                err << "zwregion locate: expected X Z FILE, or --points POINTS FILE\n";
                return kExitUsage;
            }
            if (wanted == 3) points.push_back(p);
            // FILE is the last value in both forms. The height goes on as a pointer, null when --y
            // was not given, which RunLocate takes as no test of the height.
            return RunLocate(points, pointsFile, locateArgs.back(),
                             heightOption->count() ? &height : nullptr, json, out, err);
        }
        if (check->parsed()) return RunCheck(file, json, checkOptions, out, err);
        if (diff->parsed()) return RunDiff(file, second, json, out, err);
        if (edit->parsed()) {
            std::vector<RegionEditOperation> operations;
            if (!EditOperations(*edit, operations, err)) return kExitUsage;
            return RunEdit(file, outPath, operations, outputOptions, out, err);
        }
        return kExitUsage;
    });
}

} // namespace

namespace {

// The messages of a run as they reach standard error: each line begins with "zwregion: ",
// unless it names the tool already or is the pointer to --help that follows a usage error,
// so that every message says which program wrote it.
class ToolLines : public std::streambuf {
public:
    // The buffer sets up no put area, so the characters written arrive one by one in overflow.
    // They are held until the line ends, because its beginning decides whether the tool's name
    // goes before it.
    explicit ToolLines(std::ostream& to) : to_(to) {}
    // Passes on a last line that had no line end. The call is qualified because the override of a
    // derived class could no longer run here.
    ~ToolLines() override { ToolLines::sync(); }

protected:
    int overflow(int c) override {
        // Being called with eof means there is no character to store; any result other than eof
        // reports success to the stream.
        if (c == traits_type::eof()) return 0;
        line_ += char(c);
        if (c == '\n') Emit();
        return c;
    }
    // A flush ends the line for this class: an unfinished text is passed on at once, and what
    // follows is treated as the start of a new line and may get the name again. Messages should
    // therefore be flushed only after their line end.
    int sync() override {
        if (!line_.empty()) Emit();
        to_.flush();
        return 0;
    }

private:
    void Emit() {
        // Both are tests for the beginning of the line. "zwregion edit: ..." goes out as it is,
        // while "a.clt: cannot open: ..." becomes "zwregion: a.clt: cannot open: ...".
        if (line_.rfind("zwregion", 0) != 0 && line_.rfind("Run ", 0) != 0) to_ << "zwregion: ";
        to_ << line_;
        line_.clear();
    }
    std::ostream& to_;
    std::string line_;
};

} // namespace

int RunZwregion(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    // The flag is global and outlives a run, so a second call in the same process would otherwise
    // take over the first one's memory failure.
    g_loadOutOfMemory = false;
    // Declared before the stream that writes through it, so that it is destroyed after that stream
    // and can still pass on an unfinished line to err.
    ToolLines lines(err);
    std::ostream said(&lines);
    const int code = RunCommandLine(argc, argv, out, said);
    // The commands return their ordinary failure codes when a load runs out of memory, and the
    // code is replaced here in one place. A run that ended well keeps kExitOk.
    if (code == kExitOk || !g_loadOutOfMemory) return code;
    said << "zwregion: out of memory while reading a region file\n";
    return kToolExitMemory;
}
