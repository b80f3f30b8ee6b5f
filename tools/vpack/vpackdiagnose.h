// Why an entry of a package that did not read as sound is bad, in the words vpack check
// says: its stored length, where its bytes lie, and what inflating them gives (zlib's own
// verdict, read again apart from the engine's read, which tells only that it failed); and a
// reader for a package refused only for entries whose bytes lie outside its data, so that
// check can name each. One thread per reader call, as VPackReader allows.
#pragma once

#include <memory>
#include <string>

#include "vpacksession.h"

// The reason, "length mismatch: ...", "checksum mismatch: ...", "inflate error: ...",
// "outside the data: ..." or, when the bytes read sound now, "cannot be read: REASON" with
// the reason of the failed read `failure`.
std::string VPackBadEntryReason(VPackReader& reader, int32_t index, const VPackEntryInfo& entry,
                                VFileFailure failure);

// A reader of its own over the package's entry table for a package the engine refuses to
// open only because entries' stored bytes lie outside its data: those entries are kept, and
// fail CheckEntry, Read (Damaged) and ReadStored. Open fails for a package with any other fault, or
// a sound one.
std::unique_ptr<VPackReader> MakeTableReader(bool game);
