// The main dialog (template 102): "打开" runs the Open command, "保存" ends the dialog, the tab
// control holds the Region, Transport and GuildBuildings views, and the document panel (control
// 1001) sums up the open file and the selected record. The dialog owns the latest document,
// allocated through the engine's global new; each Open releases the one before. The about entry
// sits in the context menu. User-interface thread only.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QPoint>
#include <QSize>
#include <QString>

#include <memory>

class DocumentPanel;
class GuildBuildingPage;
class QMenu;
class QPushButton;
class QTabWidget;
class Region;
class RegionFileChooser;
class RegionPage;
class TransportPage;

// Top-left corner of an icon of `icon` size centred in a client area of `client` size, rounded as
// the window system centres its minimised icons (100 x 50 with 32 x 32 gives (34, 9)).
QPoint MinimisedIconOrigin(const QSize& client, const QSize& icon);

class CZonewrightDlg : public QDialog {
    Q_OBJECT

public:
    enum class StartState { Minimised, Normal };

    explicit CZonewrightDlg(QWidget* parent = nullptr, StartState start = StartState::Minimised);
    ~CZonewrightDlg() override;

    // The Open command: a fresh empty document, the file chooser, then the chosen file's records.
    // A cancelled choice leaves the fresh document empty.
    void OnOpen();
    // Makes a fresh document and reads `path` into it, as Open does after a confirmed choice,
    // without asking and without remembering the folder. True when the whole file was read.
    bool OpenPath(const QString& path);

    // Tells the user, in a message box of the dialog, why the last read stopped.
    void ReportLoadFailure();

    // A window command from the context menu: the about entry (its mask rule included) shows the
    // about box, minimise/maximise/restore/close do what the window system does.
    void OnSysCommand(unsigned id);

    // The chooser the Open command asks; null restores the desktop's file dialog. Not owned.
    void SetFileChooser(RegionFileChooser* chooser);

    Region* Document() const { return m_pRegion; }
    bool DocumentComplete() const { return m_complete; }
    const QString& DocumentPath() const { return m_path; }
    const QString& LoadFailure() const { return m_failure; } // empty after a complete read

    QPushButton* OpenButton() const { return m_openButton; }
    QPushButton* SaveButton() const { return m_saveButton; }
    QTabWidget* Tabs() const { return m_tab; }
    RegionPage* RegionView() const { return m_regionPage; }
    TransportPage* TransportView() const { return m_transportPage; }
    GuildBuildingPage* GuildBuildingView() const { return m_guildPage; }
    DocumentPanel* DocumentView() const { return m_documentPanel; }
    // The context menu with the window commands and the about entry. Owned by the dialog.
    QMenu* SystemMenu() const { return m_systemMenu; }

    // Documents made by any dialog and not yet released.
    static int LiveDocuments() { return s_liveDocuments; }

    // The folder the file chooser starts in: the last one a file was chosen from, else the home
    // folder.
    static QString InitialDirectory();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateControls();
    void OnInitDialog();
    void SetUpSystemMenu();
    void SetUpTabs();
    // Shows in the document panel the record at `index` of the list behind `tab` (-1: none);
    // a transport box is also marked on the map.
    void ShowSelectedRecord(int tab, int index);
    void PlaceControls();
    void PaintMinimisedIcon();
    void NewDocument();
    void ReleaseDocument();
    bool LoadDocument(const QString& path);
    void ShowDocument();

    QIcon m_hIcon;
    Region* m_pRegion = nullptr;
    DocumentPanel* m_documentPanel = nullptr; // control 1001
    QTabWidget* m_tab = nullptr;              // control 1002
    QPushButton* m_openButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    RegionPage* m_regionPage = nullptr;
    TransportPage* m_transportPage = nullptr;
    GuildBuildingPage* m_guildPage = nullptr;
    QMenu* m_systemMenu = nullptr;
    RegionFileChooser* m_chooser = nullptr;
    std::unique_ptr<RegionFileChooser> m_dialogChooser; // the desktop's
    StartState m_start;
    bool m_complete = true;
    QString m_path;
    QString m_failure;

    static int s_liveDocuments;
};
