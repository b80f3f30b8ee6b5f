// What the application benchmarks share: the main window shown on the offscreen platform, and
// a region file opened in it as the Open command opens a chosen file, up to the region map's
// first frame. User-interface thread only.
#pragma once

#include <cstdint>

class CZonewrightDlg;
class QString;

// Shows `window` at 1400 x 900 and waits until it is exposed.
void ShowBenchWindow(CZonewrightDlg& window);
// Opens `file` in `window` (read on the worker) and draws the region map; false, with the
// reason in *why, when the open does not start or does not show `regions` regions.
bool OpenAndDraw(CZonewrightDlg& window, const QString& file, uint32_t regions, const char** why);
