// The canonical form of a name inside a package, and the folder rules both package kinds
// share: normalizing, lower-casing, a package's folder and its removal from a name. Every
// function works on the caller's text alone and may run on several threads.
#pragma once

#include <cstddef>
#include <cstdint>

// Canonical form of a path inside a package, in place: '/' becomes '\', runs of '\' become
// one, leading ".\" go (a last one only when more follows or the text had more than 2
// characters), trailing blanks go. Letter case is kept. Always returns true.
bool NormalizeFileName(char* text);

// The length of text when NormalizeFileName would leave it as it is (no '/', no two '\' in a
// row, no "." and separator at the start, no blank at the end), else VPACK_NOT_NORMAL. Reads
// the text only.
constexpr size_t VPACK_NOT_NORMAL = SIZE_MAX;
size_t VPackNormalLength(const char* text);

// Lower-cases 'A'..'Z' in place and nothing else, as folders, tree nodes and the package
// manager's path matching fold names: bytes of 0x80 and above stay, while a trail byte in
// 'A'..'Z' folds like any other, so every side of a comparison folds the same way.
void VPackLowerName(char* text);

// The folder a package serves, as both kinds keep it, into out (MAX_PATH_LEN bytes): folder
// (null: empty) cut to 259 characters, lower-cased, normalized and ending in '\' unless
// empty; a 259-character folder has its last character replaced by the '\'.
void VPackFolderName(char* out, const char* folder);

// The path and folder of a package opened without a folder: packPath (null: empty) cut to
// 259 characters into path, and the folder it serves, up to its last dot, which becomes '\'
// (data\models.pck serves data\models\; the first character does not count, so ".pck" has no
// extension). Both buffers hold MAX_PATH_LEN bytes. False, with "<cls>::Open(), ..." in the
// error log, for an empty path or one without an extension.
bool VPackFolderOfPath(const char* cls, const char* packPath, char* path, char* folder);

// Removes `folder` (lower case, normalized) from the front of `text` with the rule of
// VStripBase: 'A'..'Z' equal their lower-case forms, one '\' after the match goes too.
void VPackStripFolder(char* text, const char* folder);
