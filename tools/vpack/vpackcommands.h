// The vpack commands. Each takes the parsed options and returns the tool's exit code
// (kToolExitOk, kToolExitFinding); the reasons go to standard error through the session.
#pragma once

#include <string>
#include <vector>

#include "vpacksession.h"

struct VPackOptions {
    std::string package;               // PKG, UTF-8
    std::string dir;                   // create: the tree to pack
    std::vector<std::string> files;    // add: disk files or folders
    std::vector<std::string> names;    // list, extract, remove, check: patterns of names (UTF-8)
    std::vector<std::string> excludes; // create, add, extract: --exclude patterns
    std::string as;                    // add: the name of the single file
    std::string filesFrom;             // create, add: a list of files, one a line ("-": stdin)
    std::string name;                  // replace, cat; rename: the old name
    std::string newName;               // rename
    std::string file;                  // replace
    std::string outDir = ".";          // extract -C
    std::string logDir;                // --log-dir: where the engine's log is kept (UTF-8)
    bool scrambled = false;
    bool store = false; // no compression
    bool json = false;
    bool game = false;        // read through the game package
    bool overwrite = false;   // extract: replace files that were there before the run
    bool discard = false;     // recover: remove a journal that is not applied
    int jobs = 0;             // create, add, compact, check, extract: threads (0: every core)
    bool verbose = false;     // the engine's own lines, and fewer threads than asked for
    bool quiet = false;       // no progress bar, no notes
    bool skipSpecial = false; // create, add: links and FIFOs left out without exit 1
    bool update = false;      // add: replace the files whose content changed
    std::string other;        // diff: the second package
    std::vector<std::string> packages; // dupes: every package to compare
    std::string localization;          // which: the localization package
    std::vector<std::string> mounts;   // which: FOLDER=PKG, or PKG serving its own folder
};

// "0x" and eight capital hexadecimal digits.
std::string Hex(uint32_t value);
// A stored name as UTF-8 for display and JSON, exactly as stored (separators included), or,
// when the code page does not read it, with each byte from 0x80 up written as \xHH. Text
// output passes it through Printable; JSON escapes what it must itself.
std::string ShownName(const std::string& name);
// Appends the lines of the file `from` ("-": standard input) to *files, empty lines and a
// line's closing carriage return left out; false with the reason when it cannot be read.
bool ReadFileList(const std::string& from, std::vector<std::string>* files, std::string* why);
// Opens options.package (UTF-8) for reading with the reader's kind; false, with the reason
// told, when it cannot.
bool OpenReader(VPackSession& session, const VPackOptions& options, VPackReader* reader);

int CommandCreate(VPackSession& session, const VPackOptions& options);
int CommandAdd(VPackSession& session, const VPackOptions& options);
int CommandReplace(VPackSession& session, const VPackOptions& options);
int CommandRemove(VPackSession& session, const VPackOptions& options);
// Gives the file options.name the name options.newName, its stored bytes as they are; 1 when
// there is no such file or the new name is taken.
int CommandRename(VPackSession& session, const VPackOptions& options);
int CommandList(VPackSession& session, const VPackOptions& options);
int CommandInfo(VPackSession& session, const VPackOptions& options);
int CommandExtract(VPackSession& session, const VPackOptions& options);
int CommandCat(VPackSession& session, const VPackOptions& options);
int CommandCheck(VPackSession& session, const VPackOptions& options);
// Rolls back an unfinished edit of a package without a size header, from its journal; with
// --discard removes a journal that does not belong to the package. Exit 2 when the package
// is missing or no regular file.
int CommandRecover(VPackSession& session, const VPackOptions& options);
int CommandCompact(VPackSession& session, const VPackOptions& options);
int CommandConstants(VPackSession& session, const VPackOptions& options);
