// The scale suite's inputs, made once under the build folder and shared by its programs:
// region files of 6,000, 60,000 and 600,000 regions of 10 to 30 points with distinct names
// at the same density on a map that grows with them (about 5, 50 and 500 MB), and packages of
// 10,000, 100,000 and 1,000,000 small compressed entries in folders of 1,000.
#pragma once

#include <filesystem>
#include <string>

constexpr int kRegionSizes[] = {6000, 60000, 600000};
constexpr int kEntrySizes[] = {10000, 100000, 1000000};

std::filesystem::path InputDir();
std::string RegionFile(int regions);
std::string PackageFile(int entries);
std::string EntryName(int i);     // of the packages' entry i
std::string EntryContents(int i); // its data
// Makes the inputs that are missing or from an older generator; false when one cannot be made.
bool MakeInputs();
