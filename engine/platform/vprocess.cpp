/*
 * Gives the process's id, tests whether another process lives, and takes over SIGINT, SIGTERM and
 * SIGHUP in two ways. One handler deletes up to two registered files and exits; the other only
 * records the signal for later polling. Each way saves the actions it replaces and puts them back
 * when switched off, so nested use must be undone in reverse order.
 */
#include "include/vprocess.h"

#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

int64_t VSysProcessId() {
    return static_cast<int64_t>(getpid());
}

bool VSysProcessAlive(int64_t pid) {
    // kill(0) and negative ids address process groups; pid_t cannot hold larger ids.
    if (pid <= 0 || pid != static_cast<int64_t>(static_cast<pid_t>(pid))) return true;
    // Signal 0 only tests. A refusal such as EPERM means that the process exists, so ESRCH alone
    // counts as dead.
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

namespace {

char g_interruptPaths[2][4096];
volatile std::sig_atomic_t g_interruptArmed = 0;
struct sigaction g_previous[3];
const int kInterruptSignals[3] = {SIGINT, SIGTERM, SIGHUP};

void RemoveAndExit(int signal) {
    // Only async-signal-safe calls here.
    if (g_interruptArmed) {
        for (const char* path : g_interruptPaths)
            if (path[0]) unlink(path);
    }
    // 128 plus the number is the shell's convention: SIGINT, 2, gives 130. _exit skips exit
    // handlers and stream flushing, which must not run here.
    _exit(128 + signal);
}

volatile std::sig_atomic_t g_noted = 0;
struct sigaction g_beforeNoting[3];

void Note(int signal) {
    g_noted = signal;
    // The next one finds the system's own action back in place (sigaction is safe here).
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (const int each : kInterruptSignals)
        sigaction(each, &standard, nullptr);
}

void CopyPath(char* to, const char* from) {
    size_t n = 0;
    for (; from && from[n] && n + 1 < sizeof g_interruptPaths[0]; ++n)
        to[n] = from[n];
    to[n] = '\0';
}

} // namespace

void VSysRemoveOnInterrupt(const char* first, const char* second) {
    const bool arm = first || second;
    const bool wasArmed = g_interruptArmed != 0;
    // Disarmed while the paths change, so that a signal in between cannot unlink a half-copied
    // name.
    g_interruptArmed = 0;
    if (!arm) {
        if (wasArmed)
            for (int i = 0; i < 3; ++i)
                sigaction(kInterruptSignals[i], &g_previous[i], nullptr);
        return;
    }
    CopyPath(g_interruptPaths[0], first);
    CopyPath(g_interruptPaths[1], second);
    if (!wasArmed) {
        struct sigaction action {};
        action.sa_handler = RemoveAndExit;
        sigemptyset(&action.sa_mask);
        for (int i = 0; i < 3; ++i)
            sigaction(kInterruptSignals[i], &action, &g_previous[i]);
    }
    g_interruptArmed = 1;
}

void VSysExitOnInterrupt() {
    VSysRemoveOnInterrupt("", "");
}

void VSysNoteInterrupts(bool on) {
    static bool noting = false;
    // A second "on" would save Note itself as the action to restore.
    if (on == noting) return;
    noting = on;
    for (int i = 0; i < 3; ++i) {
        if (!on) {
            sigaction(kInterruptSignals[i], &g_beforeNoting[i], nullptr);
            continue;
        }
        struct sigaction action {};
        action.sa_handler = Note;
        sigemptyset(&action.sa_mask);
        for (const int each : kInterruptSignals)
            sigaddset(&action.sa_mask, each);
        sigaction(kInterruptSignals[i], &action, &g_beforeNoting[i]);
    }
}

int VSysInterruption() {
    // Zero until a signal was noted; switching the noting off does not clear it.
    return g_noted;
}
