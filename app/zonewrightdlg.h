// The main window: "打开" runs the Open command, "保存" writes the document back where it came
// from, the tab control holds the Region, Transport and GuildBuildings views, and the document
// panel beside it sums up the open file and the selected record. Every command is an action of
// its DialogCommands, enabled in one place (UpdateCommands). The dialog is the view of a
// DocumentSession, which owns the document and its undo stack; a document is replaced only once
// a new file has been chosen and read, and unsaved changes are never dropped without asking.
// The about entry sits in the context menu. User-interface thread only (a file is read on a
// worker thread while the window takes no commands).
#pragma once

#include "dialogcommands.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QIcon>
#include <QString>

#include "documentsession.h"
#include "documentsidecar.h"
#include "region/regioncheck.h"

#include <memory>
#include <vector>

enum class RecordKind;
class DialogQuestions;
class DocumentEdit;
class DocumentPanel;
class GuildBuildingPage;
class MapLayersMenu;
class QAction;
class QMenu;
class QProgressDialog;
class QPushButton;
class QTabWidget;
class QTimer;
class QUndoView;
class Region;
class RegionFileChooser;
class RegionPage;
class TransportPage;

class CZonewrightDlg : public QDialog {
    Q_OBJECT

public:
    enum class StartState { Minimised, Normal };

    explicit CZonewrightDlg(QWidget* parent = nullptr, StartState start = StartState::Minimised);
    ~CZonewrightDlg() override;

    // The Open command: asks about unsaved changes, then for a file; once one is chosen, a fresh
    // document reads it and replaces the current one. A cancelled choice changes nothing; a
    // read that stopped after some records says why and asks whether to show them (marked
    // incomplete) or keep the current document; a file that gave no record (no "version", not
    // UTF-16, ...) is refused with its reason and the current document kept.
    void OnOpen();
    // Reads `path` on this thread and shows what it gave, as at start-up: without asking and
    // without remembering the folder; a refused file leaves the current document. True when
    // the whole file was read.
    bool OpenPath(const QString& path);
    // Reads `path` as the Open command does after a confirmed choice (the unsaved-changes
    // question is not asked): a package (*.pck) first asks which of its region files, and
    // "PACKAGE.pck:NAME" reads that file through the package manager. While the window shows
    // the file is read on a worker and shown when the read ends (Busy() until then); true when
    // that read started, or, before the window shows, when a document read from it is shown.
    bool OpenChosen(const QString& path);

    // 保存: writes the document back to its file in its own version (a document without one
    // goes to OnSaveAs). A document read in part, or with problems, asks first; a version that
    // cannot hold the data says why and offers 另存为. True when the file was written.
    bool OnSave();
    // 另存为: asks for a file and a version, then writes there. True when written.
    bool OnSaveAs();
    // Asks "保存 / 不保存 / 取消" when the document has unsaved changes. True when the caller
    // may go on (saved, or the changes dropped), false to stay.
    bool MaybeKeepChanges();
    bool IsModified() const;

    // The file named on the command line: a package (*.pck) asks which of its region files to
    // open once the window runs, as the Open command does; any other file, "PACKAGE.pck:NAME"
    // too, is read now as OpenPath does, and a read that stopped early is reported.
    void OpenAtStart(const QString& path);
    // Tells the user, in a message box of the dialog, why the last read stopped.
    void ReportLoadFailure();
    // Offers each recovery copy left by a program that stopped without saving: "恢复未保存的修改"
    // makes it the document, "丢弃" removes it. True when one was restored.
    bool OfferRecovery();

    // The chooser the Open command asks; null restores the desktop's file dialog. Not owned.
    void SetFileChooser(RegionFileChooser* chooser);
    // Who answers the dialog's questions; null restores the desktop's message boxes. Not owned.
    void SetQuestions(DialogQuestions* questions);

    DocumentSession* Session() const { return m_session; }
    Region* Document() const { return m_session->Document(); }
    DocumentEdit* Edit() const { return m_edit; }
    // The version 保存 writes: the file's own, 0 for a document that has none.
    int DocumentVersion() const { return m_session->Version(); }
    bool DocumentComplete() const { return m_session->Complete(); }
    const QString& DocumentPath() const { return m_session->Path(); }
    // Why the last read stopped or was refused; empty after a complete read.
    const QString& LoadFailure() const { return m_readFailure; }
    // A file is being read: the window takes no commands.
    bool Busy() const { return m_session->Reading(); }
    // What the checks found in the document the last time they ended.
    const std::vector<RegionProblem>& Problems() const { return m_problems; }
    // The checks run on a worker and their problems are shown when they end: true meanwhile.
    bool Checking() const { return m_checking; }
    // Waits for checks that are running and shows their problems now.
    void WaitForChecks();

    // The window's commands; their actions belong to the dialog.
    const DialogCommands& Commands() const { return *m_commands; }
    QAction* CommandAction(Command command) const { return m_commands->Action(command); }

    QPushButton* OpenButton() const { return m_openButton; }
    QPushButton* SaveButton() const { return m_saveButton; }
    QPushButton* SaveAsButton() const { return m_saveAsButton; }
    QPushButton* HistoryButton() const { return m_historyButton; }
    // The undo history, a tool window the history button opens. Owned by the dialog.
    QUndoView* History() const { return m_history; }
    QTabWidget* Tabs() const { return m_tab; }
    RegionPage* RegionView() const { return m_regionPage; }
    TransportPage* TransportView() const { return m_transportPage; }
    GuildBuildingPage* GuildBuildingView() const { return m_guildPage; }
    DocumentPanel* DocumentView() const { return m_documentPanel; }
    // The window's context menu: the file commands, the recent files, the window commands and
    // the about entry. Owned by the dialog.
    QMenu* ContextMenu() const { return m_contextMenu; }
    // The map's context menu. Owned by the dialog.
    QMenu* MapMenu() const { return m_mapMenu; }
    // The menu of the map's layers, the Layers command's. Owned by the dialog.
    MapLayersMenu* LayersMenu() const { return m_layersMenu; }

    // The window's size and splitter positions as bytes for the settings, and back; bytes
    // that are empty or not ours change nothing.
    QByteArray SaveLayout() const;
    void RestoreLayout(const QByteArray& layout);

    // Documents made by any dialog and not yet released.
    static int LiveDocuments() { return DocumentSession::LiveDocuments(); }

    // The files opened or saved last, the latest first, at most kMaxRecentFiles (settings
    // Open/RecentFiles).
    static constexpr int kMaxRecentFiles = 8;
    static QStringList RecentFiles();
    // The context menu's list of them; choosing one opens it as Open does. Owned by the dialog.
    QMenu* RecentMenu() const { return m_recentMenu; }

    // The folder the file chooser starts in: the last one a file was chosen from, else the home
    // folder.
    static QString InitialDirectory();

public slots:
    // Escape, the close box and the window command: asks about unsaved changes first.
    void reject() override;

protected:
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // A file dropped on the window opens as the Open command opens a chosen file.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateControls();
    void OnInitDialog();
    void SetUpContextMenus();
    void FillRecentMenu();
    static void AddRecentFile(const QString& path);
    void SetUpTabs();
    void SetUpCommands();
    // Whether each command can run now: the one place that enables and disables them.
    void UpdateCommands();
    void ShowHistory();
    void ShowAbout();
    // The record commands act on the tab in front.
    void AddRecord();
    void DuplicateRecord();
    void DeleteRecord();
    void ZoomToSelection();
    void SelectByType(); // asks which types, then selects their regions on the Region tab
    // A value typed into field `field` (row `row`) of the record panel: applied to the selected
    // record, or to every selected region.
    void ApplyRecordField(int row, const QString& field, const QString& text);
    // The picture under the map: asks for its file, corners and opacity, shows it and keeps it
    // in the document's sidecar file.
    void PlaceReferenceImage();
    // The sidecar of the document shown now: its picture on the map, its problems said.
    void ReadSidecar();
    // The clipboard commands. Copy and Cut take the records selected in the tab in front;
    // Paste adds what the clipboard holds at the end of each kind's list (one undo step),
    // one grid step off, where it was copied, or centred on the map's cursor, and selects it.
    // A refusal shows in the page's line, the document unchanged.
    enum class PastePlace { Offset, InPlace, AtCursor };
    void CopyRecords(bool cut);
    void PasteRecords(PastePlace place);
    // The kind of the tab in front and the positions of its selected records, ascending.
    RecordKind SelectedRecords(std::vector<int>* indices) const;
    void ShowRefusal(const QString& reason); // in the line of the tab in front
    void FocusFilter();                      // Ctrl+F: the Region tab's name filter
    void NextTab();                          // Ctrl+Tab
    void PreviousTab();                      // Ctrl+Shift+Tab
    // Enter with the focus in a list, a table or the map: acts there (a table starts editing
    // its current cell). False when the focus is elsewhere.
    bool EnterActsInFocus();
    // Shows in the document panel the record at `index` of the list behind `tab` (-1: none);
    // a transport box is also marked on the map.
    void ShowSelectedRecord(int tab, int index);
    void ShowCurrentRecord(); // the selection of the tab in front
    // The end of a read the Open command started on the worker.
    void OnReadFinished();
    // Shows what a read gave as the Open command does: a whole file at once, a partial read
    // when the user says so, a refusal in a message box. True when its document is shown.
    bool ShowRead(DocumentRead read);
    // A change on disk: the document was read again, or the user is told that 保存 will ask.
    void OnReloaded();
    void OnDiskChanged();
    void ShowDocument();
    QString IncompleteText() const; // the pages' mark; empty for a complete document
    // Shows the records an edit changed (see DocumentEdit::RecordsChanged).
    void OnRecordsChanged(RecordKind kind, int first, int last, bool structural);
    // Starts the region checks of the document on a worker; OnChecked shows their problems.
    void RunChecks();
    void OnChecked();
    // Selects the record (and the point, -1 for none) a line of the problems panel names.
    void SelectProblem(RegionRecordKind kind, int index, int point);
    void UpdateCaption();
    // Writes to `path` in `version` after the questions a save needs; `versionChosen` tells
    // that the user picked the version (it is then proposed again when it cannot hold the data).
    bool SaveDocument(QString path, int version, bool versionChosen);
    // Lists the region files of `package` and asks for one; true with `*path` set to
    // "PACKAGE.pck:NAME". False after a message when there is none, or when the user cancels.
    bool ChoosePackageEntry(const QString& package, QString* path);
    // A warning box of the dialog, shown without waiting. False, for the callers' returns.
    bool ShowWarning(const QString& objectName, const QString& text, const QString& details);

    QIcon m_icon;
    DocumentSession* m_session;
    QProgressDialog* m_progress = nullptr; // while a read the Open command started runs
    DialogCommands* m_commands = nullptr;
    DocumentPanel* m_documentPanel = nullptr;
    QTabWidget* m_tab = nullptr;
    QPushButton* m_openButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_saveAsButton = nullptr;
    QPushButton* m_historyButton = nullptr;
    QUndoView* m_history = nullptr;
    QTimer* m_checkTimer = nullptr; // the checks run once edits pause
    QFutureWatcher<std::vector<RegionProblem>>* m_checker = nullptr;
    bool m_checking = false; // m_checker's result is not shown yet
    std::vector<RegionProblem> m_problems;
    DocumentEdit* m_edit = nullptr;
    RegionPage* m_regionPage = nullptr;
    TransportPage* m_transportPage = nullptr;
    GuildBuildingPage* m_guildPage = nullptr;
    QMenu* m_contextMenu = nullptr;
    QMenu* m_mapMenu = nullptr;
    MapLayersMenu* m_layersMenu = nullptr;
    QMenu* m_recentMenu = nullptr;
    RegionFileChooser* m_chooser = nullptr;
    std::unique_ptr<RegionFileChooser> m_dialogChooser; // the desktop's
    DialogQuestions* m_questions = nullptr;
    std::unique_ptr<DialogQuestions> m_desktopQuestions;
    StartState m_start;
    bool m_packageConfirmed = false; // the user agreed to rewrite the document's package
    DocumentSidecar m_sidecar;       // of the document shown
    QString m_readPath;              // the file the last read was of, and why it stopped
    QString m_readFailure;
};
