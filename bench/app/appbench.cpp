#include "appbench.h"

#include "regionmapview.h"
#include "regionpage.h"
#include "zonewrightdlg.h"

#include "region/region.h"

#include <QCoreApplication>
#include <QWindow>

void ShowBenchWindow(CZonewrightDlg& window) {
    window.resize(1400, 900);
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool OpenAndDraw(CZonewrightDlg& window, const QString& file, uint32_t regions, const char** why) {
    if (!window.OpenChosen(file)) {
        *why = "the open did not start";
        return false;
    }
    // Asleep until the read's end arrives, as the window's own event loop is: a loop that
    // returned every few milliseconds would spin and take the worker's processor.
    while (window.Busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    window.RegionView()->Map()->repaint();
    if (!window.Document() || window.Document()->allRegions.size() != regions) {
        *why = "the open did not show the document";
        return false;
    }
    return true;
}
