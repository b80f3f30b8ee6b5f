// Where zwregion convert and from-json write: devices, FIFOs and standard output in place,
// files replaced whole keeping mode, group and links (read-only ones only with --force),
// nothing planted beside the output written through, PACKAGE.pck:NAME into the package, and
// from-json refusing partial documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "include/vfilepackage.h"
#include "region/regionjson.h"
#include "regioncommands.h"
#include "regiontestutil.h"
#include "toolcli.h"

namespace fs = std::filesystem;

namespace {

const std::string kSample = ZW_SAMPLES_DIR "/region.clt";

class ZwregionOutput : public ::testing::Test {
protected:
    int Run(std::initializer_list<std::string> args) {
        std::vector<const char*> argv{"zwregion"};
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        out.str("");
        err.str("");
        return RunZwregion(int(argv.size()), argv.data(), out, err);
    }
    // The sample as convert writes it in version 7, to compare outputs with.
    std::string Expected() {
        const std::string file = dir.File("expected.clt");
        EXPECT_EQ(Run({"convert", kSample, file, "--version", "7"}), kExitOk) << err.str();
        const std::string bytes = ReadBytes(file);
        fs::remove(file);
        return bytes;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(dir.Path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
    std::ostringstream out, err;
};

struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

TEST_F(ZwregionOutput, FifoAndDeviceAreWrittenInPlace) {
    const std::string expected = Expected();
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = ReadBytes(fifo); });
    EXPECT_EQ(Run({"convert", kSample, fifo, "--version", "7"}), kExitOk) << err.str();
    reader.join();
    EXPECT_EQ(received, expected);
    EXPECT_TRUE(S_ISFIFO(StatOf(fifo).st_mode));

    const std::string device = dir.File("null");
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "no mknod";
    const std::string json = dir.File("doc.json");
    ASSERT_EQ(Run({"dump", "--json", kSample}), kExitOk);
    WriteBytes(json, out.str());
    EXPECT_EQ(Run({"convert", kSample, device, "--version", "7"}), kExitOk) << err.str();
    EXPECT_EQ(Run({"from-json", json, device, "--version", "7"}), kExitOk) << err.str();
    EXPECT_TRUE(S_ISCHR(StatOf(device).st_mode));
    EXPECT_EQ(Names(), (std::vector<std::string>{"doc.json", "null", "pipe"}));
}

// What a replaced output keeps, and what it refuses, for both commands.
TEST_F(ZwregionOutput, FilesKeepModeGroupAndLinks) {
    const std::string expected = Expected();
    ASSERT_EQ(Run({"dump", "--json", kSample}), kExitOk);
    const std::string json = dir.File("doc.json");
    WriteBytes(json, out.str());
    for (const bool fromJson : {false, true}) {
        SCOPED_TRACE(fromJson ? "from-json" : "convert");
        const std::string source = fromJson ? json : kSample;
        const std::string command = fromJson ? "from-json" : "convert";

        // A group-shared file stays group-shared, with its group.
        const std::string shared = dir.File("shared.clt");
        WriteBytes(shared, "old");
        ASSERT_EQ(chmod(shared.c_str(), 0664), 0);
        // As root the group can be any; otherwise the test's own stays.
        const gid_t group = geteuid() == 0 ? 4322 : getegid();
        ASSERT_EQ(chown(shared.c_str(), uid_t(-1), group), 0);
        EXPECT_EQ(Run({command, source, shared, "--version", "7"}), kExitOk) << err.str();
        EXPECT_EQ(ReadBytes(shared), expected);
        EXPECT_EQ(StatOf(shared).st_mode & 07777, 0664u);
        EXPECT_EQ(StatOf(shared).st_gid, group);

        // A read-only file is refused, and replaced (still read-only) with --force.
        const std::string frozen = dir.File("frozen.clt");
        WriteBytes(frozen, "old");
        ASSERT_EQ(chmod(frozen.c_str(), 0444), 0);
        EXPECT_EQ(Run({command, source, frozen, "--version", "7"}), kToolExitOutput);
        EXPECT_NE(err.str().find(frozen + ": the file is read-only"), std::string::npos)
            << err.str();
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(ReadBytes(frozen), "old");
        EXPECT_EQ(Run({command, source, frozen, "--version", "7", "--force"}), kExitOk)
            << err.str();
        EXPECT_EQ(ReadBytes(frozen), expected);
        EXPECT_EQ(StatOf(frozen).st_mode & 07777, 0444u);

        // A hard link keeps the old content, and the user is told.
        const std::string linked = dir.File("linked.clt"), other = dir.File("other.clt");
        WriteBytes(linked, "old");
        fs::create_hard_link(linked, other);
        EXPECT_EQ(Run({command, source, linked, "--version", "7"}), kExitOk) << err.str();
        EXPECT_NE(err.str().find(linked + " has 2 links; the others keep the old content"),
                  std::string::npos)
            << err.str();
        EXPECT_EQ(ReadBytes(linked), expected);
        EXPECT_EQ(ReadBytes(other), "old");

        // A link output is written through and stays a link.
        const std::string link = dir.File("link.clt");
        fs::create_symlink("shared.clt", link);
        WriteBytes(shared, "old");
        EXPECT_EQ(Run({command, source, link, "--version", "7"}), kExitOk) << err.str();
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(ReadBytes(shared), expected);

        // A link planted at the name the writer once used for its temporary is not followed,
        // and a user's file of that name is not touched.
        const std::string victim = dir.File("victim");
        WriteBytes(victim, "precious");
        fs::create_symlink(victim, shared + ".tmp");
        WriteBytes(frozen + ".tmp", "the user's own");
        ASSERT_EQ(chmod(frozen.c_str(), 0644), 0);
        EXPECT_EQ(Run({command, source, shared, "--version", "7"}), kExitOk) << err.str();
        EXPECT_EQ(Run({command, source, frozen, "--version", "7"}), kExitOk) << err.str();
        EXPECT_EQ(ReadBytes(victim), "precious");
        EXPECT_TRUE(fs::is_symlink(shared + ".tmp"));
        EXPECT_EQ(ReadBytes(frozen + ".tmp"), "the user's own");
        EXPECT_EQ(Names(), (std::vector<std::string>{"doc.json", "frozen.clt", "frozen.clt.tmp",
                                                     "link.clt", "linked.clt", "other.clt",
                                                     "shared.clt", "shared.clt.tmp", "victim"}));
        for (const std::string& name : Names())
            if (name != "doc.json") fs::remove(dir.File(name));
    }
}

std::string MakePackage(const TempDir& dir) {
    const std::string path = dir.File("maps.pck");
    const std::string sample = ReadBytes(kSample);
    VFilePackage pack;
    EXPECT_TRUE(pack.Open(path.c_str(), "", PACK_CREATE_NEW, false));
    EXPECT_TRUE(pack.AppendFile("maps\\region.clt", sample.data(), uint32_t(sample.size()), true));
    EXPECT_TRUE(pack.Close());
    return path;
}

// PACKAGE.pck:NAME goes into the package, through its editing lock; a name the package lacks
// or a package that does not open is refused with the reason, and no plain file appears.
TEST_F(ZwregionOutput, PackageEntriesAreReplacedInThePackage) {
    const std::string expected = Expected();
    const std::string pack = MakePackage(dir);
    const std::string member = pack + ":maps\\region.clt";
    EXPECT_EQ(Run({"convert", kSample, member, "--version", "7"}), kExitOk) << err.str();
    EXPECT_NE(out.str().find(member + ": wrote version 7"), std::string::npos) << out.str();
    EXPECT_EQ(Names(), std::vector<std::string>{"maps.pck"});
    const std::string copy = dir.File("copy.clt");
    EXPECT_EQ(Run({"convert", member, copy, "--version", "7"}), kExitOk) << err.str();
    EXPECT_EQ(ReadBytes(copy), expected);
    ASSERT_EQ(Run({"dump", member}), kExitOk);
    EXPECT_NE(out.str().find("version 7"), std::string::npos) << out.str();
    fs::remove(copy);

    struct Case {
        std::string output;
        const char* message;
    } cases[] = {
        {pack + ":maps\\other.clt", "no file \"maps\\other.clt\" in the package to replace"},
        {dir.File("none.pck") + ":region.clt", "none.pck: cannot open: No such file or directory"},
        {dir.File("folder.pck") + ":region.clt", "folder.pck: cannot open: Is a directory"},
        {dir.File("fifo.pck") + ":region.clt", "fifo.pck: cannot open: not a regular file"},
        {dir.File("plain.pck") + ":region.clt",
         "plain.pck: cannot open: not a package, or another program is changing it"},
    };
    fs::create_directory(dir.File("folder.pck"));
    ASSERT_EQ(mkfifo(dir.File("fifo.pck").c_str(), 0600), 0);
    WriteBytes(dir.File("plain.pck"), "not a package");
    const std::string before = ReadBytes(pack);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(Run({"convert", kSample, c.output, "--version", "8"}), kToolExitOutput);
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
        EXPECT_EQ(out.str(), "");
    }
    EXPECT_EQ(ReadBytes(pack), before);
    EXPECT_EQ(Names(),
              (std::vector<std::string>{"fifo.pck", "folder.pck", "maps.pck", "plain.pck"}));
    EXPECT_TRUE(fs::is_empty(dir.File("folder.pck")));
}

// A document that is not whole is not written over a region file.
TEST_F(ZwregionOutput, FromJsonRefusesPartialDocuments) {
    const std::string target = dir.File("region.clt");
    WriteBytes(target, ReadBytes(kSample));
    // The damaged file's dump: exit 1 and a partial document.
    const std::string damaged = dir.File("damaged.clt");
    std::u16string text = u"version 8\r\n0\r\n[region] a 0 3\r\n0 0 0\r\n1 0 0\r\n0 0 1\r\n";
    text += u"[region] b 0 9\r\n";
    WriteUtf16(damaged, text);
    ASSERT_EQ(Run({"dump", "--json", damaged}), kExitFailed);
    const std::string partialDump = out.str();

    struct Case {
        std::string json;
        const char* message;
    } cases[] = {
        {"{}", "/headerValue: missing"},
        {partialDump, "/ok: false, the document is what a failed read left"},
        {R"({"document": {}})", "/ok: missing"},
        {R"({"ok": true, "document": {"headerValue": 0, "regions": [], "transportBoxes": []}})",
         "/document/guildBuildings: missing"},
        {R"({"headerValue": 0, "regions": [{"name": "a", "type": 0}], "transportBoxes": [],
             "guildBuildings": []})",
         "/regions/0/points: missing"},
        {R"({"headerValue": 0, "regions": [], "guildBuildings": [], "transportBoxes":
             [{"valueA": 1, "vectorA": [0,0,0], "vectorB": [0,0,0], "vectorC": [0,0,0]}]})",
         "/transportBoxes/0/valueB: missing"},
    };
    const std::string json = dir.File("doc.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        WriteBytes(json, c.json);
        EXPECT_EQ(Run({"from-json", json, target, "--version", "8"}), kExitFailed);
        EXPECT_NE(err.str().find(json + ": " + c.message), std::string::npos) << err.str();
        EXPECT_NE(err.str().find("--allow-partial"), std::string::npos);
        EXPECT_EQ(ReadBytes(target), ReadBytes(kSample));
    }
    // Asked for, a partial document is written.
    WriteBytes(json, partialDump);
    EXPECT_EQ(Run({"from-json", json, target, "--version", "8", "--allow-partial"}), kExitOk)
        << err.str();
    Region doc;
    ASSERT_TRUE(doc.Load(target.c_str()));
    EXPECT_EQ(doc.allRegions.size(), 1u);
    WriteBytes(json, "{}");
    EXPECT_EQ(Run({"from-json", json, target, "--version", "8", "--allow-partial"}), kExitOk);
    // A whole dump is written without being asked.
    ASSERT_EQ(Run({"dump", "--json", kSample}), kExitOk);
    WriteBytes(json, out.str());
    EXPECT_EQ(Run({"from-json", json, target, "--version", "8"}), kExitOk) << err.str();
}

// Standard output, as the built program has it: the file's bytes alone.
TEST(ZwregionOutputProgram, DashIsStandardOutput) {
    TempDir dir;
    const std::string file = dir.File("file.clt");
    std::ostringstream out, err;
    const char* convert[] = {"zwregion",   "convert",   kSample.c_str(),
                             file.c_str(), "--version", "7"};
    ASSERT_EQ(RunZwregion(6, convert, out, err), kExitOk) << err.str();
    const std::string cmd = std::string("'") + ZWREGION_PATH + "' convert '" + kSample +
                            "' - --version 7 >'" + dir.File("out") + "' 2>'" + dir.File("err") +
                            "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadBytes(dir.File("err"));
    EXPECT_EQ(ReadBytes(dir.File("out")), ReadBytes(file));
    EXPECT_NE(ReadBytes(dir.File("err")).find("-: wrote version 7"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.File("-")));
}

// "-" as an input is standard input in every command that reads a file whole; its private
// copy goes at the end of the run, and a failure names "standard input", never the copy.
TEST(ZwregionOutputProgram, DashIsStandardInput) {
    TempDir dir;
    const std::string json = dir.File("r.json"), empty = dir.File("empty"),
                      points = dir.File("points"), tmp = dir.File("tmp");
    fs::create_directory(tmp);
    std::ostringstream out, err;
    const char* dump[] = {"zwregion", "dump", "--json", kSample.c_str()};
    ASSERT_EQ(RunZwregion(4, dump, out, err), kExitOk) << err.str();
    WriteBytes(json, out.str());
    WriteBytes(empty, "");
    WriteBytes(points, "1 2\n");
    const struct {
        std::string args, input;
        int code;
        std::string inOut; // expected in standard output ("" for standard error's "standard input")
    } cases[] = {
        {"dump -", kSample, 0, "34 regions"},
        {"check -", kSample, 0, "no problems in 34 regions"},
        {"convert - - --version 8", kSample, 0, ReadBytes(kSample)},
        {"from-json - '" + dir.File("new.clt") + "' --version 8", json, 0, ""},
        {"locate --points - '" + kSample + "'", points, 0, "\xe9\x95\xbf\xe5\xae\x89"},
        {"dump -", empty, 2, ""},
        {"check -", empty, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string cmd = "TMPDIR='" + tmp + "' '" + ZWREGION_PATH + "' " + c.args + " <'" +
                                c.input + "' >'" + dir.File("out") + "' 2>'" + dir.File("err") +
                                "'";
        const int status = std::system(cmd.c_str());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.code)
            << ReadBytes(dir.File("err"));
        const std::string got = ReadBytes(dir.File("out")), said = ReadBytes(dir.File("err"));
        if (c.code != 0) {
            EXPECT_NE(said.find("standard input: "), std::string::npos) << said;
            EXPECT_EQ(said.find("zwregion-stdin"), std::string::npos) << said;
        } else if (!c.inOut.empty()) {
            EXPECT_NE(got.find(c.inOut), std::string::npos) << got;
        }
        EXPECT_TRUE(fs::is_empty(tmp));
        EXPECT_FALSE(fs::exists(dir.File("-")));
    }
    EXPECT_TRUE(fs::exists(dir.File("new.clt")));
}

// A convert killed in the middle of its write (here by the file-size limit) leaves the output
// as it was, and the next write of it removes the killed run's temporary.
TEST(ZwregionOutputProgram, KilledConvertLeavesTheOutputAsItWas) {
    TempDir dir;
    const std::string out = dir.File("out.clt");
    WriteBytes(out, "old");
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit limit{4096, 4096};
        const int log = open(dir.File("log").c_str(), O_WRONLY | O_CREAT, 0600);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || log < 0 || dup2(log, 1) < 0) _exit(126);
        execl(ZWREGION_PATH, ZWREGION_PATH, "convert", kSample.c_str(), out.c_str(), "--version",
              "8", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    EXPECT_EQ(ReadBytes(out), "old");
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir.Path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names.size(), 3u); // out.clt, log and the killed run's temporary

    std::ostringstream text, err;
    const char* convert[] = {"zwregion", "convert", kSample.c_str(), out.c_str(), "--version", "8"};
    ASSERT_EQ(RunZwregion(6, convert, text, err), kExitOk) << err.str();
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 2);
}

} // namespace
