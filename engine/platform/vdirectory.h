// Directories of the platform layer. Paths are narrow text in the active code page with '\'
// or '/' separators; they are converted for the system at the call. Any thread.
#pragma once

// True when something (file or directory) exists at path.
bool VDirPathExists(const char* path);
// Creates the one directory path (its parent must exist). Returns false if it could not.
bool VDirCreate(const char* path);
