// The conventions every tool keeps: --version, an unknown command named with the nearest one,
// the exit codes in --help, and a full standard output (a full-device node in the test's
// folder) ending in exit 3 and the system's reason, never in a silent 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <vector>

#include "vpackrun.h"

namespace {

namespace fs = std::filesystem;
using vpacktest::Outcome;
using vpacktest::ReadText;

// Runs the built command-line tools through the shell and checks what a caller sees: exit code,
// standard output and standard error. Each test passes a tool name and one text of arguments to
// Tool, which runs the program inside the fixture's folder and hands back an Outcome. The tests
// are mostly tables of cases looped over that call, with SCOPED_TRACE naming the case that failed.
// Tool removes its own capture files before returning, so a test can check the folder's contents
// between runs.
class ToolCli : public vpacktest::VpackTest {
protected:
    // Runs a tool through the shell in the test's folder with `args` (one shell text) and
    // standard output going to `out` (a path in the folder; empty: a file read back).
    Outcome Tool(const std::string& tool, const std::string& args, const std::string& out = "") {
        // An empty `out` means capture: the output goes to a file that is read into the Outcome
        // and then deleted. Any other path is left in place and Outcome.out stays empty, which
        // lets one device node serve many runs.
        const fs::path outPath = out.empty() ? dir_ / ".out" : fs::path(out);
        const fs::path errPath = dir_ / ".err";
        // The cd lets cases name files relative to the folder. Paths are single-quoted but `args`
        // is not, so the shell splits it, and a case must quote its own patterns, as in '*'.
        const std::string cmd = "cd '" + dir_.string() + "' && '" + Path(tool) + "' " + args +
                                " >'" + outPath.string() + "' 2>'" + errPath.string() + "'";
        const int status = std::system(cmd.c_str());
        // The exit code sits in bits 8 to 15 of the wait status: exit 3 comes back as 768, and 768
        // >> 8 is 3. A status of -1 means the shell could not be started and is kept as -1, so it
        // matches no expected code.
        Outcome r{status == -1 ? -1 : (status >> 8) & 0xFF, out.empty() ? ReadText(outPath) : "",
                  ReadText(errPath)};
        if (out.empty()) fs::remove(outPath);
        fs::remove(errPath);
        return r;
    }
    // Any name other than vpack and zwregion yields the vdebugview path, so a new tool needs its
    // own branch here.
    static std::string Path(const std::string& tool) {
        if (tool == "vpack") return VPACK_PATH;
        if (tool == "zwregion") return ZWREGION_PATH;
        return VDEBUGVIEW_PATH;
    }
};

TEST_F(ToolCli, VersionAndExitCodesInHelp) {
    for (const char* tool : {"vpack", "zwregion", "vdebugview"}) {
        SCOPED_TRACE(tool);
        const Outcome version = Tool(tool, "--version");
        EXPECT_EQ(version.code, 0);
        // Compared whole, so an extra line or a missing newline fails; the help text below is only
        // searched for its exit code phrases.
        EXPECT_EQ(version.out, std::string(tool) + " " ZW_TEST_VERSION "\n");
        const Outcome help = Tool(tool, "--help");
        EXPECT_EQ(help.code, 0);
        EXPECT_NE(help.out.find("Exit status: 0 success"), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("3 an output that cannot be written"), std::string::npos);
    }
}

TEST_F(ToolCli, UnknownCommandsAndOptions) {
    const struct {
        const char* tool;
        const char* args;
        const char* message;
    } cases[] = {
        {"vpack", "lis x.pck", "vpack: unknown command 'lis' (did you mean list?)\n"},
        {"vpack", "extrct x.pck", "vpack: unknown command 'extrct' (did you mean extract?)\n"},
        {"vpack", "--game cheks x.pck", "vpack: unknown command 'cheks' (did you mean check?)\n"},
        {"vpack", "frobnicate", "vpack: unknown command 'frobnicate'\n"},
        {"zwregion", "dmp region.clt", "zwregion: unknown command 'dmp' (did you mean dump?)\n"},
        {"zwregion", "from-jsn a b",
         "zwregion: unknown command 'from-jsn' (did you mean "
         "from-json?)\n"},
        {"zwregion", "--bogus", "zwregion: unknown option '--bogus'\n"},
        {"vpack", "--bogus list x.pck", "vpack: The following argument was not expected: --bogus"},
        {"vdebugview", "--bogus", "vdebugview: The following argument was not expected: --bogus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.args);
        const Outcome r = Tool(c.tool, c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        // A substring search, so a message ending in a newline also pins the end of its line:
        // 'frobnicate' followed by a suggestion would fail. Messages without the newline allow
        // more text after them.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // An unknown option of every subcommand, given with whatever else it wants: exit 2, the
    // option named, nothing written.
    const struct {
        const char* tool;
        std::vector<const char*> commands;
    } every[] = {
        {"vpack",
         {"create p.pck", "add p.pck x", "replace p.pck a b", "remove p.pck a", "rename p.pck a b",
          "list p.pck", "info p.pck", "extract p.pck", "cat p.pck a", "check p.pck",
          "recover p.pck", "compact p.pck", "constants", "diff p.pck q.pck", "which a",
          "dupes p.pck"}},
        {"zwregion",
         {"dump r.clt", "convert r.clt o.clt --version 8", "from-json r.json o.clt --version 8",
          "check r.clt", "locate 0 0 r.clt", "diff r.clt s.clt", "edit r.clt --delete a"}},
    };
    for (const auto& tool : every) {
        for (const char* command : tool.commands) {
            // The bad option goes last, after the command's required arguments, so a missing
            // argument cannot be the cause of the error.
            const std::string args = std::string(command) + " --bogus";
            SCOPED_TRACE(std::string(tool.tool) + " " + args);
            const Outcome r = Tool(tool.tool, args);
            EXPECT_EQ(r.code, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find(std::string(tool.tool) + ": The following argument was not "
                                                          "expected: --bogus"),
                      std::string::npos)
                << r.err;
            // None of the named files exist, so the folder starts empty; a create or convert that
            // acted before rejecting the option would leave a file here.
            EXPECT_EQ(vpacktest::Tree(dir_).size(), 0u);
        }
    }
}

TEST_F(ToolCli, FullStandardOutputIsAnError) {
    const fs::path full = dir_ / "full";
    // On Linux, character device 1:7 fails every write with ENOSPC. Creating the node needs
    // privilege, and without it the test fails here instead of skipping.
    ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << "a full-device node";
    // The commands work on copies because add --update is given the package to change.
    fs::copy_file(ZW_SAMPLES_DIR "/region.clt", dir_ / "region.clt");
    fs::copy_file(ZW_SAMPLES_DIR "/sample.pck", dir_ / "sample.pck");
    // The empty package and the translated region file give the two diff cases something different
    // to compare with.
    ASSERT_EQ(Tool("vpack", "create empty.pck").code, 0);
    ASSERT_EQ(Tool("zwregion", "edit region.clt -o moved.clt --translate '*' 1 1").code, 0);
    const Outcome json = Tool("zwregion", "dump --json region.clt");
    ASSERT_EQ(json.code, 0);
    vpacktest::WriteText(dir_ / "region.json", json.out);
    vpacktest::WriteText(dir_ / "readme.txt", "changed");
    // Every command that writes to standard output, and each way a tool writes there.
    const struct {
        const char* tool;
        const char* args;
        // Cases with two initializers take this default. Those that write a region file to "-"
        // override it, because there the output's name is reported in place of "standard output".
        const char* message = "standard output: write error: No space left on device";
    } cases[] = {
        {"vpack", "list sample.pck"},
        {"vpack", "list --json sample.pck 'READ*'"},
        {"vpack", "info --json sample.pck"},
        {"vpack", "cat sample.pck readme.txt"},
        {"vpack", "check sample.pck"},
        {"vpack", "dupes sample.pck"},
        {"vpack", "diff sample.pck empty.pck"},
        {"vpack", "which --mount data=sample.pck"},
        {"vpack", "recover sample.pck"},
        {"vpack", "constants --json"},
        {"vpack", "add --update sample.pck readme.txt"},
        {"vpack", "--help"},
        {"vpack", "--version"},
        {"zwregion", "dump region.clt"},
        {"zwregion", "dump --json region.clt"},
        {"zwregion", "check --json region.clt"},
        {"zwregion", "locate 0 0 region.clt"},
        {"zwregion", "diff region.clt moved.clt"},
        {"zwregion", "convert region.clt - --version 7",
         "-: cannot write: No space left on device"},
        {"zwregion", "from-json region.json - --version 8",
         "-: cannot write: No space left on device"},
        {"zwregion", "edit region.clt -o - --translate '*' 1 1",
         "-: cannot write: No space left on device"},
        {"zwregion", "--version"},
        {"vdebugview", "--help"},
        {"vdebugview", "--version"},
    };
    // The cases share one folder and run in table order. The add --update case follows every other
    // case that reads sample.pck, so they see the package as copied.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.args);
        const Outcome r = Tool(c.tool, c.args, full.string());
        EXPECT_EQ(r.code, 3);
        EXPECT_NE(r.err.find(std::string(c.tool) + ": " + c.message), std::string::npos) << r.err;
        // One newline means one line of error; a second report of the same failure, for instance
        // from a later flush, would make the count 2.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err; // said once
    }
    // A region file written to the device in place.
    const Outcome device = Tool("zwregion", "convert region.clt full --version 8");
    // Standard output is an ordinary capture file in this run, so the failure can only come from
    // the output argument, which the message names as it was typed.
    EXPECT_EQ(device.code, 3);
    EXPECT_NE(device.err.find("zwregion: full: cannot write: No space left on device"),
              std::string::npos)
        << device.err;
}

} // namespace
