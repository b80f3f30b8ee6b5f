// The commands of zwregion, callable without a process: each takes its paths in UTF-8 as
// they come from the command line (converted into the engine's code page before they reach
// it), writes its results to out and its complaints to err, and returns the exit code.
// Exit codes: 0 success, 1 the load, save, check or conversion failed (or, for diff, the files
// differ), 2 wrong usage or a file that cannot be read, 3 an output that cannot be written,
// 4 memory ran out ("zwregion: out of memory while ...").
// Nothing throws out of these functions: library exceptions are caught and reported here.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "region/regioncheck.h"
#include "regionoutput.h"

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Every FILE may also be PACKAGE.pck:NAME, a file inside a package, read through the package
// manager as any file image is. A FILE that cannot be read as a region file at all (missing,
// unreadable, empty, not UTF-16, without a usable version; a package that does not open or
// lacks NAME) gives one message on err, nothing on out, and kExitUsage.

// `dump [--json] FILE`: a text summary, or exactly one JSON object {"ok", "error", "line",
// "document"} holding the records read before a failure. 0 when the load succeeded, else 1.
int RunDump(const std::string& file, bool json, std::ostream& out, std::ostream& err);
// `convert IN OUT --version N [--force] [--reformat]`: Load IN, write OUT as version N
// (regionoutput.h: "-", PACKAGE.pck:NAME, a device or FIFO in place, else a file replaced
// whole; exit 3 when OUT is refused or cannot be written). In IN's own version OUT keeps IN's
// text, the same bytes; options.form Normal (--reformat) writes the normal form.
int RunConvert(const std::string& in, const std::string& outPath, int version,
               const RegionOutputOptions& options, std::ostream& out, std::ostream& err);
// `from-json JSON OUT --version N [--force] [--allow-partial]`: a document D (or a dump
// object) from JSON, written as convert writes. A dump object whose "ok" is false, or a
// document without every part a region file has, is refused (1, the first missing field
// named) unless allowPartial.
int RunFromJson(const std::string& json, const std::string& outPath, int version,
                const RegionOutputOptions& options, std::ostream& out, std::ostream& err);
// `check [--json] [--version N] [--bounds MINX MINZ MAXX MAXZ] FILE`: Load, then the problems
// of region/regioncheck.h, one line each (or one JSON object {"file", "ok", "error",
// "problems"}); 1 when the load failed or a problem was found.
int RunCheck(const std::string& file, bool json, const RegionCheckOptions& options,
             std::ostream& out, std::ostream& err);

// `locate X Z FILE` or `locate --points POINTS FILE` [--y Y] [--json]: for each point (POINTS
// holds x z pairs, one a line; blank lines and lines beginning with '#' are skipped) the
// regions whose outline contains it seen from above, boundary included, smallest first,
// with their types; with Y only regions whose height range holds it. 0 when every point was
// answered (also with no region), 2 for a POINTS file that cannot be read or a bad line.
struct LocatePoint {
    float x; // read as the region file's coordinates are, into floats
    float z;
};
int RunLocate(const std::vector<LocatePoint>& points, const std::string& pointsFile,
              const std::string& file, const float* y, bool json, std::ostream& out,
              std::ostream& err);

// `diff [--json] A B`: what changed from A to B (region/regiondiff.h), one a line, or one JSON
// object {"equal", "differences"}. 0 when equal, 1 when different, 2 when either file cannot
// be read whole.
int RunDiff(const std::string& a, const std::string& b, bool json, std::ostream& out,
            std::ostream& err);

// One operation of `edit`, on every region named `name` (UTF-8; "*" is every region for
// Translate): Rename to newName, SetType to type, Delete, Translate every point by dx and dz
// on the ground, MovePoint the point `index` (from 0) to point.
struct RegionEditOperation {
    enum class Kind { Rename, SetType, Delete, Translate, MovePoint };
    Kind kind = Kind::Rename;
    std::string name;
    std::string newName;
    int32_t type = 0;
    float dx = 0;
    float dz = 0;
    int32_t index = 0;
    Vector3 point{0, 0, 0};
};
// `edit FILE [-o OUT] [--force] OPERATION...`: Load FILE (whole), apply the operations in
// order as one edit and write the result in FILE's version, its text kept but for the records
// edited, to OUT or else back to FILE (replaced whole; PACKAGE.pck:NAME replaces the entry),
// as convert writes. 1, nothing written, when an operation finds no region of its name, a
// point index is outside its region, or a new name is not UTF-8.
int RunEdit(const std::string& file, const std::string& outPath,
            const std::vector<RegionEditOperation>& operations, const RegionOutputOptions& options,
            std::ostream& out, std::ostream& err);

// The whole command line (argv[0] is the program): parses it with CLI11 and runs a command.
int RunZwregion(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
