// What the command-line tools share of their command lines: the exit codes every command
// uses, the answer to an option CLI11 refused (an unknown command is named with the command
// it most resembles), and the last check of standard output before exit. Not a tool itself:
// tools/CMakeLists.txt builds it as the library zwtoolcli. One thread.
#pragma once

#include <ostream>
#include <string>

namespace CLI {
class App;
class ParseError;
} // namespace CLI

constexpr int kToolExitOk = 0;      // success (for diff: no differences)
constexpr int kToolExitFinding = 1; // a finding: differences, problems, bad or refused entries
constexpr int kToolExitUsage = 2;   // bad usage, or an input that cannot be read
constexpr int kToolExitOutput = 3;  // an output that cannot be written
constexpr int kToolExitMemory = 4;  // memory ran out: "TOOL: out of memory while ..."

// The epilogue of every --help page, listing the exit codes above.
const char* ToolExitCodesHelp();

// Answers the ParseError `error` of `app` (the tool named `tool`): --help and --version print
// and give kToolExitOk; an unknown command says "TOOL: unknown command 'lis' (did you mean
// list?)"; any other error is printed as CLI11 words it. Returns the exit code.
int AnswerParseError(const char* tool, CLI::App& app, const CLI::ParseError& error,
                     std::ostream& out, std::ostream& err);

// The subcommand of `app` nearest to `word` (by edit distance, at most a third of its length
// apart, or one it begins), "" when none is near.
std::string NearestCommand(const CLI::App& app, const std::string& word);

// Gives standard output, unless it is a terminal, a buffer of 1 MiB, so that a failure to write
// most results happens in FinishStandardOutput, which can then tell its reason. Call first
// thing in main of a tool whose results are not a live stream.
void StartStandardOutput();
// Flushes standard output (the C stream and std::cout) and tells whether everything written to
// it arrived; on failure prints "TOOL: standard output: write error: REASON" on standard error
// (without the reason when the failure came earlier, in a flush that lost it).
bool FinishStandardOutput(const char* tool);
