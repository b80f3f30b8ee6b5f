#include "vpacktemp.h"

#include <charconv>
#include <cstdio>
#include <filesystem>

#include "include/vfilemodule.h"
#include "include/vpackstorage.h"
#include "include/vprocess.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kTempMark = ".vpack-tmp-";

std::string TempPrefix(const fs::path& target) {
    return "." + target.filename().string() + kTempMark;
}

// The process id in `file` when it names a temporary made with `prefix` (a main or part
// file), or -1 when it is not one of ours.
int64_t TempOwner(const std::string& file, const std::string& prefix) {
    if (file.size() <= prefix.size() + 4 || file.compare(0, prefix.size(), prefix) != 0) return -1;
    const std::string suffix = file.substr(file.size() - 4);
    if (suffix != ".pck" && suffix != ".pkx") return -1;
    const char* first = file.data() + prefix.size();
    const char* last = file.data() + file.size() - 4;
    int64_t pid = -1;
    const std::from_chars_result r = std::from_chars(first, last, pid);
    if (r.ec != std::errc() || r.ptr != last || *first < '0' || *first > '9' || pid <= 0) return -1;
    return pid;
}

// The file a link points to, so that the link stays and its package is replaced.
std::string Resolved(const std::string& target) {
    std::error_code ec;
    if (!fs::is_symlink(target, ec)) return target;
    const fs::path real = fs::canonical(target, ec);
    return ec ? target : real.string();
}

} // namespace

VPackTemp::~VPackTemp() {
    Discard();
}

bool VPackTemp::Create(VPackSession& session, const std::string& target) {
    Discard();
    target_ = Resolved(target);
    std::error_code ec;
    std::string targetPath;
    if (fs::exists(target_, ec) &&
        (!ToEnginePath(target_, &targetPath) ||
         targetLock_.Acquire(targetPath.c_str()) != VPackLockResult::Taken)) {
        session.Error(target + " is left as it was");
        return false;
    }
    const fs::path t(target_);
    path_ = (t.parent_path() / (TempPrefix(t) + std::to_string(VSysProcessId()) + ".pck")).string();
    if (!ToEnginePath(path_, &enginePath_)) {
        session.Error("cannot name a temporary file beside " + target);
        return false;
    }
    // A leftover of the same name can only be a dead run's: the id is this process's now.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::FILE* file = std::fopen(path_.c_str(), "wbx");
        if (file) {
            pending_ = std::fclose(file) == 0;
            if (pending_) return true;
            break;
        }
        if (attempt > 0 || !fs::remove(path_, ec)) break;
    }
    fs::remove(path_, ec);
    session.Error("cannot create a temporary file beside " + target);
    return false;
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
    const fs::file_status old = fs::status(target_, ec);
    if (fs::exists(old)) fs::permissions(path_, old.permissions(), ec);
    fs::rename(path_, target_, ec);
    if (ec) {
        session.Error("cannot replace " + target_ + ": " + ec.message());
        Discard();
        return false;
    }
    pending_ = false;
    // The part file follows its main file. Two files cannot be replaced at once, so a part
    // that does not reach its place leaves the package incomplete, and that is a failure.
    if (newPart) {
        fs::rename(tempPart, targetPart, ec);
        if (ec) {
            session.Error("cannot move " + tempPart + " to " + targetPart + ": " + ec.message() +
                          "; " + target_ + " is incomplete without it");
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
    fs::remove(path_, ec);
    if (!part.empty()) fs::remove(part, ec);
    pending_ = false;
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
    const std::string prefix = TempPrefix(t);
    const fs::path folder = t.parent_path().empty() ? fs::path(".") : t.parent_path();
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const int64_t owner = TempOwner(name, prefix);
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
