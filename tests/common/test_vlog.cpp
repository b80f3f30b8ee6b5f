// Logs and debug output: the log file's header and line format, append and truncate, the
// log directory setting, the debug prefixes and cuts, and a round trip to a debug viewer
// listening in a temporary runtime directory.
#include "include/vlog.h"

#include "include/vdebugchannel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each call gets its own directory through the random suffix, and clearing any leftover of that
// name first makes sure the test starts with an empty one.
fs::path MakeTempDir(const char* name) {
    std::random_device random;
    const fs::path dir = fs::temp_directory_path() /
                         (std::string("vantor-") + name + "-" + std::to_string(random()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Reads in binary so that a carriage return would survive to be noticed. A blank line counts as an
// entry, but the line feed that ends the file adds none, so the sizes checked below are exact line
// counts. A file that cannot be read gives an empty list.
std::vector<std::string> ReadLines(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    EXPECT_EQ(text.find('\r'), std::string::npos) << "text mode writes LF only";
    std::vector<std::string> lines;
    std::string line;
    std::istringstream split(text);
    while (std::getline(split, line))
        lines.push_back(line);
    return lines;
}

// The clock values are not known in advance, so only the shape of the date and time is matched.
const std::regex HEADER_LINE(R"(Created\(or opened\) on \d\d/\d\d/\d{4} \d\d:\d\d:\d\d)");
// Group 1 is the text after the time stamp, which is what LoggedText returns.
const std::regex LOG_LINE(R"(\[\d\d:\d\d:\d\d\.\d{3}\] (.*))");

// A line without a time stamp comes back inside a marker, so a failed comparison prints the
// offending line instead of an empty string.
std::string LoggedText(const std::string& line) {
    std::smatch m;
    return std::regex_match(line, m, LOG_LINE) ? m[1].str() : "<not a log line: " + line + ">";
}

class VLogTest : public testing::Test {
protected:
    void SetUp() override {
        root_ = MakeTempDir("vlog");
        logDir_ = root_ / "Logs";
        // The log directory is a process-wide setting, so it must be pointed away from this one
        // again in TearDown before the directory is deleted.
        VSetLogDir(logDir_.c_str());
    }
    void TearDown() override {
        VSetLogDir("Logs");
        fs::remove_all(root_);
    }
    fs::path root_, logDir_;
};

TEST_F(VLogTest, OpenCreatesTheDirectoryAndWritesTheHeader) {
    // Setting the log directory in SetUp already created it, so it is removed here to make Open
    // create it.
    fs::remove_all(logDir_);
    VLog log;
    EXPECT_TRUE(log.Open("test.log", "Vantor Test Log", false));
    EXPECT_TRUE(log.IsOpen());
    EXPECT_TRUE(log.Log("first"));
    EXPECT_TRUE(LogFormat(&log, "VFilePackage::Open(), Incorrect version! %d", 3));
    EXPECT_TRUE(log.Close());
    EXPECT_FALSE(log.IsOpen());

    const std::vector<std::string> lines = ReadLines(logDir_ / "test.log");
    // Title, date line, blank line, two entries, and the closing entry that Close adds by itself.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Vantor Test Log");
    EXPECT_TRUE(std::regex_match(lines[1], HEADER_LINE)) << lines[1];
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(LoggedText(lines[3]), "first");
    EXPECT_EQ(LoggedText(lines[4]), "VFilePackage::Open(), Incorrect version! 3");
    EXPECT_EQ(LoggedText(lines[5]), "Log file closed successfully!");
}

TEST_F(VLogTest, AppendKeepsTheOldSessionTruncateDropsIt) {
    {
        VLog log;
        log.Open("session.log", "Title", false);
        log.Log("one");
        log.Close();
        log.Open("session.log", "Title", true);
        log.Log("two");
        log.Close();
    }
    std::vector<std::string> lines = ReadLines(logDir_ / "session.log");
    // Each session writes five lines: three of header, one entry and the closing entry. The second
    // session therefore starts at index 5 and its entry is at 5 + 3 = 8.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(LoggedText(lines[3]), "one");
    EXPECT_EQ(lines[5], "Title");
    EXPECT_TRUE(std::regex_match(lines[6], HEADER_LINE));
    EXPECT_EQ(LoggedText(lines[8]), "two");

    VLog log;
    log.Open("session.log", "Title", false);
    log.Close();
    lines = ReadLines(logDir_ / "session.log");
    // Only the newest session is left: three header lines and the closing entry.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(LoggedText(lines[3]), "Log file closed successfully!");
}

TEST_F(VLogTest, AClosedLogWritesNothing) {
    VLog log;
    // Log and Close return true with no file open, so their result does not tell whether anything
    // was written.
    EXPECT_TRUE(log.Log("dropped"));
    EXPECT_TRUE(log.Close());
    log.Open("closed.log", "Title", false);
    log.Close();
    EXPECT_TRUE(log.Close()); // a second Close writes nothing
    EXPECT_TRUE(log.Log("dropped"));
    // Three header lines and one closing entry; a dropped text or a second closing entry would
    // raise the count.
    EXPECT_EQ(ReadLines(logDir_ / "closed.log").size(), 4u);
}

TEST_F(VLogTest, AFileThatCannotOpenStillReportsSuccess) {
    fs::create_directories(logDir_ / "taken.log"); // a directory where the file should go
    VLog log;
    // Open returns true even though the file could not be opened, so IsOpen is the call that tells
    // the two apart.
    EXPECT_TRUE(log.Open("taken.log", "Title", false));
    EXPECT_FALSE(log.IsOpen());
    EXPECT_TRUE(log.Log("nowhere"));
}

TEST_F(VLogTest, FormattedLinesAreCutAt2047Characters) {
    VLog log;
    log.Open("long.log", "Title", false);
    const std::string text(3000, 'x');
    LogFormat(&log, "%s", text.c_str());
    log.Close();
    const std::vector<std::string> lines = ReadLines(logDir_ / "long.log");
    ASSERT_GE(lines.size(), 4u);
    // The limit applies to the formatted text alone: LoggedText has already taken off the time
    // stamp, which comes on top of the 2047 characters.
    EXPECT_EQ(LoggedText(lines[3]), std::string(2047, 'x'));
}

TEST_F(VLogTest, SetLogDirDropsOneTrailingSeparator) {
    const struct {
        std::string given, stored;
    } cases[] = {
        {(root_ / "a").string() + "\\", (root_ / "a").string()},
        {(root_ / "b").string() + "\\\\", (root_ / "b").string() + "\\"},
        {(root_ / "c").string() + "/", (root_ / "c").string()},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        VSetLogDir(c.given.c_str());
        EXPECT_EQ(std::string(VGetLogDir()), c.stored);
    }
    EXPECT_TRUE(fs::is_directory(root_ / "a"));
    EXPECT_TRUE(fs::is_directory(root_ / "c"));
}

TEST_F(VLogTest, CreateDirIfMissingMakesOnlyTheLastLevel) {
    VCreateDirIfMissing((root_ / "one").c_str());
    EXPECT_TRUE(fs::is_directory(root_ / "one"));
    // The parent "two" does not exist, so neither level is made and the caller gets no error.
    VCreateDirIfMissing((root_ / "two" / "three").c_str());
    EXPECT_FALSE(fs::exists(root_ / "two"));
    VCreateDirIfMissing((root_ / "one").c_str()); // present: nothing happens
    EXPECT_TRUE(fs::is_directory(root_ / "one"));
}

TEST(VLocalTime, PartsAreInRange) {
    // The start values lie outside the accepted ranges, so a part that the call leaves unwritten
    // fails its check.
    uint16_t year = 0, month = 0, day = 0, dayOfWeek = 9, hour = 99, minute = 99, second = 99;
    VGetLocalTime(&year, &month, &day, &dayOfWeek, &hour, &minute, &second);
    EXPECT_GE(year, 2020);
    EXPECT_TRUE(month >= 1 && month <= 12);
    EXPECT_TRUE(day >= 1 && day <= 31);
    EXPECT_LE(dayOfWeek, 6);
    EXPECT_LE(hour, 23);
    EXPECT_LE(minute, 59);
    // 60 is allowed for a leap second.
    EXPECT_LE(second, 60);
    // Callers may pass null for the parts they do not want.
    VGetLocalTime(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &second);
}

// The callback is a plain function pointer with no context argument, so what it receives has to go
// into a global.
std::vector<std::string> g_sink;
int Sink(const char* text) {
    g_sink.push_back(text);
    return 0;
}
// Exists for its address, which differs from Sink's and so shows which callback was installed
// before.
int OtherSink(const char*) {
    return 0;
}

class VDebugOutTest : public testing::Test {
protected:
    void SetUp() override {
        g_sink.clear();
        // The setter returns the callback it replaces; TearDown puts that one back even if the
        // test has installed others.
        previous_ = VSetDebugOutFunc(Sink);
    }
    void TearDown() override { VSetDebugOutFunc(previous_); }
    VDebugOutFunc previous_ = nullptr;
};

TEST_F(VDebugOutTest, PrefixesLineFeedsAndCuts) {
    const std::string longText(2000, 'y');
    const struct {
        bool raw, isError;
        std::string text, expected;
    } cases[] = {
        {false, true, "x", "<!> x\n"},
        {false, false, "x", "<-> x\n"},
        {true, true, "x", "<!> x"},
        {true, false, "", "<-> "},
        {false, true, longText, "<!> " + std::string(1018, 'y') + "\n"},
        {true, false, longText, "<-> " + std::string(1019, 'y')},
        {false, false, std::string(1018, 'z'), "<-> " + std::string(1018, 'z') + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.substr(0, 8));
        g_sink.clear();
        if (c.raw)
            VDebugPrintRaw(c.isError, "%s", c.text.c_str());
        else
            VDebugPrint(c.isError, "%s", c.text.c_str());
        // Prefix, text and line feed must arrive in a single call.
        ASSERT_EQ(g_sink.size(), 1u);
        EXPECT_EQ(g_sink[0], c.expected);
    }
}

TEST_F(VDebugOutTest, CallbackReplacesStandardError) {
    testing::internal::CaptureStderr();
    VDebugOut("to the sink");
    EXPECT_EQ(VSetDebugOutFunc(OtherSink), &Sink);
    // Null removes the callback, and output goes to standard error from here on.
    EXPECT_EQ(VSetDebugOutFunc(nullptr), &OtherSink);
    VDebugOut("to stderr");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr");
    EXPECT_EQ(g_sink, (std::vector<std::string>{"to the sink"}));
}

// A viewer on the engine's title in a private runtime directory of this test.
class VDebugWindowTest : public testing::Test {
protected:
    void SetUp() override {
        runtime_ = MakeTempDir("xdg");
        fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
        const char* old = getenv("XDG_RUNTIME_DIR");
        // An unset variable and an empty one are different states, so TearDown needs this flag to
        // restore the right one.
        hadOld_ = old != nullptr;
        // Copied, because the setenv below may invalidate the pointer getenv returned.
        if (old) old_ = old;
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    void TearDown() override {
        if (hadOld_)
            setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(runtime_);
    }
    fs::path runtime_;
    std::string old_;
    bool hadOld_ = false;
};

// Zero stands for no viewer, so the round trip below uses answers 42 and 43, which cannot be
// mistaken for it.
TEST_F(VDebugWindowTest, NoViewerGivesZero) {
    EXPECT_EQ(VDebugWindowPrint(7, "abc"), 0);
}

TEST_F(VDebugWindowTest, RoundTripThroughTheViewer) {
    VDebugChannelListener viewer;
    // Listening starts before the thread does, so the first print already finds the viewer.
    ASSERT_TRUE(viewer.Listen(VDEBUG_WINDOW_TITLE));
    EXPECT_EQ(fs::path(viewer.Path()), runtime_ / "Vantor Debug Window");

    struct RECEIVED {
        uint32_t value, bytes;
        std::string text;
    };
    std::vector<RECEIVED> received;
    // The print call returns the viewer's answer, so receiving and answering must run on another
    // thread while this one waits.
    std::thread thread([&] {
        for (int64_t answer = 42; answer < 44; ++answer) {
            VDebugMessage message;
            if (viewer.Receive(&message) != VDebugReceive::Message) return;
            received.push_back({message.value, message.bytes, message.text});
            viewer.Answer(answer);
        }
    });
    EXPECT_EQ(VDebugWindowPrint(7, "%s", "abc"), 42);
    const std::string longText(1500, 'w');
    EXPECT_EQ(VDebugWindowPrint(0xFFFFFFFFu, "%s", longText.c_str()), 43);
    // The vector has no lock; it may be read only once the thread has ended.
    thread.join();

    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].value, 7u);
    EXPECT_EQ(received[0].bytes, 3u); // the terminator is not counted
    EXPECT_EQ(received[0].text, "abc");
    EXPECT_EQ(received[1].value, 0xFFFFFFFFu);
    // The 1500 characters were cut to 1023 before sending.
    EXPECT_EQ(received[1].bytes, 1023u);
    EXPECT_EQ(received[1].text, std::string(1023, 'w'));
}

} // namespace
