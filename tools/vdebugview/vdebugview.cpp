// vdebugview: the debug viewer. Listens on the channel named after its title (by default the
// engine's "Vantor Debug Window"), prints each message as "[value] text", and answers every
// sender of the same user; connections from other users are refused and reported.
#include "include/vcodepage.h"
#include "include/vdebugchannel.h"
#include "include/vlog.h"
#include "include/vmemory.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <new>
#include <string>

#include "toolcli.h"

namespace {

// The engine's narrow text is in its code page; the terminal wants UTF-8. Text that does not
// convert is shown as sent. Each message is flushed at once; false when it could not be
// written (said on standard error).
bool PrintMessage(const VDebugMessage& message) {
    const uint32_t size = message.bytes * 3 + 1;
    char* utf8 = static_cast<char*>(VMemAlloc(size));
    const bool converted = utf8 && VNarrowToUtf8(message.text, utf8, size);
    std::printf("[%u] %s\n", message.value, converted ? utf8 : message.text);
    VMemFree(utf8);
    return FinishStandardOutput("vdebugview");
}

int Run(const std::string& title, long long answer, long long count) {
    VDebugChannelListener listener;
    if (!listener.Listen(title.c_str())) {
        std::fprintf(stderr, "vdebugview: cannot listen as \"%s\" (another viewer running?)\n",
                     title.c_str());
        return 1;
    }
    std::fprintf(stderr, "vdebugview: listening on %s\n", listener.Path());
    for (long long received = 0; count <= 0 || received < count;) {
        VDebugMessage message;
        switch (listener.Receive(&message)) {
        case VDebugReceive::Message:
            if (!PrintMessage(message)) return kToolExitOutput;
            listener.Answer(answer);
            ++received;
            break;
        case VDebugReceive::Refused:
            std::fprintf(stderr, "vdebugview: refused a connection from user %u\n",
                         message.peerUid);
            break;
        case VDebugReceive::Dropped:
            std::fprintf(stderr, "vdebugview: dropped a malformed message\n");
            break;
        case VDebugReceive::Closed:
            std::fprintf(stderr, "vdebugview: the channel failed\n");
            return 1;
        }
    }
    return 0;
}

int Main(int argc, char** argv) {
    CLI::App app{"Shows the engine's debug-window messages."};
    app.set_version_flag("--version", "vdebugview " ZW_VERSION);
    app.footer(ToolExitCodesHelp());
    std::string title = VDEBUG_WINDOW_TITLE;
    long long answer = 1;
    long long count = 0;
    app.add_option("--title", title, "Title the engine looks the viewer up by")
        ->capture_default_str();
    app.add_option("--answer", answer, "Result handed back to every sender")->capture_default_str();
    app.add_option("--count", count, "Stop after this many messages (0: never)")
        ->capture_default_str();
    int code = kToolExitOk;
    try {
        app.parse(argc, argv);
        code = Run(title, answer, count);
    } catch (const CLI::ParseError& e) {
        code = AnswerParseError("vdebugview", app, e, std::cout, std::cerr);
    }
    if (code == kToolExitOutput) return code; // already said
    return FinishStandardOutput("vdebugview") ? code : kToolExitOutput;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Main(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("vdebugview: out of memory\n", stderr);
    }
    return kToolExitMemory;
}
