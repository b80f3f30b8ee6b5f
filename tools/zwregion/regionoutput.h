// Where zwregion's commands write a region file: "-" is standard output; PACKAGE.pck:NAME
// replaces the file NAME inside the package under its editing lock (never a plain file of
// that name); a device or FIFO is written in place; any other path is replaced whole through
// VAtomicFile (mode, group and links kept; a file without write permission only with force).
// Messages go to out (what was written) and err (refusals, other hard links); one thread.
// Also the probe both inputs and outputs use to say why a file or package does not open.
#pragma once

#include <fstream>
#include <ostream>
#include <string>

#include "include/vfilefailure.h"

#include "include/vfilemodule.h"
#include "region/region.h"

// A command-line path (UTF-8) in the engine's code page; false, with a message on err, when it
// is too long for the engine or holds a character the code page lacks.
bool EnginePath(const std::string& utf8, char (&out)[MAX_PATH_LEN], std::ostream& err);

// Opens the file `path` into `file` when it is a regular file; else, or when the system
// refuses it, why not (a FIFO is never opened: it would wait for a writer).
VFileError OpenRegular(const std::string& path, std::ifstream& file);
// Says "PACKAGE: cannot open: REASON" on err for a package (UTF-8 path) that did not open:
// the system's reason, or that it is not a package or another program is changing it.
void ReportPackageOpenFailure(const std::string& pack, std::ostream& err);

struct RegionOutputOptions {
    bool force = false;        // replace an output file that has no write permission
    bool allowPartial = false; // from-json: write a partial document (see CheckWholeDocument)
    // In the version of the file doc was read from: that file's text with only the edits
    // changed, or the normal form (Region::Save).
    RegionSaveForm form = RegionSaveForm::FileText;
};

// Writes doc as version `version` to the command-line output `file` (UTF-8). Returns the exit
// code: kToolExitOk when it was written whole; kToolExitFinding when the version cannot hold
// the document; kToolExitOutput when the output is refused (read-only, a package that does
// not open or lacks the entry, a package another program is changing) or could not be written. On
// failure one message is on err and the output is as it was (a device, FIFO or standard output
// holds what was written before the failure).
int WriteRegionOutput(const Region& doc, const std::string& file, int version,
                      const RegionOutputOptions& options, std::ostream& out, std::ostream& err);
