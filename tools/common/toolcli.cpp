#include "toolcli.h"

#include <CLI/CLI.hpp>

#include "include/vsafedir.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <sstream>
#include <vector>

namespace {

size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// When no command was recognised: the first argument CLI11 left over that is not an option
// (the word the user meant as a command), else the first that is one (an unknown option).
std::string Unrecognised(CLI::App& app, bool* option) {
    if (app.get_subcommands().size() > 0 || app.get_subcommands({}).empty()) return "";
    const std::vector<std::string> left = app.remaining();
    for (const std::string& arg : left)
        if (!arg.empty() && arg[0] != '-') return *option = false, arg;
    for (const std::string& arg : left)
        if (arg.size() > 1 && arg != "--") return *option = true, arg;
    return "";
}

// A tool that runs out of memory where no handler can catch it (while the program's static
// objects are made, or inside a function that may not throw) ends with one line and the memory
// code instead of an abort. Any other end through std::terminate stays an abort.
[[noreturn]] void EndOnTerminate() {
    if (const std::exception_ptr pending = std::current_exception()) {
        try {
            std::rethrow_exception(pending);
        } catch (const std::bad_alloc&) {
            // Unbuffered standard error needs no memory to say it.
            std::fputs(program_invocation_short_name, stderr);
            std::fputs(": out of memory\n", stderr);
            std::_Exit(kToolExitMemory);
        } catch (...) {
        }
    }
    std::abort();
}

// Made before the program's other static objects.
const struct TerminateHandler {
    TerminateHandler() { std::set_terminate(EndOnTerminate); }
} kTerminateHandler __attribute__((init_priority(101)));

} // namespace

const char* ToolExitCodesHelp() {
    return "Exit status: 0 success (and no differences), 1 a finding (differences, problems, bad "
           "entries), 2 bad usage or an input that cannot be read, 3 an output that cannot be "
           "written, 4 memory ran out (nothing is reported as bad for lack of it).\n";
}

std::string NearestCommand(const CLI::App& app, const std::string& word) {
    std::string best;
    size_t bestDistance = word.size() / 3 + 2; // one more than the farthest allowed
    for (const CLI::App* command : app.get_subcommands({})) {
        const std::string& name = command->get_name();
        const size_t distance = name.rfind(word, 0) == 0 ? 0 : EditDistance(word, name);
        if (distance < bestDistance) {
            best = name;
            bestDistance = distance;
        }
    }
    return best;
}

int AnswerParseError(const char* tool, CLI::App& app, const CLI::ParseError& error,
                     std::ostream& out, std::ostream& err) {
    bool option = false;
    const std::string unknown = error.get_exit_code() != 0 ? Unrecognised(app, &option) : "";
    if (!unknown.empty()) {
        if (option) {
            err << tool << ": unknown option '" << unknown << "'";
        } else {
            const std::string nearest = NearestCommand(app, unknown);
            err << tool << ": unknown command '" << unknown << "'";
            if (!nearest.empty()) err << " (did you mean " << nearest << "?)";
        }
        err << "\nRun '" << tool << " --help' for the commands and options.\n";
        return kToolExitUsage;
    }
    // CLI11 ends its lines with std::endl; a flush there would hide why a full output failed.
    std::ostringstream text, complaint;
    const int code = app.exit(error, text, complaint);
    out << text.str();
    // Each line of the complaint names the tool, as every message does, but the pointer to
    // --help that closes it.
    std::istringstream lines(complaint.str());
    for (std::string line; std::getline(lines, line);)
        err << (line.rfind("Run ", 0) == 0 ? "" : std::string(tool) + ": ") << line << "\n";
    return code == 0 ? kToolExitOk : kToolExitUsage;
}

void StartStandardOutput() {
    // A terminal keeps its line buffering, so that results and messages stay in order there.
    if (VSysIsTerminal(1)) return;
    static char buffer[1 << 20];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    // A message on std::cerr would flush std::cout first (they are tied), and lose the reason
    // of a failure there.
    std::cerr.tie(nullptr);
}

bool FinishStandardOutput(const char* tool) {
    // A flush that fails sets errno; a later one finds the buffer already dropped, so the
    // reason is known only when the failure happens here.
    const bool failedBefore = std::ferror(stdout) || !std::cout.good();
    errno = 0;
    std::cout.flush();
    int reason = errno;
    const bool flushed = std::fflush(stdout) == 0;
    if (!reason) reason = errno;
    if (flushed && !failedBefore && !std::ferror(stdout) && std::cout.good()) return true;
    if (reason && !failedBefore)
        std::fprintf(stderr, "%s: standard output: write error: %s\n", tool, std::strerror(reason));
    else
        std::fprintf(stderr, "%s: standard output: write error\n", tool);
    return false;
}
