// vpack: builds and inspects packages. Parses the command line and runs one command; the exit
// codes are those of toolcli.h (3 when standard output could not take the results, 4 when
// memory ran out: "vpack: out of memory while ...").
#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "include/vpackformat.h"
#include "include/vprocess.h"
#include "toolcli.h"
#include "vpackcommands.h"
#include "vpackquery.h"
#include "vpacksession.h"
#include "vpacktemp.h"

namespace {

// A constants identifier: decimal (a leading zero is still decimal, not octal), or
// hexadecimal after 0x; it must fit in 32 bits, signed or not.
bool ParseConstantsId(const std::string& text, int* id) {
    // The length test keeps a bare "0x" out of the hexadecimal branch; read as decimal it stops at
    // the x and is refused because text is left over.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* first = text.data() + (hex ? 2 : 0);
    const char* last = text.data() + text.size();
    // Wider than 32 bits so that both ranges can be compared before narrowing: -1 and 4294967295
    // are both accepted and give the same id, -1.
    long long value = 0;
    const std::from_chars_result r = std::from_chars(first, last, value, hex ? 16 : 10);
    // from_chars reports overflow and missing digits through ec, but stops quietly at the first
    // character it cannot use, so "12ab" is caught only by comparing ptr with last. It also takes
    // a minus sign in base 16, hence the separate refusal of "0x-5".
    if (r.ec != std::errc() || r.ptr != last || (hex && *first == '-') || value < INT32_MIN ||
        value > UINT32_MAX)
        return false;
    *id = static_cast<int>(static_cast<uint32_t>(value));
    return true;
}

// --exclude PATTERN, as often as needed: what the command leaves out.
void AddExcludeOption(CLI::App* command, std::vector<std::string>* excludes) {
    // allow_extra_args(false) gives each --exclude exactly one value. Without it an option bound
    // to a vector would go on taking words, and in "--exclude '*.txt' PKG" the package would
    // become a second pattern.
    command
        ->add_option("--exclude", *excludes,
                     "Leave out the files and folders PATTERN matches (again for more); a "
                     "pattern without '/' is matched against every part of a name")
        ->allow_extra_args(false);
}

// --jobs N: the threads that compress or inflate (default: every core; 1 works on one).
void AddJobsOption(CLI::App* command, int* jobs) {
    // The range check fails inside app.parse, so 0 or 2000 is a usage error and no command runs
    // with it. Without the option *jobs keeps its starting value, which the commands hand to
    // VPackJobCount.
    command->add_option("--jobs", *jobs, "Threads to compress or inflate on (default: every core)")
        ->check(CLI::Range(1, 1024));
}

// The epilogue of the commands that take names: how a pattern matches, then the exit codes.
std::string PatternsHelp() {
    return std::string("NAME may be a folder (everything below it) or a shell pattern, matched "
                       "from the package's root: * any characters but a separator, ? one "
                       "character, [...] one of a set ([!...] none of it), ** across folders; / "
                       "and \\ both separate, ASCII letters match without case. Quote patterns. "
                       "A NAME that matches nothing is named and gives exit status 1. "
                       "--exclude takes the same patterns; one without a separator is matched "
                       "against every part of a name.\n\n") +
           ToolExitCodesHelp();
}

// Declares the whole command line, checks what CLI11 cannot express, then runs the one chosen
// command in a session. Nothing catches an allocation failure before the second try block, so one
// during set-up or parsing passes to main.
int RunVpack(int argc, char** argv) {
    CLI::App app{"Builds and inspects Vantor packages."};
    // Set before the first add_subcommand because a CLI11 subcommand copies its parent's footer
    // and fallthrough setting when it is made; moved below, these calls would not reach the
    // subcommands.
    app.footer(ToolExitCodesHelp());
    // Exactly one subcommand: the front() taken after parsing and the dispatch chain both rely on
    // it.
    app.require_subcommand(1);
    app.set_version_flag("--version", "vpack " ZW_VERSION);
    // Options of the main command may also follow the subcommand.
    app.fallthrough();

    // Every subcommand writes into this one object, and several bind the same field, such as
    // package or names. They do not collide because only one subcommand is parsed in a run. CLI11
    // keeps references to the fields, so the object must live until parsing is over.
    VPackOptions o;
    std::string constants;
    // The pointer is kept because count() tells a given option from an absent one; no value of the
    // identifier could serve for that, since 0 is accepted too. The text is taken raw so that
    // ParseConstantsId decides how it is read.
    const CLI::Option* constantsOption =
        app.add_option("--constants", constants, "Package constants set to use (an identifier)");
    app.add_flag("--scrambled", o.scrambled, "The package's contents are scrambled");
    app.add_flag("--game", o.game, "Read through the game package");
    app.add_option("--log-dir", o.logDir,
                   "Keep the engine's log (VF.log) in this folder (default: no log is kept)");
    app.add_flag("-v,--verbose", o.verbose,
                 "Show the engine's own messages too, and when fewer threads could be started "
                 "than asked for");
    app.add_flag("-q,--quiet", o.quiet, "No progress bar and no notes: only what failed");

    CLI::App* create = app.add_subcommand("create", "Create a package, optionally from a folder");
    create->add_option("PKG", o.package, "Package file")->required();
    create->add_option("DIR", o.dir, "Folder whose files go into the package");
    create->add_flag("--store", o.store, "Store files without compression");
    // The flag changes only the exit status: links, FIFOs and devices are left out and named
    // either way.
    create->add_flag("--skip-special", o.skipSpecial,
                     "Leave out links, FIFOs and devices without exit status 1");
    // create has no FILE argument, so the list is the only thing that fills o.files here;
    // CommandCreate collects those after the files of DIR.
    create->add_option("--files-from", o.filesFrom,
                       "Also pack the files or folders LIST names, one a line (- reads them from "
                       "standard input)");
    AddExcludeOption(create, &o.excludes);
    AddJobsOption(create, &o.jobs);

    CLI::App* add = app.add_subcommand("add", "Add files (or folders) to a package");
    add->add_option("PKG", o.package, "Package file")->required();
    // Not marked required, since the names may come from --files-from instead; the check after
    // parsing asks for at least one from either source.
    add->add_option("FILE", o.files, "Files or folders to add (- is standard input, with --as)");
    add->add_option("--as,--name", o.as, "Name inside the package (one FILE only)");
    add->add_option("--files-from", o.filesFrom,
                    "Also add the files or folders LIST names, one a line (- reads them from "
                    "standard input)");
    add->add_flag("--store", o.store, "Store files without compression");
    add->add_flag("--skip-special", o.skipSpecial,
                  "Leave out links, FIFOs and devices without exit status 1");
    add->add_flag("--update", o.update,
                  "Replace a file the package holds when its content changed (else it is "
                  "refused); says which were updated, and with -v which were unchanged");
    AddExcludeOption(add, &o.excludes);
    AddJobsOption(add, &o.jobs);

    CLI::App* replace = app.add_subcommand("replace", "Replace the data of a file");
    replace->add_option("PKG", o.package, "Package file")->required();
    replace->add_option("NAME", o.name, "Name inside the package")->required();
    replace->add_option("FILE", o.file, "File with the new data")->required();
    replace->add_flag("--store", o.store, "Store the file without compression");

    CLI::App* remove = app.add_subcommand("remove", "Remove files from a package");
    remove->add_option("PKG", o.package, "Package file")->required();
    // required() matters here: SelectSlots takes an empty list of names as every file, so without
    // it "vpack remove PKG" would empty the package.
    remove
        ->add_option("NAME", o.names,
                     "Names, folders or patterns of the files to remove ('*.txt', 'data/**')")
        ->required();

    CLI::App* rename = app.add_subcommand("rename", "Give a file of a package another name");
    rename->add_option("PKG", o.package, "Package file")->required();
    rename->add_option("OLD", o.name, "Name inside the package")->required();
    rename->add_option("NEW", o.newName, "Its new name")->required();

    CLI::App* list = app.add_subcommand("list", "List the files of a package");
    list->add_option("PKG", o.package, "Package file")->required();
    list->add_option("NAME", o.names, "Names, folders or patterns to list (all when none)");
    list->add_flag("--json", o.json, "Output JSON");

    CLI::App* info = app.add_subcommand("info", "Show a package's layout");
    info->add_option("PKG", o.package, "Package file")->required();
    info->add_flag("--json", o.json, "Output JSON");

    CLI::App* extract = app.add_subcommand("extract", "Extract files into a folder");
    extract->add_option("PKG", o.package, "Package file")->required();
    extract->add_option("NAME", o.names,
                        "Names, folders or patterns to extract ('data/*.txt'; all when none)");
    extract->add_option("-C", o.outDir, "Folder to extract into (default: the current one)");
    extract->add_flag("--overwrite", o.overwrite,
                      "Replace files that exist in the folder (default: keep them)");
    AddExcludeOption(extract, &o.excludes);
    AddJobsOption(extract, &o.jobs);

    CLI::App* cat = app.add_subcommand("cat", "Write one file to standard output");
    cat->add_option("PKG", o.package, "Package file")->required();
    // A plain name, looked up with Find and not matched as a pattern, so cat keeps the general
    // footer.
    cat->add_option("NAME", o.name, "Name inside the package")->required();

    CLI::App* check = app.add_subcommand("check", "Read and inflate every file");
    check->add_option("PKG", o.package, "Package file")->required();
    check->add_option("NAME", o.names, "Names, folders or patterns to check (all when none)");
    AddJobsOption(check, &o.jobs);

    CLI::App* recover = app.add_subcommand("recover", "Undo an edit that did not finish");
    recover->add_option("PKG", o.package, "Package file")->required();
    // check and compact pass the same field to VPackRecover, but only recover has a flag to set
    // it.
    recover->add_flag("--discard", o.discard,
                      "Remove a journal that does not belong to the package (or a torn one)");

    CLI::App* compact = app.add_subcommand("compact", "Rewrite a package without unused bytes");
    compact->add_option("PKG", o.package, "Package file")->required();
    AddJobsOption(compact, &o.jobs);

    // Takes no package. With --constants it shows the set just selected, because the selection is
    // made before any command runs.
    CLI::App* showConstants = app.add_subcommand("constants", "Show the active package constants");
    showConstants->add_flag("--json", o.json, "Output JSON");

    CLI::App* diff = app.add_subcommand("diff", "Compare the files of two packages");
    diff->add_option("A", o.package, "Package file")->required();
    diff->add_option("B", o.other, "Package file to compare with")->required();
    diff->add_flag("--json", o.json, "Output JSON");

    CLI::App* which = app.add_subcommand("which", "Tell which mounted package serves each name");
    which->add_option("--localization", o.localization, "Localization package, asked first");
    // One value for each --mount, so that in "--mount data=d.pkg a.txt" the last word is a NAME
    // and not a second mount.
    which
        ->add_option("--mount", o.mounts,
                     "FOLDER=PKG: a package serving FOLDER (PKG alone: the folder its path names)")
        ->allow_extra_args(false);
    which->add_option("NAME", o.names, "Names to look up (every stored name when none)");
    which->add_flag("--json", o.json, "Output JSON");

    CLI::App* dupes = app.add_subcommand("dupes", "Find contents stored more than once");
    dupes->add_option("PKG", o.packages, "Package files")->required();
    dupes->add_flag("--json", o.json, "Output JSON");

    // Replaces the footer copied from the main command. create is among them for its --exclude
    // patterns, although it takes no NAME.
    for (CLI::App* named : {create, add, remove, list, extract, check})
        named->footer(PatternsHelp());

    try {
        // --help and --version leave parse as exceptions derived from ParseError too, so the
        // handler answers requests as well as mistakes.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return AnswerParseError("vpack", app, e, std::cout, std::cerr);
    }

    if (constantsOption->count() > 0) {
        int id = 0;
        if (!ParseConstantsId(constants, &id)) {
            std::fprintf(stderr, "vpack: --constants wants a number, not %s\n", constants.c_str());
            return kToolExitUsage;
        }
        VSelectPackageConstants(id);
    }
    const bool writes = create->parsed() || add->parsed() || replace->parsed() ||
                        remove->parsed() || rename->parsed() || compact->parsed();
    // Refused before the session starts and before stale temporaries are removed, so nothing on
    // disk has been touched.
    if (o.game && writes) {
        std::fprintf(stderr, "vpack: --game reads only; it cannot be used to change a package\n");
        return kToolExitUsage;
    }
    if (!o.filesFrom.empty()) {
        std::string why;
        // Names from the list are appended after the FILE arguments. The two checks below must
        // follow, because they count both sources together.
        if (!ReadFileList(o.filesFrom, &o.files, &why)) {
            std::fprintf(stderr, "vpack: %s\n", why.c_str());
            return kToolExitUsage;
        }
    }
    // Also reached when the list held only blank lines, which ReadFileList skips. create may go on
    // with no files and makes an empty package.
    if (add->parsed() && o.files.empty()) {
        std::fprintf(stderr, "vpack: add wants a FILE (or --files-from LIST)\n");
        return kToolExitUsage;
    }
    // One FILE plus a list of one line counts as two and is refused. Zero cannot get here, as add
    // without files has already returned.
    if (!o.as.empty() && o.files.size() != 1) {
        std::fprintf(stderr, "vpack: --as names one file only\n");
        return kToolExitUsage;
    }

    // Copied before the try block so that the out-of-memory message has the name ready and need
    // not allocate.
    const std::string command = app.get_subcommands().front()->get_name();
    try {
        // Lives inside the try block, so it is destroyed before a handler runs; that is why the
        // handlers write to stderr themselves.
        VPackSession session;
        session.SetVerbose(o.verbose);
        VPackProgress::SetQuiet(o.quiet);
        // Not fatal: the command still runs.
        if (!session.Start(o.logDir))
            std::fprintf(stderr, "vpack: the engine's messages cannot be shown\n");
        if (writes) {
            // Comes before the command makes a temporary of its own. Each command counted in
            // writes requires PKG, so o.package is set. extract is not among them and handles
            // interrupts itself, stopping between entries.
            RemoveStaleTemps(session, o.package);
            // An edit in place interrupted leaves the package as of its last close (the
            // size header still names the old end) or with a journal that puts it back.
            VSysExitOnInterrupt();
        }
        // The chain ends in constants, the one command not tested for. A new subcommand needs its
        // own line here, or it would run CommandConstants.
        const auto run = [&]() {
            if (create->parsed()) return CommandCreate(session, o);
            if (add->parsed()) return CommandAdd(session, o);
            if (replace->parsed()) return CommandReplace(session, o);
            if (remove->parsed()) return CommandRemove(session, o);
            if (rename->parsed()) return CommandRename(session, o);
            if (list->parsed()) return CommandList(session, o);
            if (info->parsed()) return CommandInfo(session, o);
            if (extract->parsed()) return CommandExtract(session, o);
            if (cat->parsed()) return CommandCat(session, o);
            if (check->parsed()) return CommandCheck(session, o);
            if (recover->parsed()) return CommandRecover(session, o);
            if (compact->parsed()) return CommandCompact(session, o);
            if (diff->parsed()) return CommandDiff(session, o);
            if (which->parsed()) return CommandWhich(session, o);
            if (dupes->parsed()) return CommandDupes(session, o);
            return CommandConstants(session, o);
        };
        const int code = run();
        // Only a failure is turned into the memory code. A run that met a shortage but still
        // succeeded, say by reading an entry again alone, keeps 0.
        return code != kToolExitOk && session.RanOutOfMemory() ? kToolExitMemory : code;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "vpack: out of memory while running %s\n", command.c_str());
        return kToolExitMemory;
    } catch (const std::exception& e) {
        // Must stay below the bad_alloc handler, since bad_alloc derives from std::exception and
        // would otherwise end with the finding code.
        std::fprintf(stderr, "vpack: %s\n", e.what());
        return kToolExitFinding;
    }
}

} // namespace

int main(int argc, char** argv) {
    // Before anything is printed, because setvbuf may only be called on a stream not yet used.
    StartStandardOutput();
    // The starting value is the answer when RunVpack throws bad_alloc, so the handler only has to
    // print a fixed text.
    int code = kToolExitMemory;
    // Memory may run out before a command runs, as early as the parsing of its line.
    try {
        code = RunVpack(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("vpack: out of memory while starting\n", stderr);
    }
    // Runs after failed commands too, since they may have printed results. Output that did not
    // arrive outranks whatever code the command gave: a check that found bad entries (1) then ends
    // with 3.
    return FinishStandardOutput("vpack") ? code : kToolExitOutput;
}
