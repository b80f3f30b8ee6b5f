/*
 * Turns a region document into JSON and back. Writing goes from DocumentToJson, optionally wrapped
 * by LoadResultToJson with the outcome of a read, to DumpJson. Reading goes through
 * DocumentFromJson, which takes the wrapped or the bare form and hands records to ReadRegion,
 * ReadBox and ReadBuilding; they share one Reader, which keeps the first error with its path.
 * CheckWholeDocument is a separate, stricter look at the JSON that refuses left-out fields the
 * reader would fill in. The two functions working on text turn exceptions into a false result.
 */
#include "region/regionjson.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <initializer_list>
#include <new>

namespace {

// JSON has no NaN or infinity, so these become null. Reader::Float does not take null, so a
// document holding such a value is written but refused when read back.
RegionJson FloatJson(float value) {
    if (!std::isfinite(value)) return RegionJson(nullptr);
    return RegionJson(value);
}

RegionJson PointJson(const Vector3& p) {
    return RegionJson::array({FloatJson(p.x), FloatJson(p.y), FloatJson(p.z)});
}

// Reads the members of one JSON object, remembering the first error with its place.
class Reader {
public:
    // Only a reference is kept: the string must outlive the Reader and be empty at the start,
    // since Fail leaves existing text alone.
    Reader(std::string& error) : error_(error) {}

    // Returns false so that a caller can report and give up in one statement. The first message
    // wins because it is the most exact: outer callers may call Fail again with a general one. An
    // empty path, the top of the document, is shown as "/".
    bool Fail(const std::string& where, const std::string& what) {
        if (error_.empty()) error_ = (where.empty() ? std::string("/") : where) + ": " + what;
        return false;
    }

    // Every key of object must be one of allowed.
    bool OnlyKeys(const RegionJson& object, const std::string& where,
                  std::initializer_list<const char*> allowed) {
        // This is also the test that the value is an object at all, so the record readers call
        // OnlyKeys before they look up members.
        if (!object.is_object()) return Fail(where, "expected an object");
        for (auto it = object.begin(); it != object.end(); ++it) {
            bool known = false;
            for (const char* key : allowed)
                known = known || it.key() == key;
            // Refusing unknown keys matters for optional fields: a mistyped "valueb" would
            // otherwise go unnoticed while valueB took its fallback.
            if (!known) return Fail(where + "/" + it.key(), "unknown key");
        }
        return true;
    }

    // A null fallback makes the key required. The fallback stands in only for an absent key; a key
    // that is present with null or a text is an error.
    bool Int(const RegionJson& object, const char* key, const std::string& where, int32_t& out,
             const int32_t* fallback = nullptr) {
        const auto it = object.find(key);
        if (it == object.end()) {
            if (fallback) {
                out = *fallback;
                return true;
            }
            return Fail(where + "/" + key, "missing");
        }
        // The parser stores 5 as unsigned and -5 as signed, and is_number_integer is true for
        // both, so the two kinds are told apart here. 2147483648 fails the range check, and 5.0
        // fails because it is a float.
        if (it->is_number_integer() && !it->is_number_unsigned()) {
            const int64_t v = it->get<int64_t>();
            if (v >= INT32_MIN && v <= INT32_MAX) {
                out = int32_t(v);
                return true;
            }
        } else if (it->is_number_unsigned() && it->get<uint64_t>() <= uint64_t(INT32_MAX)) {
            out = int32_t(it->get<uint64_t>());
            return true;
        }
        return Fail(where + "/" + key, "expected a 32-bit integer");
    }

    bool Float(const RegionJson& value, const std::string& where, float& out) {
        // Unsigned has to be tested before integer, which is true for unsigned values too; a value
        // above the int64_t range would otherwise go through the signed conversion. Whole numbers
        // are accepted, so 3 reads as 3.0.
        if (value.is_number_float())
            out = value.get<float>();
        else if (value.is_number_unsigned())
            out = float(value.get<uint64_t>());
        else if (value.is_number_integer())
            out = float(value.get<int64_t>());
        else
            return Fail(where, "expected a number");
        return true;
    }

    // Stops at the first bad coordinate, so out may be partly filled on failure. The path ends in
    // the coordinate's number: "/1" is y.
    bool Point(const RegionJson& value, const std::string& where, Vector3& out) {
        if (!value.is_array() || value.size() != 3) return Fail(where, "expected [x, y, z]");
        return Float(value[0], where + "/0", out.x) && Float(value[1], where + "/1", out.y) &&
               Float(value[2], where + "/2", out.z);
    }

    bool Point(const RegionJson& object, const char* key, const std::string& where, Vector3& out) {
        const auto it = object.find(key);
        if (it == object.end()) return Fail(where + "/" + key, "missing");
        return Point(*it, where + "/" + key, out);
    }

    // The array under key; an absent key is an empty array.
    const RegionJson* Array(const RegionJson& object, const char* key, const std::string& where) {
        // Static because its address is returned; it is shared by all calls and must stay empty.
        static const RegionJson empty = RegionJson::array();
        const auto it = object.find(key);
        if (it == object.end()) return &empty;
        // A key holding null is present, so it is an error and not an empty array. A null pointer
        // is returned only after the error has been recorded.
        if (!it->is_array()) {
            Fail(where + "/" + key, "expected an array");
            return nullptr;
        }
        return &*it;
    }

private:
    std::string& error_;
};

// Fills a region that still belongs to the caller, which deletes it on failure. Name and type are
// required, while absent points give a region without any.
bool ReadRegion(Reader& in, const RegionJson& json, const std::string& where, Region& region) {
    if (!in.OnlyKeys(json, where, {"name", "type", "points"})) return false;
    const auto name = json.find("name");
    if (name == json.end() || !name->is_string())
        return in.Fail(where + "/name", "expected a text");
    if (!Utf8ToUtf16(name->get<std::string>(), region.name))
        return in.Fail(where + "/name", "not valid UTF-8");
    if (!in.Int(json, "type", where, region.type)) return false;
    const RegionJson* points = in.Array(json, "points", where);
    if (!points) return false;
    for (size_t i = 0; i < points->size(); ++i) {
        Vector3 p;
        if (!in.Point((*points)[i], where + "/points/" + std::to_string(i), p)) return false;
        if (!region.points.push_back(p)) return in.Fail(where + "/points", "not enough memory");
    }
    return true;
}

// valueA and the three vectors are required; absent valueB and valueC become 1, absent valueD and
// valueE become 0.
bool ReadBox(Reader& in, const RegionJson& json, const std::string& where, size_t position,
             TransportBox& box) {
    if (!in.OnlyKeys(json, where,
                     {"index", "valueA", "valueB", "valueC", "valueD", "valueE", "vectorA",
                      "vectorB", "vectorC"}))
        return false;
    const int32_t one = 1, zero = 0, here = int32_t(position);
    // The index is only checked here, not stored in box. Left out, it falls back to the position
    // and passes; written, it must match, so the third box needs 2, and moving boxes within the
    // array means renumbering them.
    int32_t index;
    if (!in.Int(json, "index", where, index, &here)) return false;
    if (index != here)
        return in.Fail(where + "/index", "must be the box's position " + std::to_string(here));
    return in.Int(json, "valueA", where, box.valueA) &&
           in.Int(json, "valueB", where, box.valueB, &one) &&
           in.Int(json, "valueC", where, box.valueC, &one) &&
           in.Int(json, "valueD", where, box.valueD, &zero) &&
           in.Int(json, "valueE", where, box.valueE, &zero) &&
           in.Point(json, "vectorA", where, box.vectorA) &&
           in.Point(json, "vectorB", where, box.vectorB) &&
           in.Point(json, "vectorC", where, box.vectorC);
}

// Unlike a transport box, a building has no fallbacks and no index: all six fields must be there.
bool ReadBuilding(Reader& in, const RegionJson& json, const std::string& where,
                  GuildBuilding& building) {
    if (!in.OnlyKeys(json, where, {"valueA", "valueB", "valueC", "vectorA", "vectorB", "vectorC"}))
        return false;
    return in.Int(json, "valueA", where, building.valueA) &&
           in.Int(json, "valueB", where, building.valueB) &&
           in.Int(json, "valueC", where, building.valueC) &&
           in.Point(json, "vectorA", where, building.vectorA) &&
           in.Point(json, "vectorB", where, building.vectorB) &&
           in.Point(json, "vectorC", where, building.vectorC);
}

// Walks the tree itself so that floats come out in their shortest form. The library keeps them as
// double, and its own dump would print the float 0.1 as 0.10000000149011612.
void AppendJson(const RegionJson& json, std::string& out) {
    switch (json.type()) {
    case RegionJson::value_t::object: {
        out += '{';
        bool first = true;
        for (auto it = json.begin(); it != json.end(); ++it) {
            if (!first) out += ',';
            first = false;
            // The key goes through the library's dump for its quotes and escapes. The replace
            // handler puts a replacement character for invalid UTF-8 where the default would
            // throw.
            out += RegionJson(it.key()).dump(-1, ' ', false, RegionJson::error_handler_t::replace);
            out += ':';
            AppendJson(it.value(), out);
        }
        out += '}';
        break;
    }
    case RegionJson::value_t::array: {
        out += '[';
        for (size_t i = 0; i < json.size(); ++i) {
            if (i) out += ',';
            AppendJson(json[i], out);
        }
        out += ']';
        break;
    }
    case RegionJson::value_t::number_float: {
        // Narrowing loses nothing for numbers that began as floats, as those from FloatJson do; a
        // double put into the tree by other means would be rounded here.
        const float value = json.get<float>();
        if (!std::isfinite(value)) {
            out += "null";
            break;
        }
        char text[32];
        // The shortest form of a float is well under 30 characters, so the conversion cannot run
        // out of room and its error code is not looked at.
        const std::to_chars_result r = std::to_chars(text, text + sizeof text - 2, value);
        std::string number(text, r.ptr);
        // Keeps the number a float when it is parsed again: 100 becomes "100.0", while 0.5 and
        // 1e+20 already show it.
        if (number.find_first_of(".e") == std::string::npos) number += ".0";
        out += number;
        break;
    }
    default:
        out += json.dump(-1, ' ', false, RegionJson::error_handler_t::replace);
        break;
    }
}

} // namespace

std::string DumpJson(const RegionJson& json) {
    std::string out;
    AppendJson(json, out);
    return out;
}

// The version is passed in and not taken from doc, so a caller can label the output with another
// one; 0 is written as null.
RegionJson DocumentToJson(const Region& doc, int32_t version) {
    RegionJson regions = RegionJson::array();
    for (const Region* r : doc.allRegions) {
        RegionJson points = RegionJson::array();
        for (const Vector3& p : r->points)
            points.push_back(PointJson(p));
        // A braced list whose items are all pairs beginning with a text becomes a JSON object, not
        // an array of arrays.
        regions.push_back({{"name", Utf16ToUtf8(r->name, r->name.GetLength())},
                           {"type", r->type},
                           {"points", std::move(points)}});
    }
    RegionJson boxes = RegionJson::array();
    for (const TransportBox* b : doc.transportBoxes)
        boxes.push_back({{"index", b->index},
                         {"valueA", b->valueA},
                         {"valueB", b->valueB},
                         {"valueC", b->valueC},
                         {"valueD", b->valueD},
                         {"valueE", b->valueE},
                         {"vectorA", PointJson(b->vectorA)},
                         {"vectorB", PointJson(b->vectorB)},
                         {"vectorC", PointJson(b->vectorC)}});
    RegionJson buildings = RegionJson::array();
    for (const GuildBuilding* g : doc.guildBuildings)
        buildings.push_back({{"valueA", g->valueA},
                             {"valueB", g->valueB},
                             {"valueC", g->valueC},
                             {"vectorA", PointJson(g->vectorA)},
                             {"vectorB", PointJson(g->vectorB)},
                             {"vectorC", PointJson(g->vectorC)}});
    RegionJson out = RegionJson::object();
    out["version"] = version ? RegionJson(version) : RegionJson(nullptr);
    out["headerValue"] = doc.headerValue;
    out["regions"] = std::move(regions);
    out["transportBoxes"] = std::move(boxes);
    out["guildBuildings"] = std::move(buildings);
    return out;
}

// For errors about the file as a whole, cuts the first quoted part out of the message together
// with the space before it: cannot read "a b": reason becomes cannot read: reason. Other errors
// keep their quoted text.
std::string RegionErrorText(const Region& doc) {
    std::string text = NarrowToUtf8(doc.GetLastErrorText());
    const RegionError error = doc.GetLastError();
    const bool fileLevel = error == RegionError::CannotOpen || error == RegionError::Empty ||
                           error == RegionError::NotUtf16 || error == RegionError::OutOfMemory ||
                           error == RegionError::CannotWrite;
    const size_t open = text.find(" \"");
    // The search starts at open + 2, past the space and the opening quote, so it finds the closing
    // one.
    const size_t close = open == std::string::npos ? open : text.find('"', open + 2);
    if (fileLevel && close != std::string::npos) text.erase(open, close + 1 - open);
    return text;
}

// Puts the error's name in front. For CannotOpen and CannotWrite the name replaces everything
// before the last ": ", so only the reason follows; otherwise the whole text does.
std::string RegionFailureText(const Region& doc) {
    const RegionError error = doc.GetLastError();
    const std::string text = RegionErrorText(doc);
    const size_t reason = text.rfind(": ");
    if ((error == RegionError::CannotOpen || error == RegionError::CannotWrite) &&
        reason != std::string::npos)
        return std::string(RegionErrorName(error)) + text.substr(reason);
    return std::string(RegionErrorName(error)) + ": " + text;
}

// The document is included even when ok is false and then holds whatever the read left in doc;
// CheckWholeDocument refuses such a result. A line of 0 or less is written as null.
RegionJson LoadResultToJson(const Region& doc, bool ok) {
    RegionJson out = RegionJson::object();
    out["ok"] = ok;
    out["error"] = ok ? RegionJson(nullptr) : RegionJson(RegionErrorText(doc));
    out["line"] = !ok && doc.GetLastErrorLine() > 0 ? RegionJson(doc.GetLastErrorLine())
                                                    : RegionJson(nullptr);
    out["document"] = DocumentToJson(doc, doc.GetFileVersion());
    return out;
}

// Adds to doc without clearing it, so it expects an empty one. On failure doc keeps the records
// added before the error.
bool DocumentFromJson(const RegionJson& json, Region& doc, std::string& error) {
    error.clear();
    Reader in(error);
    const RegionJson* d = &json;
    std::string base;
    if (json.is_object() && json.contains("document")) {
        // The values of ok, error and line are not looked at here; refusing the result of a failed
        // read is left to CheckWholeDocument.
        if (!in.OnlyKeys(json, "", {"ok", "error", "line", "document"})) return false;
        d = &json["document"];
        base = "/document";
    }
    // "version" is an allowed key but is never read, so it has no effect on doc.
    if (!in.OnlyKeys(*d, base,
                     {"version", "headerValue", "regions", "transportBoxes", "guildBuildings"}))
        return false;
    const int32_t zero = 0;
    if (!in.Int(*d, "headerValue", base, doc.headerValue, &zero)) return false;
    const RegionJson* regions = in.Array(*d, "regions", base);
    const RegionJson* boxes = in.Array(*d, "transportBoxes", base);
    const RegionJson* buildings = in.Array(*d, "guildBuildings", base);
    if (!regions || !boxes || !buildings) return false;
    for (size_t i = 0; i < regions->size(); ++i) {
        Region* region = new (std::nothrow) Region;
        if (!region) return in.Fail(base + "/regions", "not enough memory");
        if (!ReadRegion(in, (*regions)[i], base + "/regions/" + std::to_string(i), *region) ||
            !doc.AddRegion(region)) {
            // The region is ours until AddRegion succeeds. If ReadRegion failed, its own message
            // is already recorded and the Fail below changes nothing; the memory message appears
            // only when AddRegion refused.
            delete region;
            return in.Fail(base + "/regions", "not enough memory");
        }
    }
    for (size_t i = 0; i < boxes->size(); ++i) {
        TransportBox* box = new (std::nothrow) TransportBox;
        if (!box ||
            !ReadBox(in, (*boxes)[i], base + "/transportBoxes/" + std::to_string(i), i, *box) ||
            !doc.AddTransportBox(box)) {
            // box may be null here when the allocation failed, and deleting null does nothing.
            delete box;
            return in.Fail(base + "/transportBoxes", "not enough memory");
        }
    }
    for (size_t i = 0; i < buildings->size(); ++i) {
        GuildBuilding* building = new (std::nothrow) GuildBuilding;
        if (!building ||
            !ReadBuilding(in, (*buildings)[i], base + "/guildBuildings/" + std::to_string(i),
                          *building) ||
            !doc.AddGuildBuilding(building)) {
            delete building;
            return in.Fail(base + "/guildBuildings", "not enough memory");
        }
    }
    return true;
}

namespace {

// The first of keys missing from object (when it is one), as "where/key"; "" when none is.
std::string FirstMissing(const RegionJson& object, const std::string& where,
                         std::initializer_list<const char*> keys) {
    // A value of the wrong type counts as having nothing missing, because DocumentFromJson reports
    // that error. A key holding null counts as present.
    if (!object.is_object()) return "";
    for (const char* key : keys)
        if (!object.contains(key)) return where + "/" + key;
    return "";
}

// The first missing field of each record in the array under key.
std::string FirstMissingInRecords(const RegionJson& document, const char* key,
                                  const std::string& where,
                                  std::initializer_list<const char*> keys) {
    const auto it = document.find(key);
    if (it == document.end() || !it->is_array()) return "";
    for (size_t i = 0; i < it->size(); ++i) {
        const std::string missing =
            FirstMissing((*it)[i], where + "/" + key + "/" + std::to_string(i), keys);
        if (!missing.empty()) return missing;
    }
    return "";
}

} // namespace

// Checks only that fields are there, not their types, so it adds to DocumentFromJson and does not
// replace it. A missing "version" is accepted.
bool CheckWholeDocument(const RegionJson& json, std::string& error) {
    error.clear();
    if (!json.is_object()) return true;
    const RegionJson* d = &json;
    std::string base;
    if (json.contains("document")) {
        const auto ok = json.find("ok");
        if (ok == json.end()) {
            error = "/ok: missing";
            return false;
        }
        // Anything but the boolean true is refused, including 1 and the text "true".
        if (*ok != true) {
            const auto why = json.find("error");
            error = "/ok: false, the document is what a failed read left";
            if (why != json.end() && why->is_string())
                error += " (" + why->get<std::string>() + ")";
            return false;
        }
        d = &json["document"];
        base = "/document";
    }
    std::string missing =
        FirstMissing(*d, base, {"headerValue", "regions", "transportBoxes", "guildBuildings"});
    if (missing.empty() && d->is_object()) {
        missing = FirstMissingInRecords(*d, "regions", base, {"name", "type", "points"});
        // A box's "index" is not asked for, since its position already gives it.
        if (missing.empty())
            missing = FirstMissingInRecords(*d, "transportBoxes", base,
                                            {"valueA", "valueB", "valueC", "valueD", "valueE",
                                             "vectorA", "vectorB", "vectorC"});
        if (missing.empty())
            missing = FirstMissingInRecords(
                *d, "guildBuildings", base,
                {"valueA", "valueB", "valueC", "vectorA", "vectorB", "vectorC"});
    }
    if (missing.empty()) return true;
    error = missing + ": missing";
    return false;
}

bool DumpDocumentText(const Region& doc, int32_t version, std::string& out) {
    try {
        RegionJson json = LoadResultToJson(doc, true);
        // Replaces the version the document was read with by the one asked for.
        json["document"]["version"] = version ? RegionJson(version) : RegionJson(nullptr);
        out = DumpJson(json);
        return true;
    } catch (const std::exception&) { // only std::bad_alloc: a dump has no other failure
        out.clear();
        return false;
    }
}

// Parsing finishes before doc is touched, so a syntax error leaves doc unchanged; a later error
// may leave it partly filled.
bool DocumentFromJsonText(const std::string& text, Region& doc, std::string& error) {
    try {
        const RegionJson json = RegionJson::parse(text);
        return DocumentFromJson(json, doc, error);
    } catch (const RegionJson::parse_error& e) {
        error = std::string("not JSON: ") + e.what();
    } catch (const std::exception&) {
        error = "not enough memory";
    }
    return false;
}
