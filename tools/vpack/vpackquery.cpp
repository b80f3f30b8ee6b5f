/*
 * Answers three questions about packages, as text or JSON on stdout: how two of them differ, which
 * mounted package serves a path, and which entries hold the same bytes. The first and last open
 * packages through readers of their own and collect each entry's length and CRC in ReadContents,
 * but settle equality on the bytes themselves. The serving question mounts packages in the shared
 * g_PackMan instead, asks it path by path, and closes all its packages before returning. A package
 * that cannot be opened or read ends a command with kToolExitUsage.
 */
#include "vpackquery.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "include/vfilemodule.h"
#include "include/vfilepackbase.h"
#include "include/vfilepackman.h"
#include "include/vfilesys.h"
#include "include/vpackdirtree.h"
#include "include/vwchar.h"
#include "toolcli.h"

using Json = nlohmann::ordered_json;

namespace {

// An empty entry gives 0 even when data() is null, since crc32 answers a null buffer with its
// starting value, which is 0.
uint32_t Crc(const std::vector<uint8_t>& data) {
    uLong crc = crc32(0, nullptr, 0);
    // zlib takes 32-bit lengths; a package entry never exceeds them.
    return uint32_t(crc32(crc, data.data(), uInt(data.size())));
}

// One readable entry of a package, with what its contents are.
struct Content {
    std::string name; // as stored
    int32_t slot;
    uint32_t offset;
    uint32_t length;
    uint32_t storedLength;
    uint32_t crc;
};

// Opens `package` with the options' kind and scrambling; null, with the reason told, when it
// cannot be opened.
std::unique_ptr<VPackReader> OpenPackage(VPackSession& session, const VPackOptions& options,
                                         const std::string& package) {
    std::unique_ptr<VPackReader> reader = MakeReader(options.game);
    // OpenReader takes the path from the options, so a copy carries this package's path and the
    // caller's options stay as they were.
    VPackOptions one = options;
    one.package = package;
    if (!OpenReader(session, one, reader.get())) return nullptr;
    return reader;
}

// Lists every entry of an open package with its contents' CRC; `data` (when not null)
// receives every entry's bytes by name. False, with the reason told, when an entry cannot be
// read.
bool ReadContents(VPackSession& session, const std::string& package, VPackReader& reader,
                  std::map<std::string, Content>* contents,
                  std::map<std::string, std::vector<uint8_t>>* data) {
    bool ok = true;
    VPackEntryInfo e;
    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < reader.GetSlotCount(); ++i) {
        if (!reader.GetEntry(i, &e)) continue;
        // A failed read does not stop the loop, so each unreadable entry is named in one run; the
        // maps then lack those entries and the result is false.
        if (!reader.Read(i, &bytes)) {
            session.Error(package + ": cannot read " + ShownName(e.name));
            ok = false;
            continue;
        }
        (*contents)[e.name] =
            Content{e.name, i, e.offset, e.length, e.compressedLength, Crc(bytes)};
        // Moved only after the CRC above has been taken from the same buffer. The next Read fills
        // it again.
        if (data) (*data)[e.name] = std::move(bytes);
    }
    session.RelayMessages();
    return ok;
}

// The ordered JSON type keeps the keys in the order they are set here.
Json ContentJson(const Content& c) {
    Json j;
    j["name"] = ShownName(c.name);
    j["length"] = c.length;
    j["crc"] = Hex(c.crc);
    return j;
}

// The package that serves `path` and the packages it hides, as the game's manager finds
// them.
struct Serving {
    int server = -1;      // index into the mounts; -1: the disk
    int folderOwner = -1; // the mount whose folder takes the path when it does not hold it
    // Mounts other than the server whose folder fits the path and that hold it, in mounting order.
    std::vector<int> hidden;
    // Mounts that store the name as given but can never serve it: their folder, taken from
    // their path, does not begin it.
    std::vector<int> unreachable;
};

// A package mounted by `which`: the registered package and how the user named it.
struct Mount {
    // Obtained from g_PackMan and not released here; it must not be used after CloseAllPackages.
    VFilePackBase* package;
    std::string shown; // the path as given
    bool localization;
    bool explicitFolder; // serves a folder given on the command line (names stored without it)
};

// A path as the manager compares it: lower case, normalized.
std::string PreparedPath(const std::string& path) {
    // NormalizeFileName works in place, hence the char buffer. Only A to Z are lowered, so other
    // bytes of the code page pass through the loop unchanged.
    char text[MAX_PATH_LEN];
    VStrCopyCut(text, sizeof(text), path.c_str());
    for (char* c = text; *c; ++c)
        if (*c >= 'A' && *c <= 'Z') *c = char(*c - 'A' + 'a');
    NormalizeFileName(text);
    return text;
}

// A localization package takes a path from any folder. For the others the path must begin with the
// package's folder; a path shorter than the folder fails the comparison, and an empty folder fits
// every path.
bool InFolder(const Mount& m, const std::string& prepared) {
    return m.localization ||
           prepared.compare(0, std::strlen(m.package->GetFolder()), m.package->GetFolder()) == 0;
}

// The folder test comes first because IsFileExist alone can also say yes for a path outside the
// folder, the case Serve reports as unreachable.
bool Holds(const Mount& m, const std::string& prepared) {
    return InFolder(m, prepared) && m.package->IsFileExist(prepared.c_str());
}

// Takes the manager's own choice for the path and finds the mount with the same package pointer.
// That choice may be a package whose folder fits but which lacks the file; it is then noted as
// folderOwner, and server stays -1, the disk.
Serving Serve(const std::vector<Mount>& mounts, const std::string& prepared) {
    Serving s;
    const VFilePackBase* found = g_PackMan.FindPackage(prepared.c_str(), true);
    for (size_t i = 0; i < mounts.size(); ++i) {
        if (mounts[i].package != found) continue;
        if (Holds(mounts[i], prepared))
            s.server = int(i);
        else
            s.folderOwner = int(i);
    }
    for (size_t i = 0; i < mounts.size(); ++i) {
        // A mount cannot land in both lists for one path: hidden needs its folder to fit,
        // unreachable needs it not to.
        if (int(i) != s.server && Holds(mounts[i], prepared)) s.hidden.push_back(int(i));
        // Mounts with a folder from the command line are left out, as their names are stored
        // without that folder.
        if (!mounts[i].explicitFolder && !InFolder(mounts[i], prepared) &&
            mounts[i].package->IsFileExist(prepared.c_str()))
            s.unreachable.push_back(int(i));
    }
    return s;
}

// "FOLDER=PKG" or "PKG" (serving the folder its path names).
bool ParseMount(const std::string& text, std::string* folder, std::string* package,
                bool* explicitFolder) {
    // Only the first '=' splits: "maps=a=b" gives folder "maps" and package "a=b". "maps=" is
    // refused for its empty package, while "=a" counts as an explicit, empty folder.
    const size_t eq = text.find('=');
    *explicitFolder = eq != std::string::npos;
    *folder = *explicitFolder ? text.substr(0, eq) : std::string();
    *package = *explicitFolder ? text.substr(eq + 1) : text;
    return !package->empty();
}

} // namespace

// Reads both packages fully into memory, then walks the first for removed, changed and moved names
// and the second for added ones. The maps are sorted by name, so the report does not depend on the
// order of entries in the packages.
int CommandDiff(VPackSession& session, const VPackOptions& options) {
    std::map<std::string, Content> a, b;
    std::map<std::string, std::vector<uint8_t>> bytesA, bytesB;
    const std::unique_ptr<VPackReader> readerA = OpenPackage(session, options, options.package);
    const std::unique_ptr<VPackReader> readerB =
        readerA ? OpenPackage(session, options, options.other) : nullptr;
    // Stops at the first failure: the second package is not opened when the first fails to open,
    // and its contents are not read when an entry of the first is unreadable.
    if (!readerB || !ReadContents(session, options.package, *readerA, &a, &bytesA) ||
        !ReadContents(session, options.other, *readerB, &b, &bytesB))
        return kToolExitUsage;

    Json added = Json::array(), removed = Json::array(), changed = Json::array(),
         moved = Json::array();
    std::string text;
    for (const auto& [name, ca] : a) {
        const auto other = b.find(name);
        if (other == b.end()) {
            removed.push_back(ContentJson(ca));
            text += "removed  " + Printable(ShownName(name)) + " (" + std::to_string(ca.length) +
                    " bytes)\n";
            continue;
        }
        const Content& cb = other->second;
        // The bytes decide, not the CRC, which is only shown. Both lookups find an entry, since
        // ReadContents fills the two maps of a package with the same names.
        if (bytesA[name] != bytesB[name]) {
            Json j;
            j["name"] = ShownName(name);
            // The braced pair becomes a JSON array with the first package's value in front, as do
            // the pairs for "crc" and "offset".
            j["length"] = {ca.length, cb.length};
            j["crc"] = {Hex(ca.crc), Hex(cb.crc)};
            changed.push_back(j);
            text += "changed  " + Printable(ShownName(name)) + ": length " +
                    std::to_string(ca.length) + " -> " + std::to_string(cb.length) + ", crc " +
                    Hex(ca.crc) + " -> " + Hex(cb.crc) + "\n";
        } else if (ca.offset != cb.offset) {
            Json j;
            j["name"] = ShownName(name);
            j["offset"] = {ca.offset, cb.offset};
            moved.push_back(j);
            text += "moved    " + Printable(ShownName(name)) + ": offset " +
                    std::to_string(ca.offset) + " -> " + std::to_string(cb.offset) + "\n";
        }
    }
    for (const auto& [name, cb] : b) {
        if (a.count(name)) continue;
        added.push_back(ContentJson(cb));
        text += "added    " + Printable(ShownName(name)) + " (" + std::to_string(cb.length) +
                " bytes)\n";
    }
    // Moved entries do not count: packages with the same names and bytes at other offsets are
    // equal and give kToolExitOk.
    const bool equal = added.empty() && removed.empty() && changed.empty();
    if (options.json) {
        Json out;
        out["a"] = options.package;
        out["b"] = options.other;
        out["equal"] = equal;
        out["added"] = added;
        out["removed"] = removed;
        out["changed"] = changed;
        out["moved"] = moved;
        std::printf("%s\n", out.dump(2).c_str());
    } else {
        std::fputs(text.c_str(), stdout);
    }
    return equal ? kToolExitOk : kToolExitFinding;
}

// Mounts the packages in g_PackMan, localization first and then the --mount options in the order
// given, gathers the paths to ask about, and reports what Serve finds for each. The packages must
// stay mounted until the last answer is printed, because the mounts hold pointers to them.
int CommandWhich(VPackSession& session, const VPackOptions& options) {
    const uint32_t flags = options.scrambled ? VPACK_SCRAMBLED : 0;
    std::vector<Mount> mounts;
    auto mount = [&](const std::string& shown, const std::string& folder, bool localization,
                     bool explicitFolder) {
        std::string path, narrowFolder;
        if (!ToEnginePath(shown, &path) || !ToPackName(folder, &narrowFolder)) {
            session.Error(shown + " cannot be held in the code page");
            return false;
        }
        bool ok;
        if (localization)
            ok = g_PackMan.OpenFilePackageInGame(path.c_str(), flags | VPACK_LOCALIZATION);
        else if (explicitFolder)
            ok = g_PackMan.OpenFilePackageInGame(path.c_str(), narrowFolder.c_str(), flags);
        else
            ok = g_PackMan.OpenFilePackageInGame(path.c_str(), flags);
        if (!ok) {
            session.Failure(shown, "cannot open", VFileErrorText(g_PackMan.LastOpenError()));
            return false;
        }
        // The open calls tell only success or failure, so the new package is fetched afterwards:
        // the localization package by its own getter, any other as the last in the manager's list.
        // This must run before another package is opened.
        VFilePackBase* package = localization
                                     ? g_PackMan.GetLocalizationPackage()
                                     : g_PackMan.GetPackage(g_PackMan.GetPackageCount() - 1);
        mounts.push_back(Mount{package, shown, localization, explicitFolder});
        return true;
    };
    // With no localization package given, the left side is already true and mount is not called.
    bool ok = options.localization.empty() || mount(options.localization, "", true, false);
    for (const std::string& m : options.mounts) {
        if (!ok) break;
        std::string folder, package;
        bool explicitFolder;
        if (!ParseMount(m, &folder, &package, &explicitFolder)) {
            session.Error("--mount wants FOLDER=PKG or PKG, not " + m);
            ok = false;
            break;
        }
        ok = mount(package, folder, false, explicitFolder);
    }
    session.RelayMessages();
    // Packages mounted before a failure are still in the shared manager, so this way out closes
    // them as well. The message about missing options is told only when nothing failed before,
    // since a failure has already told its own reason.
    if (!ok || mounts.empty()) {
        if (ok) session.Error("which needs --localization or --mount");
        g_PackMan.CloseAllPackages();
        return kToolExitUsage;
    }

    // The paths to answer: the names asked for, else every stored name as the game asks for it
    // (a package serving a folder given on the command line stores its names without it).
    std::vector<std::string> paths;
    // Names asked for keep their order and repeats, unlike the gathered ones below, which are
    // sorted and made unique.
    if (!options.names.empty()) {
        for (const std::string& name : options.names) {
            std::string narrow;
            if (!ToPackName(name, &narrow)) {
                session.Error("the name " + name + " cannot be held in the code page");
                g_PackMan.CloseAllPackages();
                return kToolExitUsage;
            }
            paths.push_back(PreparedPath(narrow));
        }
    } else {
        for (const Mount& m : mounts) {
            // The entry names come from a separate reader opened on the path as given; the mounted
            // package is asked only for its folder.
            std::unique_ptr<VPackReader> reader = MakeReader(true);
            VPackOptions one = options;
            one.package = m.shown;
            if (!OpenReader(session, one, reader.get())) {
                g_PackMan.CloseAllPackages();
                return kToolExitUsage;
            }
            VPackEntryInfo e;
            // Puts the folder back in front of names stored without it, so that the path is one
            // the manager can match to this mount.
            const std::string prefix = m.explicitFolder ? m.package->GetFolder() : "";
            for (int32_t i = 0; i < reader->GetSlotCount(); ++i)
                if (reader->GetEntry(i, &e)) paths.push_back(PreparedPath(prefix + e.name));
            reader->Close();
        }
        // std::unique drops only neighbours that are equal, so the sort must come first. A name
        // held by two packages is then answered once, with the second shown as hidden or
        // unreachable.
        std::sort(paths.begin(), paths.end());
        paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    }

    bool allServed = true;
    Json answers = Json::array();
    for (const std::string& path : paths) {
        const Serving s = Serve(mounts, path);
        allServed &= s.server >= 0;
        Json hides = Json::array();
        std::string hidden;
        for (int h : s.hidden) {
            hides.push_back(mounts[size_t(h)].shown);
            // The first hidden mount brings the words and later ones only a comma: B and C give ",
            // hides B, C". The unreachable mounts are appended to the same text.
            hidden += (hidden.empty() ? ", hides " : ", ") + mounts[size_t(h)].shown;
        }
        Json unreachable = Json::array();
        for (int u : s.unreachable) {
            const Mount& m = mounts[size_t(u)];
            unreachable.push_back(m.shown);
            hidden += ", also in " + m.shown + " (whose folder " +
                      ShownName(m.package->GetFolder()) + " never receives it)";
        }
        if (options.json) {
            Json j;
            j["name"] = ShownName(path);
            // Null stands for a path that no mounted package serves; "folderOwner" may still name
            // a package then.
            j["servedBy"] = s.server >= 0 ? Json(mounts[size_t(s.server)].shown) : Json(nullptr);
            j["localization"] = s.server >= 0 && mounts[size_t(s.server)].localization;
            j["folderOwner"] =
                s.folderOwner >= 0 ? Json(mounts[size_t(s.folderOwner)].shown) : Json(nullptr);
            j["hides"] = hides;
            j["unreachableIn"] = unreachable;
            answers.push_back(j);
        } else if (s.server >= 0) {
            const Mount& m = mounts[size_t(s.server)];
            std::printf("%s: %s%s%s\n", Printable(ShownName(path)).c_str(),
                        Printable(m.shown).c_str(), m.localization ? " (localization)" : "",
                        Printable(hidden).c_str());
        } else if (s.folderOwner >= 0) {
            // Told apart from the next case because a mounted package claims the folder here,
            // though the file itself must come from the disk.
            std::printf("%s: disk (%s serves the folder but does not hold it)%s\n",
                        Printable(ShownName(path)).c_str(),
                        Printable(mounts[size_t(s.folderOwner)].shown).c_str(),
                        Printable(hidden).c_str());
        } else {
            std::printf("%s: disk (no package serves it)%s\n", Printable(ShownName(path)).c_str(),
                        Printable(hidden).c_str());
        }
    }
    if (options.json) std::printf("%s\n", answers.dump(2).c_str());
    g_PackMan.CloseAllPackages();
    session.RelayMessages();
    // A path left to the disk is a finding only when names were asked for. When every stored name
    // is listed, it shows in the output but the exit code stays kToolExitOk.
    return options.names.empty() || allServed ? kToolExitOk : kToolExitFinding;
}

// Works in two passes: the first reads each package and groups entries by length and CRC, the
// second reads again only the entries that share a group and compares their bytes. The first pass
// thus keeps no contents in memory.
int CommandDupes(VPackSession& session, const VPackOptions& options) {
    // Entries grouped by length and CRC; the bytes are compared only within a group.
    struct Copy {
        size_t package;
        Content content;
    };
    std::map<std::pair<uint32_t, uint32_t>, std::vector<Copy>> groups;
    std::vector<std::unique_ptr<VPackReader>> readers;
    // A package given twice (by another path, or through a link) is one package: its
    // contents are not its own copies.
    std::vector<std::string> packages;
    // Runs parallel to `packages`: a place found here is used as an index there, so each package
    // kept must add exactly one element to both.
    std::vector<std::pair<uint64_t, uint64_t>> identities;
    for (const std::string& given : options.packages) {
        std::string path;
        VSysFileInfo info;
        if (ToEnginePath(given, &path) && VSysPathInfo(path.c_str(), &info)) {
            const std::pair<uint64_t, uint64_t> id{info.device, info.inode};
            const auto seen = std::find(identities.begin(), identities.end(), id);
            if (seen != identities.end()) {
                session.Error(given + " is " + packages[size_t(seen - identities.begin())] +
                              " again; it is counted once");
                continue;
            }
            identities.push_back(id);
        } else {
            // The current size makes each filler differ from the others, so two paths without file
            // information are not taken for the same package.
            identities.push_back({~uint64_t(0), identities.size()}); // opening it will say why
        }
        packages.push_back(given);
    }
    for (size_t p = 0; p < packages.size(); ++p) {
        // The readers stay open and in the order of `packages`, because Copy::package indexes both
        // in the second pass.
        readers.push_back(OpenPackage(session, options, packages[p]));
        std::map<std::string, Content> contents;
        if (!readers.back() ||
            !ReadContents(session, packages[p], *readers.back(), &contents, nullptr))
            return kToolExitUsage;
        // Empty entries are left out, or all of them would form one set. The copy owns its
        // Content, so it outlives the map of this round.
        for (const auto& [name, c] : contents)
            if (c.length > 0) groups[{c.length, c.crc}].push_back(Copy{p, c});
    }

    Json sets = Json::array();
    uint64_t savedTotal = 0, copiesTotal = 0, setsTotal = 0;
    // The map is sorted by length and then CRC, so sets come out from the shortest contents to the
    // longest.
    for (const auto& [key, copies] : groups) {
        if (copies.size() < 2) continue;
        // Partition the group into sets of identical bytes (a shared CRC is only a hint).
        std::vector<std::vector<uint8_t>> firsts;
        std::vector<std::vector<const Copy*>> same;
        for (const Copy& copy : copies) {
            std::vector<uint8_t> bytes;
            if (!readers[copy.package]->Read(copy.content.slot, &bytes)) {
                session.Error(packages[copy.package] + ": cannot read " +
                              ShownName(copy.content.name));
                return kToolExitUsage;
            }
            size_t s = 0;
            // Compares with the first member of each set so far. For contents X, Y, X under one
            // CRC, firsts holds X and Y, same[0] gets two copies and same[1] one, which is then
            // passed over.
            while (s < firsts.size() && firsts[s] != bytes)
                ++s;
            if (s == firsts.size()) {
                firsts.push_back(std::move(bytes));
                same.emplace_back();
            }
            // The pointer stays good because `copies` is not changed while the sets are in use.
            same[s].push_back(&copy);
        }
        for (const auto& set : same) {
            if (set.size() < 2) continue;
            // Keeping the smallest stored copy saves every other copy's stored bytes.
            uint64_t stored = 0, smallest = UINT64_MAX;
            for (const Copy* c : set) {
                stored += c->content.storedLength;
                smallest = std::min<uint64_t>(smallest, c->content.storedLength);
            }
            // Stored lengths 100, 80 and 100 add up to 280; keeping the 80 saves 200. Stored
            // lengths can differ for the same bytes, as one copy may be compressed and another
            // not.
            const uint64_t saved = stored - smallest;
            savedTotal += saved;
            ++setsTotal;
            copiesTotal += set.size();
            Json where = Json::array();
            std::string lines;
            for (const Copy* c : set) {
                Json j;
                j["package"] = packages[c->package];
                j["name"] = ShownName(c->content.name);
                j["storedLength"] = c->content.storedLength;
                where.push_back(j);
                lines += "    " + Printable(packages[c->package]) + "  " +
                         Printable(ShownName(c->content.name)) + "\n";
            }
            // Text is printed set by set as found, while JSON is gathered and printed once after
            // the loop as a single document.
            if (options.json) {
                Json j;
                j["length"] = key.first;
                j["crc"] = Hex(key.second);
                j["savedBytes"] = saved;
                j["copies"] = where;
                sets.push_back(j);
            } else {
                std::printf("%zu copies of %u bytes (crc %s), %llu stored bytes to save:\n%s",
                            set.size(), key.first, Hex(key.second).c_str(),
                            static_cast<unsigned long long>(saved), lines.c_str());
            }
        }
    }
    if (options.json) {
        Json out;
        out["sets"] = sets;
        out["savedBytes"] = savedTotal;
        std::printf("%s\n", out.dump(2).c_str());
    } else {
        std::printf("%llu sets, %llu copies, %llu stored bytes to save\n",
                    static_cast<unsigned long long>(setsTotal),
                    static_cast<unsigned long long>(copiesTotal),
                    static_cast<unsigned long long>(savedTotal));
    }
    session.RelayMessages();
    // Copies found are not a finding for the exit code: a completed search gives kToolExitOk with
    // or without them.
    return kToolExitOk;
}
