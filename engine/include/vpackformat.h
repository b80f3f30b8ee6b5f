// Package file format: the byte layout shared by the editable and the game package, the
// package constants (guard words, masks, content key) with their selection, content
// scrambling, the entry records, and the reading steps both package kinds run at open.
// The active constants are process-wide settings, read at every open and close; change them
// only while no package is being opened or closed. The rest may run on several threads.
//
// Layout of the logical stream (E is the logical end):
//   0        12   SIZEHEADER (packages created here; older ones have none)
//   12       ...  stored file bytes, each at its entry's offset
//   table    ...  entry records: masked L, check word, L stored bytes (L in 1..276)
//   E - 280  272  PACKHEADER (entry-table offset masked)
//   E - 8    4    entry count (signed)
//   E - 4    4    format version
// All integers are 32-bit little-endian.
#pragma once

#include <cstdint>

#include "include/vfilefailure.h"

class VPackDeflater;

class VPackStorage;
class VCriticalSection;

constexpr uint32_t PACK_VERSION = 0x00020002;     // written into every package created here
constexpr uint32_t PACK_VERSION_OLD = 0x00020001; // read like PACK_VERSION and kept on rewrite
constexpr uint32_t SIZE_TAG_LEAD = 0x4DCA23EF;
constexpr uint32_t SIZE_TAG_TAIL = 0x56A089B7;
constexpr uint32_t PACK_FLAG_SCRAMBLED = 0x80000000; // header flags: file contents scrambled
constexpr uint32_t PACK_SIZEHEADER_SIZE = 12;
constexpr uint32_t PACK_HEADER_SIZE = 272;
constexpr uint32_t PACK_TRAILER_SIZE = 280; // PACKHEADER, entry count, version
constexpr uint32_t PACK_DESCRIPTION_SIZE = 252;
constexpr uint32_t PACK_NAME_SIZE = 260;         // a name holds at most 259 characters
constexpr uint32_t PACK_ENTRY_SIZE = 276;        // FILEENTRY, the largest stored entry
constexpr uint32_t PACK_RECORD_HEAD_SIZE = 8;    // masked length and check word
constexpr uint32_t PACK_RECORD_MAX = 284;        // PACK_RECORD_HEAD_SIZE + PACK_ENTRY_SIZE
constexpr uint32_t PACK_MAX_STORED = 0x7FFFFF00; // largest valid compressedLength
constexpr uint32_t PACK_TABLE_BUFFER = 1048576;  // Close gathers records in this much

// The text every package description contains; the standard description written here.
inline constexpr char PACK_DESCRIPTION_MARK[] = "ntor File Package";
inline constexpr char PACK_DESCRIPTION_TEXT[] = "Vantor File Package, format 2.2";

// Open modes of both package kinds. PACK_OPEN_READ_ONLY opens an editable package for reading
// only; the game package never writes and takes both open modes alike.
constexpr int PACK_OPEN_EXISTING = 0;
constexpr int PACK_CREATE_NEW = 1;
constexpr int PACK_OPEN_READ_ONLY = 2;

// Every field falls on its natural alignment, so the records need no packing.
struct SIZEHEADER {
    uint32_t tagLead; // SIZE_TAG_LEAD
    uint32_t size;    // the logical end E
    uint32_t tagTail; // SIZE_TAG_TAIL
};

struct PACKHEADER {
    uint32_t guardLead;   // active guardLead
    uint32_t version;     // PACK_VERSION when created; kept as read
    uint32_t entryOffset; // on disk XOR maskOffset; in memory the plain position
    uint32_t flags;       // PACK_FLAG_SCRAMBLED or 0
    char description[PACK_DESCRIPTION_SIZE];
    uint32_t guardTail; // active guardTail
};

// One file's entry exactly as stored (the FILEENTRY of the editable package).
struct PACKFILEENTRY {
    char name[PACK_NAME_SIZE]; // normalized, zero-terminated, at most 259 characters
    uint32_t offset;           // position of the stored bytes in the stream
    uint32_t length;           // size of the file's data
    uint32_t compressedLength; // stored bytes; < length means one zlib stream
    uint32_t reserved;         // written as 0
};

// The eight bytes in front of each stored entry.
struct PACKRECORDHEAD {
    uint32_t maskedLength; // L XOR maskOffset
    uint32_t checkWord;    // L XOR maskOffset XOR maskCheck
};
static_assert(sizeof(SIZEHEADER) == PACK_SIZEHEADER_SIZE);
static_assert(sizeof(PACKHEADER) == PACK_HEADER_SIZE);
static_assert(sizeof(PACKFILEENTRY) == PACK_ENTRY_SIZE);
static_assert(sizeof(PACKRECORDHEAD) == PACK_RECORD_HEAD_SIZE);

// ---- package constants ------------------------------------------------------------------

struct PACKCONSTANTS {
    uint32_t guardLead;  // first word of PACKHEADER
    uint32_t guardTail;  // last word of PACKHEADER
    uint32_t maskOffset; // masks the entry-table offset and the record lengths
    uint32_t maskCheck;  // second mask of the record check words
    uint32_t contentKey; // key of the content scrambling
};

// The identifier that selects the second built-in set in VSelectPackageConstants.
constexpr int PACK_CONSTANTS_ALTERNATE = 0x2E91;

const PACKCONSTANTS& VGetPackageConstants();               // the set in force
const PACKCONSTANTS& VDefaultPackageConstants();           // the built-in set in force at start-up
void VSetPackageConstants(const PACKCONSTANTS& constants); // any set, e.g. from a setting
// Replaces the active set for every later open and close: PACK_CONSTANTS_ALTERNATE selects
// the second built-in set, any other identifier derives each value as id * multiplier +
// addend (mod 2^32). Always returns true.
bool VSelectPackageConstants(int id);

// ---- content scrambling and entry records -----------------------------------------------

// Scrambles (or unscrambles) n stored bytes in place with the active content key. The key
// depends on n, so a run must be processed with the n of the whole stored file: `first` is
// the offset of `data` within those n bytes and must be a multiple of 4.
void VPackScramble(uint8_t* data, uint32_t size, uint32_t n, uint32_t first = 0);
void VPackUnscramble(uint8_t* data, uint32_t size, uint32_t n, uint32_t first = 0);

// The stored form of an entry: its zlib stream when that takes at most 275 bytes, else the
// raw 276 bytes. Writes into `out` (276 bytes) and returns L. With a deflater, compresses
// through it (the same bytes, faster for many entries).
uint32_t VPackEncodeEntry(const PACKFILEENTRY& entry, uint8_t* out,
                          VPackDeflater* deflater = nullptr);

// Writes one record (head + stored form of L bytes) to `out`, returns its size (8 + L).
uint32_t VPackPutRecord(const uint8_t* stored, uint32_t L, uint8_t* out);

// ---- reading a package ------------------------------------------------------------------

// What the trailer of a package says, after the reading steps up to the guard words.
struct PACKLAYOUT {
    bool hasSizeHeader;
    SIZEHEADER sizeHeader;
    uint32_t end;       // logical end E
    uint32_t dataStart; // 12 with a size header, else 0
    int32_t count;      // entry count as stored (may be <= 0)
    PACKHEADER header;  // entryOffset unmasked; description replaced by PACK_DESCRIPTION_TEXT
};

// Reads size header, version, count and header from an open storage and checks them
// (version, description, scrambling flag, guard words, and that the entry table lies between
// the data start and the trailer with room for `count` records). `cls` is the class name used
// in the messages ("VFilePackage", "VFilePackGame"), `packPath` the path as the caller gave
// it. Returns false after writing the reason to the error log (a description without the
// package mark fails without a message), and in *error when asked (Damaged, or why a read
// failed); opens the ".pkx" part file when the size header says the package reaches it.
bool VPackReadLayout(VPackStorage* storage, const char* cls, const char* packPath, bool scrambled,
                     PACKLAYOUT* layout, VFileError* error = nullptr);

// Called once per record by VPackReadEntries, in table order. `entry` has its name
// normalized; `stored` holds the record's L stored bytes (L = `storedLength`). Returning
// false stops the walk; the callback has written its own message then.
typedef bool (*VPackEntryVisitor)(void* context, int32_t index, const PACKFILEENTRY& entry,
                                  const uint8_t* stored, uint32_t storedLength);

// Reads the entry table that `layout` describes in one pass and hands every entry to the
// visitor. Refuses (with a message) a record whose check word does not match, whose L is
// outside 1..276 or that runs past the trailer, an entry that does not inflate, and an
// entry whose stored bytes (compressedLength up to PACK_MAX_STORED) do not lie before the
// entry table or could not inflate to its length. Returns false on the first failure, its
// reason in *error when asked (Damaged; OutOfMemory when the visitor refused). With
// `misplaced`, an entry refused only for stored bytes that do not lie before the table is
// handed to it instead and the walk goes on, so that a checker can name each; the result
// stays false (Damaged).
bool VPackReadEntries(VPackStorage* storage, const char* cls, const PACKLAYOUT& layout,
                      VPackEntryVisitor visitor, void* context, VFileError* error = nullptr,
                      VPackEntryVisitor misplaced = nullptr);

// ---- reading stored files (both package kinds) ------------------------------------------

// Reads one file's data into `buffer` (capacity *size, which receives the bytes delivered).
// One positional read (VPackStorage::ReadAt, under `lock` only while an edit's bytes wait
// to be flushed): raw files straight into the buffer, compressed ones into a temporary
// buffer that is then unscrambled and inflated. Fails with "<cls>::ReadFile(), Buffer is too
// small!" when the capacity is below `length`, quietly when no temporary buffer can be had, with
// "<cls>::ReadFile(), Can not read %u bytes at offset %u!" when the read comes up short, and after
// saving the stored bytes to "logs\bad.dat" when the inflate does not give exactly `length` bytes
// (Damaged); quietly with OutOfMemory when the inflater finds no memory. The reason goes to
// *error when asked.
bool VPackReadFileData(VPackStorage* storage, VCriticalSection* lock, bool scrambled,
                       const char* cls, uint32_t offset, uint32_t length, uint32_t compressedLength,
                       void* buffer, uint32_t* size, VFileError* error = nullptr);

// Reads one file's stored bytes (unscrambled, not inflated). Fails with "<cls>::
// ReadCompressedFile(), Buffer is too small!" when the capacity is below compressedLength,
// and with "<cls>::ReadCompressedFile(), Can not read ..." when the read comes up short.
bool VPackReadStoredData(VPackStorage* storage, VCriticalSection* lock, bool scrambled,
                         const char* cls, uint32_t offset, uint32_t compressedLength, void* buffer,
                         uint32_t* size, VFileError* error = nullptr);
