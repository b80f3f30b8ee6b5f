// Helpers of the region tests: a temporary directory per test, UTF-16 file writers, record
// builders and a field-by-field document comparison.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>

#include "region/region.h"

// A fresh directory under the system's temporary directory, removed with the object.
class TempDir {
public:
    TempDir() {
        // Draws up to 100 candidate names and stops as soon as path_ is set. create_directory
        // returns false for a directory that already exists, so a name in use is passed over and
        // another is drawn, and two objects never share a directory.
        std::random_device seed;
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const auto candidate =
                std::filesystem::temp_directory_path() / ("zwregion-" + std::to_string(seed()));
            if (std::filesystem::create_directory(candidate)) path_ = candidate;
        }
        // ASSERT_* returns from a void function and does not compile in a constructor, so the
        // failure is only recorded here and the test goes on with an empty path_.
        if (path_.empty()) ADD_FAILURE() << "no temporary directory";
    }
    ~TempDir() {
        // The overload with an error code reports a failed removal through it, so the destructor
        // does not throw on a file system error.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the same directory a second time, perhaps while the other object still
    // uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Only joins the names; the file need not exist, which the tests of missing files rely on.
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The ASSERT leaves only this helper: the test is marked failed, but its caller continues with the
// next statement.
inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// text as UTF-16 little-endian, with the byte-order mark unless bom is false.
inline std::string Utf16Bytes(const std::u16string& text, bool bom = true) {
    std::string bytes;
    // U+FEFF stored low byte first.
    if (bom) bytes += "\xFF\xFE";
    // Works on code units, so a surrogate pair becomes two units of two bytes. Each unit goes out
    // low byte first: U+957F gives 7F, then 95.
    for (char16_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    return bytes;
}

inline void WriteUtf16(const std::string& path, const std::u16string& text, bool bom = true) {
    WriteBytes(path, Utf16Bytes(text, bom));
}

// A file that cannot be opened gives an empty string, the same as an empty file, and no test
// failure.
inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Takes the length from the string and does not search for a terminator, so a zero character
// inside a name takes part in the comparison.
inline std::u16string Wide(const VWString& s) {
    return std::u16string(s, size_t(s.GetLength()));
}

// Stricter than == for zeros, as 0 and -0 differ, and usable for NaN, which equals itself here
// when the bits match.
inline bool SameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline void ExpectSamePoint(const Vector3& a, const Vector3& b) {
    EXPECT_TRUE(SameBits(a.x, b.x)) << a.x << " " << b.x;
    EXPECT_TRUE(SameBits(a.y, b.y)) << a.y << " " << b.y;
    EXPECT_TRUE(SameBits(a.z, b.z)) << a.z << " " << b.z;
}

// The caller owns the result until it hands it to a document with AddRegion.
inline Region* MakeRegion(const std::u16string& name, int type,
                          std::initializer_list<Vector3> pts) {
    Region* r = new Region;
    r->name = VWString(name.data(), int(name.size()));
    r->type = type;
    for (const Vector3& p : pts)
        r->points.push_back(p);
    return r;
}

inline TransportBox* MakeBox(int a, int b, int c, int d, int e, Vector3 va, Vector3 vb,
                             Vector3 vc) {
    TransportBox* box = new TransportBox;
    box->valueA = a;
    box->valueB = b;
    box->valueC = c;
    box->valueD = d;
    box->valueE = e;
    box->vectorA = va;
    box->vectorB = vb;
    box->vectorC = vc;
    // Only a starting value: AddTransportBox overwrites it with the box's position in the list.
    box->index = 0;
    return box;
}

// Two lists of records of the same length, `same` holding for each pair in order.
template <class T, class Same>
void ExpectEachSame(const VVector<T*>& a, const VVector<T*>& b, Same same) {
    // Must be fatal, since the loop indexes b by the size of a. It leaves only this function, so
    // ExpectSameDocument still compares its other lists.
    ASSERT_EQ(a.size(), b.size());
    for (uint32_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        same(*a[i], *b[i]);
    }
}

// Every field of two documents equal, floats bit for bit.
inline void ExpectSameDocument(const Region& a, const Region& b) {
    EXPECT_EQ(a.headerValue, b.headerValue);
    // The two lists by type point at regions that allRegions holds too, so their lengths are
    // enough here; the contents are compared through allRegions.
    EXPECT_EQ(a.typeZeroRegions.size(), b.typeZeroRegions.size());
    EXPECT_EQ(a.typeOneRegions.size(), b.typeOneRegions.size());
    ExpectEachSame(a.allRegions, b.allRegions, [](const Region& ra, const Region& rb) {
        EXPECT_EQ(Wide(ra.name), Wide(rb.name));
        EXPECT_EQ(ra.type, rb.type);
        // Leaves the lambda only: the points of this pair are skipped and the next pair of regions
        // is still compared.
        ASSERT_EQ(ra.points.size(), rb.points.size());
        for (uint32_t p = 0; p < ra.points.size(); ++p)
            ExpectSamePoint(ra.points[p], rb.points[p]);
    });
    ExpectEachSame(a.transportBoxes, b.transportBoxes,
                   [](const TransportBox& x, const TransportBox& y) {
                       // The index is not in the file but given by the document, so this checks
                       // the numbering as well as the values read.
                       EXPECT_EQ(x.index, y.index);
                       EXPECT_EQ(x.valueA, y.valueA);
                       EXPECT_EQ(x.valueB, y.valueB);
                       EXPECT_EQ(x.valueC, y.valueC);
                       EXPECT_EQ(x.valueD, y.valueD);
                       EXPECT_EQ(x.valueE, y.valueE);
                       ExpectSamePoint(x.vectorA, y.vectorA);
                       ExpectSamePoint(x.vectorB, y.vectorB);
                       ExpectSamePoint(x.vectorC, y.vectorC);
                   });
    ExpectEachSame(a.guildBuildings, b.guildBuildings,
                   [](const GuildBuilding& x, const GuildBuilding& y) {
                       EXPECT_EQ(x.valueA, y.valueA);
                       EXPECT_EQ(x.valueB, y.valueB);
                       EXPECT_EQ(x.valueC, y.valueC);
                       ExpectSamePoint(x.vectorA, y.vectorA);
                       ExpectSamePoint(x.vectorB, y.vectorB);
                       ExpectSamePoint(x.vectorC, y.vectorC);
                   });
}
