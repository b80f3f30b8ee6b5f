// Writing files beneath one directory without ever leaving it, for tools that unpack names
// they did not choose: every component is opened relative to the one before and no symbolic
// link is followed, so a link planted inside the directory cannot redirect a write. Paths
// here are '/'-separated UTF-8 (the tools' own form, not the engine's code page). WriteFile
// and WriteTemp may run on several threads at once (folders made on the way are shared); Open
// and Close on one thread, with no write running. VSysIsTerminal may run on any.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class VSafeDir {
public:
    enum Result {
        SAFE_OK = 0,
        SAFE_BAD_NAME, // empty, absolute, or with an empty, "." or ".." component
        SAFE_LINK,     // a folder component is a link or a file, or the name is a directory
        SAFE_FAILED,   // the system refused (permissions, space, ...), or no memory
        SAFE_EXISTS,   // something other than a directory has the name, and replace is off
    };

    VSafeDir() = default;
    ~VSafeDir(); // closes
    VSafeDir(const VSafeDir&) = delete;
    VSafeDir& operator=(const VSafeDir&) = delete;

    // Opens the directory `path`, creating it and its missing parents first. The path itself
    // is the caller's choice and may pass through links. False when it cannot be had.
    bool Open(const char* path);
    void Close();

    // Writes `size` bytes as the file `relative` beneath the directory, creating missing
    // folders on the way. The bytes go to a temporary beside the name (".NAME.tmp-PID-RANDOM")
    // and are renamed into place when complete, so the name never holds a cut file, not even
    // after a kill. What already has the name (a file, a link, a FIFO) is left alone with
    // SAFE_EXISTS, or with `replace` replaced by the rename and never written through. Never
    // follows a link. A write that fails (a full disk) leaves the name as it was, the
    // temporary removed (SAFE_FAILED). Nothing is synced (a crash of the system may lose
    // what its cache still held, as with any archive extractor).
    Result WriteFile(const char* relative, const void* data, size_t size, bool replace);

    // A file written by WriteTemp and not yet in place: its temporary and the folder that
    // holds it. Dropped unfinished, the temporary is removed.
    struct Pending {
        Pending() = default;
        ~Pending();
        Pending(Pending&& other) noexcept;
        Pending& operator=(Pending&& other) noexcept;
        int folder = -1; // -1: none
        std::string temp, leaf;
        bool replace = false;
    };
    // WriteFile in two steps, so that workers can write ahead of the order the names are
    // given in: WriteTemp makes the checks and writes the temporary, and Finish later renames
    // each of `pending` into place in order. The results are WriteFile's;
    // *pending is left empty. Until Finish nothing has the name, and a kill before it leaves only
    // temporaries.
    Result WriteTemp(const char* relative, const void* data, size_t size, bool replace,
                     Pending* pending);
    static void Finish(Pending* pending, size_t count, Result* results);

private:
    int fd_ = -1;
};

// True when the stream (0 input, 1 output, 2 error) is a terminal.
bool VSysIsTerminal(int stream);
