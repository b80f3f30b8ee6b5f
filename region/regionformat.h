// What region.clt stores in each of its versions 1 to 8: the record keys, which versions have
// keys, the header value, transport boxes and guild buildings, and which transport-box fields
// each version writes with the value a version that lacks one reads back. The reader, the
// writer and the checks all take these rules from here. Also the forms a region name can be
// written in so that it reads back as itself. Constant data and pure functions.
#pragma once

#include <cstdint>

#include "region/region.h"

constexpr char16_t REGION_KEY[] = u"[region]";
constexpr char16_t TRANS_KEY[] = u"[trans]";
constexpr char16_t GUILD_KEY[] = u"[GuildBuilding]";

// The longest token the tokenizer reads whole, in UTF-16 units.
constexpr int32_t REGION_MAX_TOKEN_CHARS = 2047;

bool RegionVersionKnown(int32_t version);          // 1..8
bool RegionVersionHasKeys(int32_t version);        // from 2; version 1 holds only regions
bool RegionVersionHasHeaderValue(int32_t version); // from 4; older files read it as 0

// One integer field of a transport box after valueA, in file order (valueA is in every
// version): its name, the first version that writes it and the value it reads back as in a
// version that does not.
struct RegionBoxField {
    int32_t TransportBox::*field;
    const char* name;
    int32_t fromVersion;
    int32_t absentValue;
};
constexpr int REGION_BOX_LATER_FIELDS = 4;
extern const RegionBoxField g_RegionBoxLaterFields[REGION_BOX_LATER_FIELDS]; // valueB..valueE

// How a region name is written so that it reads back as itself: plain unless it is empty,
// holds a separator or would begin a quoted token or a comment; then in double quotes, or in
// parentheses when it holds a double quote. Unwritable: a zero character (it ends every
// token), more than REGION_MAX_TOKEN_CHARS units, or both '"' and ')' in a name that needs
// quotes. The same in every version.
enum class RegionNameForm { Plain, DoubleQuoted, Parenthesized, Unwritable };
RegionNameForm ChooseRegionNameForm(const VWString& name);

// Writes a float so that the reader reads back the same float: map coordinates mostly have a
// few decimals, found by trying 0 to 4 of them (the scaled value is exact in double, the
// digits and the power of ten exact in float, so one float division shows whether the
// reader's correctly rounded conversion gives v back); anything else goes to std::to_chars,
// the shortest form ("inf", "nan" for those). Writes UTF-16 units at `at` and returns their
// end; needs REGION_NUMBER_UNITS units of room.
constexpr int REGION_NUMBER_UNITS = 16;
char16_t* FormatRegionFloat(char16_t* at, float v);
// v in decimal, '-' before a negative one; as REGION_NUMBER_UNITS units at most.
char16_t* FormatRegionInt(char16_t* at, int32_t v);

// At most 60 units of a wide text (stopping at a zero unit), narrowed to the code page for a
// message; longer texts end in "...".
VString RegionTextExcerpt(const char16_t* text, int units);
