// Crash during editing: a child process edits a package in a loop of sessions - append,
// replace, remove, Close - while the parent kills it with SIGKILL at many points, once for a
// package with a size header and once for one in the older layout without it (edited in
// place under its rollback journal). After every kill the package reads exactly as of the
// last Close that completed: opened for reading (which lays a journal over it) and then for
// editing (which rolls the journal back); in the older layout a rollback is itself killed at
// many points first. ZW_CRASH_KILLS sets the number of kill points per
// layout (default 150, about a second).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "include/vfilepackage.h"
#include "include/vpackjournal.h"
#include "vpacktest.h"

using namespace packtest;

namespace {

using Model = std::map<std::string, std::string>;

std::string Data(uint32_t session, uint32_t which) {
    // Half compressible text, half noise, some tens of KiB: a Close takes long enough to be
    // hit in the middle.
    const size_t size = 16384 + (session * 7919 + which * 104729) % 32768;
    std::string d;
    d.reserve(size);
    const Bytes noise = NoiseBytes(size / 2, session * 31 + which);
    d.assign(noise.begin(), noise.end());
    while (d.size() < size)
        d += "session " + std::to_string(session) + " ";
    d.resize(size);
    return d;
}

// The edits of one session on `model` and, when given, on the package (false when an edit
// or the Close failed).
bool Session(uint32_t session, Model& model, VFilePackage* pack) {
    const std::string added = "s\\" + std::to_string(session) + ".bin";
    const std::string data = Data(session, 1);
    if (pack && !pack->AppendFile(added.c_str(), data.data(), uint32_t(data.size()), session & 1))
        return false;
    model[added] = data;
    std::vector<std::string> names;
    for (const auto& kv : model)
        names.push_back(kv.first);
    const std::string& replaced = names[session % names.size()];
    const std::string again = Data(session, 2);
    if (pack && !pack->ReplaceFile(replaced.c_str(), again.data(), uint32_t(again.size()),
                                   (session & 2) != 0))
        return false;
    model[replaced] = again;
    if (model.size() > 6) {
        const std::string removed = names[(session * 7 + 3) % names.size()];
        if (pack && !pack->RemoveFile(removed.c_str())) return false;
        model.erase(removed);
    }
    return !pack || pack->Close();
}

Model ReadPackage(const std::string& path, int mode, bool* opened) {
    VFilePackage pack;
    *opened = pack.Open(path.c_str(), "", mode, true);
    if (!*opened) return {};
    Model m = ReadContents(pack);
    pack.Close();
    return m;
}

// The child: sessions from `first` on, each reported on `fd` once its Close has returned.
[[noreturn]] void EditForever(const std::string& path, Model model, uint32_t first, int fd) {
    for (uint32_t s = first;; ++s) {
        VFilePackage pack;
        if (!pack.Open(path.c_str(), "", PACK_OPEN_EXISTING, true) || !Session(s, model, &pack))
            _exit(3);
        if (write(fd, &s, sizeof s) != ssize_t(sizeof s)) _exit(4);
    }
}

// How long one session takes on a copy of the package at `path`.
int64_t SessionMicroseconds(const std::string& path, Model model) {
    const std::string probe = path + ".probe.pck";
    WriteBytes(probe, ReadBytes(path));
    const auto start = std::chrono::steady_clock::now();
    VFilePackage pack;
    if (pack.Open(probe.c_str(), "", PACK_OPEN_EXISTING, true)) Session(0, model, &pack);
    const auto took = std::chrono::steady_clock::now() - start;
    std::remove(probe.c_str());
    return std::chrono::duration_cast<std::chrono::microseconds>(took).count();
}

// The parameter: whether the package has a size header.
class PackageCrashTest : public PackFixture, public ::testing::WithParamInterface<bool> {};

} // namespace

TEST_P(PackageCrashTest, KilledWhileEditingKeepsTheLastClose) {
    const char* env = std::getenv("ZW_CRASH_KILLS");
    const int kills = env && std::atoi(env) > 0 ? std::atoi(env) : 150;
    const std::string path = Path("crash.pck");
    Model model = {{"base\\a.txt", "first file"}, {"base\\b.txt", std::string(5000, 'b')}};
    if (GetParam()) {
        VFilePackage pack;
        ASSERT_TRUE(pack.Open(path.c_str(), "", PACK_CREATE_NEW, true));
        for (const auto& [name, data] : model)
            ASSERT_TRUE(pack.AppendFile(name.c_str(), data.data(), uint32_t(data.size()), true));
        ASSERT_TRUE(pack.Close());
        ASSERT_TRUE(pack.HasSizeHeader());
    } else {
        WriteBytes(path, OldLayoutPackage(model, true));
    }
    // Kill points spread over about two sessions: sessions of the older layout wait for the
    // disk (the journal and the package are synced), so they take a few fsyncs longer.
    const useconds_t spread =
        useconds_t(std::max<int64_t>(6000, 2 * SessionMicroseconds(path, model)));
    uint32_t next = 0; // the first session not known to be complete
    int midSession = 0;
    int inRollback = 0; // rollbacks killed before they had finished
    for (int k = 0; k < kills; ++k) {
        SCOPED_TRACE("kill point " + std::to_string(k));
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            EditForever(path, model, next, fds[1]);
        }
        close(fds[1]);
        // Spread the kills over the first sessions and the inside of each.
        usleep(useconds_t(200 + (k * 997) % spread));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << status;
        uint32_t done = 0;
        bool any = false;
        while (read(fds[0], &done, sizeof done) == ssize_t(sizeof done))
            any = true;
        close(fds[0]);
        Model expected = model;
        if (any)
            for (uint32_t s = next; s <= done; ++s)
                Session(s, expected, nullptr);
        const uint32_t after = any ? done + 1 : next;
        // The child may have been killed after a Close returned but before it said so.
        Model later = expected;
        Session(after, later, nullptr);

        // The older layout: a rollback killed in its turn must leave a state that the next
        // open rolls back again.
        if (!GetParam() && fs::exists(path + "-journal")) {
            std::fflush(nullptr);
            const pid_t undo = fork();
            ASSERT_GE(undo, 0);
            if (undo == 0) {
                VPackRecovery outcome;
                _exit(VPackRecover(path.c_str(), true, false, &outcome) ? 0 : 3);
            }
            usleep(useconds_t((k * 613) % 3000));
            kill(undo, SIGKILL);
            int undone = 0;
            ASSERT_EQ(waitpid(undo, &undone, 0), undo);
            if (WIFSIGNALED(undone) && fs::exists(path + "-journal")) ++inRollback;
        }

        bool opened = false;
        const Model read = ReadPackage(path, PACK_OPEN_READ_ONLY, &opened);
        ASSERT_TRUE(opened) << "the package no longer opens for reading";
        const Model now = ReadPackage(path, PACK_OPEN_EXISTING, &opened);
        ASSERT_TRUE(opened) << "the package no longer opens";
        ASSERT_TRUE(read == now) << "reading and editing see different packages";
        EXPECT_FALSE(fs::exists(path + "-journal")) << "an editor left the journal in place";
        if (now == later) {
            model = later;
            next = after + 1;
        } else {
            ASSERT_TRUE(now == expected) << "the package is not as of its last complete Close";
            model = expected;
            next = after;
            ++midSession;
        }
    }
    std::printf("[ crash    ] %s: %d kill points tried, %d inside a session, %d inside a "
                "rollback, %u sessions done\n",
                GetParam() ? "size header" : "older layout", kills, midSession, inRollback, next);
    EXPECT_GT(next, 0u) << "no session ever completed: the kills come too early";
}

INSTANTIATE_TEST_SUITE_P(Layouts, PackageCrashTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "SizeHeader" : "OlderLayout";
                         });
