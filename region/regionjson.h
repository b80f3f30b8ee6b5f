// The JSON form of a region document: what `zwregion dump --json` writes and `from-json`
// reads, and the editor's clipboard carries. RegionJson keeps its floats as 32-bit floats, so that
// a coordinate is parsed from its text straight into a float (no double rounding); DumpJson prints
// each as its shortest decimal. Document shape: {"version", "headerValue", "regions": [{"name",
// "type", "points": [[x, y, z], ...]}], "transportBoxes": [{"index", "valueA".."valueE",
// "vectorA".."vectorC"}], "guildBuildings": [{"valueA".."valueC", "vectorA".."vectorC"}]}.
// Infinities and NaN, which JSON lacks, are written as null. These functions throw nothing of their
// own; nlohmann-json may throw std::exception-derived errors, which the callers catch (the tools at
// their edge), except the two text functions at the end, which throw nothing at all.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "region/region.h"
#include "region/regiontext.h"

using RegionJson = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                        std::int64_t, std::uint64_t, float>;

// json as compact text, each float as the shortest decimal that reads back to the same float
// (with ".0" when it would look like an integer, so that -0 stays negative), non-finite ones
// as null; texts are UTF-8 with invalid bytes replaced. The library's own dump is not always
// the shortest for floats.
std::string DumpJson(const RegionJson& json);

// The document part D. version is the file version to show; 0 gives null.
RegionJson DocumentToJson(const Region& doc, int32_t version);
// {"ok", "error", "line", "document"} for a Load that returned ok.
RegionJson LoadResultToJson(const Region& doc, bool ok);

// The document's last error text as UTF-8, without the path of the file it quotes (the
// engine's form of it; for a file inside a package an internal mount name): the command
// names the file as it was given.
std::string RegionErrorText(const Region& doc);
// What failed and why, for "zwregion: FILE: " to precede: "cannot open: REASON" and "cannot
// write: REASON" with the system's reason, else the error's name and its text.
std::string RegionFailureText(const Region& doc);

// Fills an empty document from JSON: either a document D or the object LoadResultToJson
// makes. "headerValue" defaults to 0; a transport box's valueB..valueE default to 1, 1, 0, 0
// (the values of the versions that lack them); its "index", when given, must be its position;
// "version" is ignored. Unknown keys, wrong types and integers outside 32 bits are refused.
// Returns false with error naming the JSON place ("/regions/2/points/0/1: ...").
bool DocumentFromJson(const RegionJson& json, Region& doc, std::string& error);

// Whether json is whole enough to replace a region file: a dump object whose "ok" is true, and
// a document with every part a region file has ("headerValue", "regions", "transportBoxes",
// "guildBuildings"; each region's "name", "type", "points"; each box's "valueA".."valueE" and
// vectors; each building's values and vectors; "version" and a box's "index" may be left
// out). False with error naming the first missing field ("/document/regions: missing") or the
// failed read ("/ok: false, ..."). Shapes are left to DocumentFromJson.
bool CheckWholeDocument(const RegionJson& json, std::string& error);

// The records of doc as the text `zwregion dump --json` writes for a whole read ("ok" true) of
// a file of `version` (0: null), into out. False (out empty) only when memory runs out.
bool DumpDocumentText(const Region& doc, int32_t version, std::string& out);
// Fills an empty document from JSON text, as DocumentFromJson does (a document D or the dump
// object). False with error: "not JSON: ..." with the parser's reason, DocumentFromJson's place,
// or "not enough memory"; the records read before a refusal stay in doc.
bool DocumentFromJsonText(const std::string& text, Region& doc, std::string& error);
