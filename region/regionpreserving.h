// The bytes of a document saved in its file's own version over the text its Load kept
// (regionsource.h). Every byte outside the records that changed stays as it was: comments,
// spacing, line ends, number spellings and the text before "version". A record the document
// still holds with its values as read keeps its text; an edited one has only the tokens of
// its changed fields replaced (a value missing from its line is then written out); a record
// the document gained, or one it moved before an earlier one of its kind, is written after the
// record before it in the style of its kind's records (separators, line ends, indentation,
// decimals, quoting, blank lines between records); a record that left the document goes with
// its lines and the comment lines directly above it. The text is read again where it changed:
// records whose spliced text would read back otherwise (a malformed file's odd tokens) are
// written in the normal form there, so what is saved always reads back as the document.
// Pure: reads the document and its source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "region/region.h"

// The file's bytes for doc as pieces in order, byte-order mark first, pointing into the
// source's text and into this object, so that a save copies nothing: valid while both live
// and doc is not changed. doc must have passed the writer's checks for the source's version.
class RegionPreservingText {
public:
    struct Piece {
        const void* data;
        size_t size;
    };

    // False when doc has no source of a whole file, or the text could not be put together
    // (no memory; the caller then writes the normal form).
    bool Build(const Region& doc);
    const std::vector<Piece>& Pieces() const { return pieces_; }
    size_t Size() const; // of all pieces, in bytes

private:
    std::vector<std::u16string> texts_; // the units that replace the edited tokens
    std::vector<Piece> pieces_;
};

// The same bytes in one block; false as Build, or when the block finds no memory.
bool RegionPreservingBytes(const Region& doc, std::vector<uint8_t>& bytes);
