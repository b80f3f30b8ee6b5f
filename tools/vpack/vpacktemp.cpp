#include "vpacktemp.h"

#include <filesystem>

#include "include/vfilemodule.h"
#include "include/vfilesys.h"
#include "include/vpackstorage.h"
#include "include/vprocess.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kTempMark = ".vpack-tmp-";
constexpr const char* kTempSuffix = ".pck";

// The file a link points to, so that the link stays and its package is replaced.
std::string Resolved(const std::string& target) {
    std::error_code ec;
    if (!fs::is_symlink(target, ec)) return target;
    const fs::path real = fs::canonical(target, ec);
    return ec ? target : real.string();
}

// Writes the folder holding a UTF-8 path through, so that a rename in it survives a crash.
bool SyncFolderOf(const std::string& path) {
    std::string engine;
    return ToEnginePath(path, &engine) && VSysSyncFolderOf(engine.c_str());
}

} // namespace

VPackTemp::~VPackTemp() {
    Discard();
}

bool VPackTemp::Create(VPackSession& session, const std::string& target) {
    Discard();
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        session.Error(target + " is not a regular file; it is left as it was");
        return false;
    }
    std::string engineTarget;
    if (!ToEnginePath(target, &engineTarget)) {
        session.Error("cannot name a temporary file beside " + target);
        return false;
    }
    if (!file_.Begin(engineTarget.c_str(), VATOMIC_EXCLUSIVE, kTempMark, kTempSuffix)) {
        const VFileError& error = file_.LastError();
        if (error.failure == VFileFailure::Locked)
            session.Error("another program is writing " + target + "; it is left alone");
        else if (file_.ReadOnly())
            session.Error(target + " has no write permission; it is left as it was");
        else
            session.Failure(target, "cannot create a temporary file beside it", error);
        return false;
    }
    enginePath_ = file_.TempPath();
    if (enginePath_.empty() || !ToDiskName(file_.TargetPath(), &target_) ||
        !ToDiskName(enginePath_, &path_)) {
        file_.Discard();
        session.Error("cannot name a temporary file beside " + target);
        return false;
    }
    const VPackLockResult locked =
        fs::exists(target_, ec) ? targetLock_.Acquire(file_.TargetPath()) : VPackLockResult::Taken;
    if (locked != VPackLockResult::Taken) {
        file_.Discard();
        session.Error(target + " is left as it was: " +
                      (locked == VPackLockResult::Busy ? "it is being changed by another program"
                                                       : "it cannot be locked for editing"));
        return false;
    }
    pending_ = true;
    // An interrupted run removes the temporary (and a part file it grew) on its way out.
    const std::string part = PartPathOf(path_);
    VSysRemoveOnInterrupt(path_.c_str(), part.empty() ? nullptr : part.c_str());
    return true;
}

bool VPackTemp::Commit(VPackSession& session, bool dropOldPart) {
    if (!pending_) return false;
    std::error_code ec;
    const std::string tempPart = PartPathOf(path_);
    const std::string targetPart = PartPathOf(target_);
    const bool newPart = !tempPart.empty() && fs::exists(tempPart, ec);
    // Once renamed, the new package is locked before any other editor can open it.
    if (tempLock_.Acquire(enginePath_.c_str()) != VPackLockResult::Taken) {
        session.Error(target_ + " is left as it was");
        Discard();
        return false;
    }
    // The part reaches the disk first, so that the package never names a part a crash lost.
    std::string enginePart;
    if (newPart && (!ToEnginePath(tempPart, &enginePart) || !VSysSyncFile(enginePart.c_str()))) {
        session.Error("cannot write " + tempPart + " to the disk; " + target_ +
                      " is left as it was");
        Discard();
        return false;
    }
    if (!file_.Commit()) {
        const VFileError error = file_.LastError();
        session.Error(error.failure == VFileFailure::Exists
                          ? target_ + " was made by another program meanwhile; it is left alone"
                          : "cannot replace " + target_ + ": " + VFileErrorText(error));
        Discard();
        return false;
    }
    pending_ = false;
    VSysRemoveOnInterrupt(nullptr, nullptr);
    if (file_.OtherLinks() > 0)
        session.Error(target_ + " has " + std::to_string(file_.OtherLinks() + 1) +
                      " links; the others keep the old content");
    // The part file follows its main file. Two files cannot be replaced at once, so a part
    // that does not reach its place leaves the package incomplete, and that is a failure.
    if (newPart) {
        fs::rename(tempPart, targetPart, ec);
        if (ec || !SyncFolderOf(targetPart)) {
            session.Error("cannot move " + tempPart + " to " + targetPart + ": " +
                          (ec ? ec.message() : "the folder cannot be written through") + "; " +
                          target_ + " is incomplete without it");
            return false;
        }
    } else if (dropOldPart && !targetPart.empty() && fs::exists(targetPart, ec) &&
               !fs::remove(targetPart, ec)) {
        // The package no longer reaches into a part file, so a leftover one is only waste.
        session.Error("the package is written, but its old part file " + targetPart +
                      " could not be removed: " + ec.message());
    }
    return true;
}

void VPackTemp::Discard() {
    if (!pending_) return;
    std::error_code ec;
    const std::string part = PartPathOf(path_);
    file_.Discard();
    fs::remove(path_, ec);
    if (!part.empty()) fs::remove(part, ec);
    pending_ = false;
    VSysRemoveOnInterrupt(nullptr, nullptr);
}

std::string PartPathOf(const std::string& path) {
    std::string narrow, utf8;
    char part[MAX_PATH_LEN];
    if (!ToEnginePath(path, &narrow) || !VPackStorage::MakePartPath(narrow.c_str(), part) ||
        !ToDiskName(part, &utf8))
        return "";
    return utf8;
}

void RemoveStaleTemps(VPackSession& session, const std::string& target) {
    const fs::path t(Resolved(target));
    const std::string targetName = t.filename().string();
    const fs::path folder = t.parent_path().empty() ? fs::path(".") : t.parent_path();
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        int64_t owner =
            VAtomicFile::TempOwner(name.c_str(), targetName.c_str(), kTempMark, kTempSuffix);
        if (owner < 0)
            owner = VAtomicFile::TempOwner(name.c_str(), targetName.c_str(), kTempMark, ".pkx");
        std::error_code kind;
        if (owner < 0 || owner == VSysProcessId() || VSysProcessAlive(owner) ||
            !fs::is_regular_file(fs::symlink_status(it->path(), kind)))
            continue;
        std::error_code removed;
        if (fs::remove(it->path(), removed))
            session.Error("removed " + it->path().string() +
                          ", left behind by an earlier run that did not finish");
    }
}
