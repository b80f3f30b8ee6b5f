// A package written beside the package it replaces, under a name of its own
// (".NAME.vpack-tmp-PID-RANDOM.pck", its part file the same with ".pkx", PID the writing
// process), made, synced and renamed into place by VAtomicFile only when complete: a failed,
// interrupted or killed run leaves the old package as it was. The old package is held under
// the editing lock from the start, and the new one from before the rename, until the
// temporary is destroyed: no other editor works on a package that is about to be replaced,
// and of two runs making the same new package the second is refused at once. A temporary
// whose process no longer runs is stale, and the next edit of its package removes it. Paths
// are UTF-8; one thread.
#pragma once

#include <string>

#include "include/vatomicfile.h"
#include "include/vpackstorage.h"
#include "vpacksession.h"

class VPackTemp {
public:
    VPackTemp() = default;
    ~VPackTemp(); // discards a temporary that was not committed; releases the locks
    VPackTemp(const VPackTemp&) = delete;
    VPackTemp& operator=(const VPackTemp&) = delete;

    // Takes the editing lock on an existing `target` and creates the empty temporary beside it
    // (beside the file a link points to), never through an existing name. False, with the
    // reason said, when another program is changing or creating the target, when the target
    // is not a regular file or has no write permission, or the temporary cannot be made.
    bool Create(VPackSession& session, const std::string& target);
    // The temporary as the engine names it, for VFilePackage::Open.
    const std::string& EnginePath() const { return enginePath_; }
    // Syncs the finished (closed) temporary and moves it over the target, keeping the target's
    // mode and owner, then its part file over the target's part (a new package is not put
    // over one another program made meanwhile). Without a new part the target's old part
    // is removed when `dropOldPart`. False, with the reason said, when the package could not
    // be replaced (it is then as it was) or its new part could not follow (it is incomplete).
    bool Commit(VPackSession& session, bool dropOldPart);
    // Removes the temporary and its part file.
    void Discard();

private:
    VAtomicFile file_;
    std::string target_; // the file replaced, a link resolved
    std::string path_;   // the temporary
    std::string enginePath_;
    bool pending_ = false; // made and neither committed nor discarded
    VPackLock targetLock_; // the old package
    VPackLock tempLock_;   // the new one, from before its rename
};

// The part file that belongs to the package file `path` under the engine's naming rule;
// empty when there can be none.
std::string PartPathOf(const std::string& path);
// Removes the stale temporaries of the package `target`: regular files named as VPackTemp
// names them whose process has ended. Each removal is said.
void RemoveStaleTemps(VPackSession& session, const std::string& target);
