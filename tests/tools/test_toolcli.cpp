// The conventions every tool keeps: --version, an unknown command named with the nearest one,
// the exit codes in --help, and a full standard output (a full-device node in the test's
// folder) ending in exit 3 and the system's reason, never in a silent 0.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "vpackrun.h"

namespace {

namespace fs = std::filesystem;
using vpacktest::Outcome;
using vpacktest::ReadText;

class ToolCli : public vpacktest::VpackTest {
protected:
    // Runs a tool through the shell in the test's folder with `args` (one shell text) and
    // standard output going to `out` (a path in the folder; empty: a file read back).
    Outcome Tool(const std::string& tool, const std::string& args, const std::string& out = "") {
        const fs::path outPath = out.empty() ? dir_ / ".out" : fs::path(out);
        const fs::path errPath = dir_ / ".err";
        const std::string cmd = "cd '" + dir_.string() + "' && '" + Path(tool) + "' " + args +
                                " >'" + outPath.string() + "' 2>'" + errPath.string() + "'";
        const int status = std::system(cmd.c_str());
        Outcome r{status == -1 ? -1 : (status >> 8) & 0xFF, out.empty() ? ReadText(outPath) : "",
                  ReadText(errPath)};
        if (out.empty()) fs::remove(outPath);
        fs::remove(errPath);
        return r;
    }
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
        {"vpack", "--bogus list x.pck", "--bogus"},
        {"vdebugview", "--bogus", "--bogus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.args);
        const Outcome r = Tool(c.tool, c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST_F(ToolCli, FullStandardOutputIsAnError) {
    const fs::path full = dir_ / "full";
    ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << "a full-device node";
    fs::copy_file(ZW_SAMPLES_DIR "/region.clt", dir_ / "region.clt");
    fs::copy_file(ZW_SAMPLES_DIR "/sample.pck", dir_ / "sample.pck");
    const struct {
        const char* tool;
        const char* args;
    } cases[] = {
        {"vpack", "list sample.pck"},
        {"vpack", "info --json sample.pck"},
        {"vpack", "cat sample.pck readme.txt"},
        {"vpack", "check sample.pck"},
        {"vpack", "dupes sample.pck"},
        {"vpack", "--help"},
        {"zwregion", "dump region.clt"},
        {"zwregion", "check --json region.clt"},
        {"zwregion", "--version"},
        {"vdebugview", "--help"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.args);
        const Outcome r = Tool(c.tool, c.args, full.string());
        EXPECT_EQ(r.code, 3);
        EXPECT_NE(r.err.find(std::string(c.tool) +
                             ": standard output: write error: No space left on device"),
                  std::string::npos)
            << r.err;
    }
}

} // namespace
