/*
 * Runs the main window: it ties the document session, the three record pages, the map, the
 * document panel and the command actions together. Commands go to the page of the tab in front;
 * edits come back through RecordsChanged, which refreshes the pages and the panel and starts the
 * delayed checks. Opening goes through a read that the session then adopts, and DocumentReplaced
 * makes the window show it. A worker thread checks the records, so whatever changes or drops the
 * document must first wait for it. Actions that would lose unsaved edits pass through
 * MaybeKeepChanges().
 */
#include "zonewrightdlg.h"

#include "aboutdlg.h"
#include "celldelegate.h"
#include "dialogquestions.h"
#include "documentedit.h"
#include "documentpanel.h"
#include "guildbuildingpage.h"
#include "maplayersmenu.h"
#include "problemspanel.h"
#include "recordclipboard.h"
#include "recordfields.h"
#include "referenceimagedlg.h"
#include "regionfilechooser.h"
#include "regionmapview.h"
#include "regionpage.h"
#include "regiontypechooser.h"
#include "transportpage.h"
#include "zonewrightres.h"

#include "include/vcodepage.h"
#include "include/vwchar.h"
#include "region/region.h"
#include "region/regionpackage.h"
#include "region/regionsource.h"
#include "region/regionwriter.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDataStream>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>
#include <QTextDocument>
#include <QTimer>
#include <QUndoStack>
#include <QUndoView>
#include <QtConcurrent/QtConcurrentRun>

#include <map>
#include <set>

namespace {

const char kLastDirectoryKey[] = "Open/LastDirectory";
const char kRecentFilesKey[] = "Open/RecentFiles";

using zw::kGuildBuildingTab;
using zw::kRegionTab;
using zw::kTransportTab;

// Sizes in the window font's average characters and lines. At first start the window has room
// for a list of two dozen regions beside its map; at its least, for the buttons, the panel and
// a narrow page with the map under the list.
constexpr QSize kStartSize(150, 42);
constexpr QSize kLeastSize(80, 25);
// The document panel keeps this width when the window grows.
constexpr int kDocumentPanelChars = 50;

// A read that takes longer than this shows its progress.
constexpr int kProgressDelayMs = 500;
// The checks run this long after the last edit, so that a burst of edits checks once.
constexpr int kCheckDelayMs = 200;

// Needs both the suffix and an existing file. A path that already names an entry, such as
// "pack.pck:region.clt", has the suffix "clt" and is therefore read directly instead of asking for
// an entry again.
bool IsPackageFile(const QString& path) {
    const QFileInfo info(path);
    return info.suffix().compare(QStringLiteral("pck"), Qt::CaseInsensitive) == 0 && info.isFile();
}

// How the undo history names records of a kind.
QString KindName(RecordKind kind) {
    switch (kind) {
    case RecordKind::Region:
        return QStringLiteral("区域");
    case RecordKind::Transport:
        return QStringLiteral("传送框");
    case RecordKind::GuildBuilding:
        return QStringLiteral("公会建筑");
    }
    return QString();
}

// Gives an empty string when the conversion reports failure, so the half-filled buffer is not
// used.
QString FromEngineText(const char* text) {
    char utf8[4 * MAX_PATH_LEN];
    return VNarrowToUtf8(text, utf8, sizeof utf8) ? QString::fromUtf8(utf8) : QString();
}

} // namespace

// The order matters. The session comes first because the edit object is taken from it, and the
// commands come before the controls because the buttons borrow text from their actions. m_chooser
// and m_questions start on the dialog's own implementations and can be redirected later.
CZonewrightDlg::CZonewrightDlg(QWidget* parent, StartState start)
    : QDialog(parent), m_icon(zw::AppIcon()),
      m_dialogChooser(std::make_unique<DialogRegionFileChooser>()),
      m_desktopQuestions(std::make_unique<DesktopQuestions>()), m_start(start) {
    m_chooser = m_dialogChooser.get();
    m_questions = m_desktopQuestions.get();
    m_session = new DocumentSession(this);
    m_edit = m_session->Edit();
    m_commands = new DialogCommands(this);
    CreateControls();
    OnInitDialog();
}

CZonewrightDlg::~CZonewrightDlg() {
    // The checks' worker ends before the document it reads goes.
    WaitForChecks();
    // Takes back the callback that captures this dialog, so that closing the session cannot call
    // into it. The worker it would wait for has already ended in the line above.
    m_edit->SetReaderWait({});
    // The views let go of the document before it goes; a clean exit drops its recovery copy.
    m_session->Close();
}

void CZonewrightDlg::CreateControls() {
    setObjectName(QStringLiteral("zonewrightDialog"));
    setWindowTitle(zw::Text(zw::kCaption));
    // An application window: its own taskbar entry, minimise and maximise boxes, resizable.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setFont(zw::DialogFont());
    setAcceptDrops(true);

    // Made in the order the Tab key walks them: the two fixed buttons, the tabs, the panel,
    // then the other buttons.
    m_openButton = new QPushButton(this);
    zw::Name(m_openButton, zw::kOpenButton);
    m_openButton->setDefault(true);
    m_saveButton = new QPushButton(this);
    zw::Name(m_saveButton, zw::kSaveButton);
    m_saveButton->setAutoDefault(false);
    m_tab = new QTabWidget(this);
    zw::Name(m_tab, zw::kTabControl);
    m_documentPanel = new DocumentPanel(this);
    zw::Name(m_documentPanel, zw::kDocumentPanel);
    m_saveAsButton = new QPushButton(this);
    m_saveAsButton->setObjectName(QStringLiteral("saveAsButton"));
    m_historyButton = new QPushButton(this);
    m_historyButton->setObjectName(QStringLiteral("historyButton"));
    // Pairs the buttons with their commands in the order they stand in the row. That order differs
    // from the order they were made in, which sets the Tab key's path.
    const struct {
        QPushButton* button;
        Command command;
    } buttons[] = {{m_openButton, Command::Open},
                   {m_saveButton, Command::Save},
                   {m_saveAsButton, Command::SaveAs},
                   {m_historyButton, Command::History}};
    const int charWidth = fontMetrics().averageCharWidth();
    const int lineHeight = fontMetrics().lineSpacing();
    auto* buttonRow = new QHBoxLayout;
    const int buttonWidth = 12 * charWidth;
    for (const auto& entry : buttons) {
        // A button that already has a text keeps it; one without takes its action's, so that menu
        // and button read alike.
        if (entry.button->text().isEmpty())
            entry.button->setText(CommandAction(entry.command)->text());
        // Push buttons in a QDialog are auto-default unless told otherwise, and such a button
        // takes over the Enter key while it has the focus. Switching it off for the others keeps
        // Open as the default.
        entry.button->setAutoDefault(entry.button == m_openButton);
        entry.button->setMinimumWidth(buttonWidth);
        m_commands->Bind(entry.button, entry.command);
        buttonRow->addWidget(entry.button);
    }
    buttonRow->addStretch(1);

    // The tabs take every pixel the window grows by; the panel keeps its width at the right.
    m_documentPanel->setFixedWidth(kDocumentPanelChars * charWidth);
    auto* body = new QHBoxLayout;
    body->addWidget(m_tab, 1);
    body->addWidget(m_documentPanel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttonRow);
    layout->addLayout(body, 1);

    setMinimumSize(kLeastSize.width() * charWidth, kLeastSize.height() * lineHeight);
    QSize start(kStartSize.width() * charWidth, kStartSize.height() * lineHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        start = start.boundedTo(screen->availableSize() * 9 / 10);
    // The start size is first cut to nine tenths of the screen, for example 1728 of 1920 pixels.
    // The minimum is applied last, so it wins on a screen too small for both.
    resize(start.expandedTo(minimumSize()));
}

// The steps build on one another. The menus exist before SetUpTabs hands one to the map, and the
// pages exist before SetUpCommands connects to them. ShowDocument comes last because it starts the
// checks, which use the timer and the watcher made in SetUpCommands.
void CZonewrightDlg::OnInitDialog() {
    SetUpContextMenus();
    setWindowIcon(m_icon);
    if (m_start == StartState::Minimised) setWindowState(windowState() | Qt::WindowMinimized);
    SetUpTabs();
    SetUpCommands();
    ShowDocument();
}

// Both menus hold the same QAction objects as the buttons and shortcuts use, so enabling or
// checking an action once changes it wherever it appears. States are brought up to date just
// before a menu shows.
void CZonewrightDlg::SetUpContextMenus() {
    m_contextMenu = new QMenu(this);
    m_contextMenu->setObjectName(QStringLiteral("contextMenu"));
    for (Command command : {Command::Open, Command::Save, Command::SaveAs})
        m_contextMenu->addAction(CommandAction(command));
    m_recentMenu = m_contextMenu->addMenu(QStringLiteral("最近的文件(&F)"));
    m_recentMenu->setObjectName(QStringLiteral("recentMenu"));
    connect(m_recentMenu, &QMenu::aboutToShow, this, &CZonewrightDlg::FillRecentMenu);
    connect(m_recentMenu, &QMenu::triggered, this, [this](QAction* action) {
        const QString path = action->data().toString();
        // The conditions run from left to right, so the question about unsaved changes comes up
        // only when there is a path to open and no read is under way.
        if (Busy() || path.isEmpty() || !MaybeKeepChanges()) return;
        OpenChosen(path);
    });
    m_contextMenu->addSeparator();
    for (Command command : {Command::Undo, Command::Redo, Command::History})
        m_contextMenu->addAction(CommandAction(command));
    m_contextMenu->addSeparator();
    m_contextMenu->addAction(CommandAction(Command::Layers));
    m_contextMenu->addSeparator();
    for (Command command : {Command::Restore, Command::Minimise, Command::Maximise})
        m_contextMenu->addAction(CommandAction(command));
    m_contextMenu->addSeparator();
    m_contextMenu->addAction(CommandAction(Command::Close));
    m_contextMenu->addSeparator();
    m_contextMenu->addAction(CommandAction(Command::About));
    connect(m_contextMenu, &QMenu::aboutToShow, this, &CZonewrightDlg::UpdateCommands);

    // The map's menu: its view, its snapping, and the commands on the selected region.
    m_mapMenu = new QMenu(this);
    m_mapMenu->setObjectName(QStringLiteral("mapMenu"));
    for (Command command : {Command::Fit, Command::ZoomToSelection, Command::SelectAll,
                            Command::SelectByType, Command::Measure}) {
        m_mapMenu->addAction(CommandAction(command));
    }
    m_mapMenu->addSeparator();
    for (Command command : {Command::Transform, Command::FlipAcrossX, Command::FlipAcrossZ})
        m_mapMenu->addAction(CommandAction(command));
    m_mapMenu->addSeparator();
    for (Command command : {Command::GridSnap, Command::VertexSnap, Command::SharedBorders})
        m_mapMenu->addAction(CommandAction(command));
    m_mapMenu->addAction(CommandAction(Command::Layers));
    m_mapMenu->addSeparator();
    for (Command command : {Command::Add, Command::Duplicate, Command::Delete})
        m_mapMenu->addAction(CommandAction(command));
    m_mapMenu->addSeparator();
    for (Command command : {Command::Cut, Command::Copy, Command::Paste, Command::PasteInPlace,
                            Command::PasteAtCursor})
        m_mapMenu->addAction(CommandAction(command));
    m_mapMenu->addSeparator();
    for (Command command : {Command::Undo, Command::Redo})
        m_mapMenu->addAction(CommandAction(command));
    connect(m_mapMenu, &QMenu::aboutToShow, this, &CZonewrightDlg::UpdateCommands);
}

QStringList CZonewrightDlg::RecentFiles() {
    // The cut applies on reading too, so a stored list that is longer than the limit is shown
    // shortened.
    return QSettings().value(kRecentFilesKey).toStringList().mid(0, kMaxRecentFiles);
}

// Keeps the newest first and each path once: with A, B, C stored, opening B gives B, A, C. The
// path is made absolute so that the same file reached by different relative paths is recognised as
// one.
void CZonewrightDlg::AddRecentFile(const QString& path) {
    const QString full = QFileInfo(path).absoluteFilePath();
    QStringList files = RecentFiles();
    files.removeAll(full);
    files.prepend(full);
    QSettings().setValue(kRecentFilesKey, files.mid(0, kMaxRecentFiles));
}

// Rebuilt whenever the menu is about to show, so that files opened or moved since the last time
// are taken into account.
void CZonewrightDlg::FillRecentMenu() {
    m_recentMenu->clear();
    const QStringList files = RecentFiles();
    for (int i = 0; i < files.size(); ++i) {
        // The number after "&" is the entry's access key. The path goes in with the last arg(), so
        // a percent sign in it is not taken for a placeholder.
        QAction* action = m_recentMenu->addAction(
            QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(files[i])));
        action->setData(files[i]);
        QString package, entry;
        // "package:entry" is no file on disk, so for such a path the test is made on the package
        // itself.
        const QString file = SplitPackageEntry(files[i], &package, &entry) ? package : files[i];
        action->setEnabled(QFileInfo(file).isFile()); // a file since moved is shown, greyed
    }
    if (files.isEmpty()) m_recentMenu->addAction(QStringLiteral("（无）"))->setEnabled(false);
}

// Creates the pages without a parent, since the tab widget takes ownership on insertion. Their
// positions must agree with kRegionTab, kTransportTab and kGuildBuildingTab, which the rest of the
// dialog compares the current tab with.
void CZonewrightDlg::SetUpTabs() {
    m_regionPage = new RegionPage;
    m_transportPage = new TransportPage;
    m_guildPage = new GuildBuildingPage;
    QWidget* pages[] = {m_regionPage, m_transportPage, m_guildPage};
    for (int tab = 0; tab < int(std::size(pages)); ++tab)
        m_tab->insertTab(tab, pages[tab], zw::Text(zw::kTabTexts[tab]));
    RegionMapView* map = m_regionPage->Map();
    map->SetEdit(m_edit);
    m_regionPage->SetEdit(m_edit);
    m_transportPage->SetEdit(m_edit);
    m_guildPage->SetEdit(m_edit);
    m_regionPage->SetCommands(*m_commands);
    m_transportPage->SetCommands(*m_commands);
    m_guildPage->SetCommands(*m_commands);
    m_commands->AddMapKeys(map);
    map->SetContextMenu(m_mapMenu);
    // What the map shows is the user's choice across documents and runs.
    map->SetDisplay(MapDisplay::Load());
    // Connected after the stored display is loaded, so that loading it does not write it straight
    // back.
    connect(map, &RegionMapView::DisplayChanged, this, [this](const MapDisplay& display) {
        display.Save();
        UpdateCommands();
    });
    m_layersMenu = new MapLayersMenu(map, this);
    m_layersMenu->AddExtra(CommandAction(Command::HeightColours));
    m_layersMenu->AddExtra(CommandAction(Command::ReferenceImage));
    m_layersMenu->AddExtra(CommandAction(Command::AdjustReference));
    // The map has already moved the picture when this arrives; what remains is to store the
    // placement. A failed write is reported in the region page's status and the picture stays
    // where it was moved to.
    connect(map, &RegionMapView::ReferenceMoved, this,
            [this](const MapReferencePlacement& placement) {
                if (!m_sidecar.SetReference(placement))
                    m_regionPage->ShowStatus(m_sidecar.Problem());
            });
    connect(map, &RegionMapView::ReferenceProblem, m_regionPage, &RegionPage::ShowStatus);
    CommandAction(Command::Layers)->setMenu(m_layersMenu);
    connect(m_layersMenu, &QMenu::aboutToShow, this, &CZonewrightDlg::UpdateCommands);
    // The record panel shows the record of the tab in front, never one of another tab.
    connect(m_tab, &QTabWidget::currentChanged, this, &CZonewrightDlg::ShowCurrentRecord);
    // The tab signals are connected once the pages are in place. Inserting the first tab changes
    // the current one as well, and the slots would then run with the window half built.
    connect(m_tab, &QTabWidget::currentChanged, this, &CZonewrightDlg::UpdateCommands);
    connect(m_regionPage, &RegionPage::RegionSelected, this,
            [this](int index) { ShowSelectedRecord(kRegionTab, index); });
    connect(m_regionPage, &RegionPage::RegionsSelected, this, &CZonewrightDlg::ShowCurrentRecord);
    connect(m_transportPage, &TransportPage::RecordSelected, this,
            [this](int index) { ShowSelectedRecord(kTransportTab, index); });
    connect(m_guildPage, &GuildBuildingPage::RecordSelected, this,
            [this](int index) { ShowSelectedRecord(kGuildBuildingTab, index); });
}

// Connects actions to what they do and document signals to what the window must refresh. It needs
// the pages, the map and the session, and must run once, since a second run would connect
// everything twice and run each command twice.
void CZonewrightDlg::SetUpCommands() {
    QUndoStack* stack = m_edit->Stack();
    const struct {
        Command command;
        void (CZonewrightDlg::*run)();
    } runs[] = {
        {Command::Open, &CZonewrightDlg::OnOpen},
        {Command::History, &CZonewrightDlg::ShowHistory},
        {Command::Add, &CZonewrightDlg::AddRecord},
        {Command::Duplicate, &CZonewrightDlg::DuplicateRecord},
        {Command::Delete, &CZonewrightDlg::DeleteRecord},
        {Command::ZoomToSelection, &CZonewrightDlg::ZoomToSelection},
        {Command::SelectByType, &CZonewrightDlg::SelectByType},
        {Command::ReferenceImage, &CZonewrightDlg::PlaceReferenceImage},
        {Command::FocusFilter, &CZonewrightDlg::FocusFilter},
        {Command::NextTab, &CZonewrightDlg::NextTab},
        {Command::PreviousTab, &CZonewrightDlg::PreviousTab},
        {Command::Restore, &CZonewrightDlg::showNormal},
        {Command::Minimise, &CZonewrightDlg::showMinimized},
        {Command::Maximise, &CZonewrightDlg::showMaximized},
        {Command::Close, &CZonewrightDlg::reject},
        {Command::About, &CZonewrightDlg::ShowAbout},
    };
    for (const auto& entry : runs)
        connect(CommandAction(entry.command), &QAction::triggered, this, entry.run);
    // Stands outside the table because OnSave returns a bool and the table holds pointers to
    // functions returning nothing. OnSaveAs is connected the same way for that reason.
    connect(CommandAction(Command::Save), &QAction::triggered, this, [this] { OnSave(); });
    connect(CommandAction(Command::Cut), &QAction::triggered, this, [this] { CopyRecords(true); });
    connect(CommandAction(Command::Copy), &QAction::triggered, this,
            [this] { CopyRecords(false); });
    const struct {
        Command command;
        PastePlace place;
    } pastes[] = {{Command::Paste, PastePlace::Offset},
                  {Command::PasteInPlace, PastePlace::InPlace},
                  {Command::PasteAtCursor, PastePlace::AtCursor}};
    for (const auto& paste : pastes)
        connect(CommandAction(paste.command), &QAction::triggered, this,
                [this, place = paste.place] { PasteRecords(place); });
    connect(CommandAction(Command::SaveAs), &QAction::triggered, this, [this] { OnSaveAs(); });
    connect(CommandAction(Command::Undo), &QAction::triggered, stack, &QUndoStack::undo);
    connect(CommandAction(Command::Redo), &QAction::triggered, stack, &QUndoStack::redo);
    RegionMapView* map = m_regionPage->Map();
    connect(CommandAction(Command::Fit), &QAction::triggered, map, &RegionMapView::FitAll);
    connect(CommandAction(Command::SelectAll), &QAction::triggered, map,
            &RegionMapView::SelectAllRegions);
    // For a checkable action triggered() carries the new checked state, which goes straight into
    // the setter. The same holds for the snapping, shared-border and reference-adjusting actions
    // below.
    connect(CommandAction(Command::Measure), &QAction::triggered, map,
            &RegionMapView::SetMeasuring);
    connect(CommandAction(Command::GridSnap), &QAction::triggered, map,
            &RegionMapView::SetGridSnap);
    connect(CommandAction(Command::VertexSnap), &QAction::triggered, map,
            &RegionMapView::SetVertexSnap);
    connect(CommandAction(Command::SharedBorders), &QAction::triggered, map,
            &RegionMapView::SetSharedBorders);
    connect(CommandAction(Command::AdjustReference), &QAction::triggered, map,
            &RegionMapView::SetAdjustingReference);
    // Starts from the map's current display and changes one member, so that the other layer
    // choices are kept.
    connect(CommandAction(Command::HeightColours), &QAction::triggered, map, [map](bool on) {
        MapDisplay display = map->Display();
        display.heights = on;
        map->SetDisplay(display);
    });
    connect(CommandAction(Command::FlipAcrossX), &QAction::triggered, map,
            [map] { map->FlipSelection(Qt::Horizontal); });
    connect(CommandAction(Command::FlipAcrossZ), &QAction::triggered, map,
            [map] { map->FlipSelection(Qt::Vertical); });
    connect(CommandAction(Command::Transform), &QAction::triggered, map,
            &RegionMapView::TransformNumerically);
    connect(CommandAction(Command::ContextMenu), &QAction::triggered, this, [this] {
        // The widget with the focus shows its own menu; one without passes it to the window.
        QWidget* focus = focusWidget() ? focusWidget() : this;
        const QPoint at(0, focus == this ? 0 : focus->height());
        QContextMenuEvent event(QContextMenuEvent::Keyboard, at, focus->mapToGlobal(at));
        QApplication::sendEvent(focus, &event);
    });
    for (auto changed : {&QUndoStack::canUndoChanged, &QUndoStack::canRedoChanged})
        connect(stack, changed, this, &CZonewrightDlg::UpdateCommands);
    for (auto* page : {static_cast<RecordTablePage*>(m_transportPage),
                       static_cast<RecordTablePage*>(m_guildPage)})
        connect(page, &RecordTablePage::RecordSelected, this, &CZonewrightDlg::UpdateCommands);
    connect(m_regionPage, &RegionPage::RegionSelected, this, &CZonewrightDlg::UpdateCommands);
    connect(stack, &QUndoStack::cleanChanged, this, &CZonewrightDlg::UpdateCaption);
    connect(m_session, &DocumentSession::ReadFinished, this, &CZonewrightDlg::OnReadFinished);
    connect(m_session, &DocumentSession::DocumentReplaced, this, [this] {
        // The consent to rewrite a package belongs to one document, so a new document has to be
        // asked about again.
        m_packageConfirmed = false;
        ShowDocument();
        ReadSidecar();
    });
    connect(m_session, &DocumentSession::Saved, this, [this] {
        // Saved elsewhere: the picture goes with the document into the new file's sidecar.
        const QString before = m_sidecar.Path();
        // A plain save leaves the sidecar path as it was, and there is nothing to carry over.
        if (DocumentSidecar::PathFor(DocumentPath()) == before) return;
        // The sidecar is switched to the new file before the reference is set, so that the
        // placement is stored beside the new file and not the old one.
        m_sidecar.Open(DocumentPath());
        const MapReference& reference = m_regionPage->Map()->Reference();
        if (reference.Placed() && !m_sidecar.SetReference(reference.Placement()))
            m_regionPage->ShowStatus(m_sidecar.Problem());
    });
    connect(m_session, &DocumentSession::Reloaded, this, &CZonewrightDlg::OnReloaded);
    connect(m_session, &DocumentSession::DiskChanged, this, &CZonewrightDlg::OnDiskChanged);
    connect(m_edit, &DocumentEdit::RecordsChanged, this, &CZonewrightDlg::OnRecordsChanged);
    m_checkTimer = new QTimer(this);
    m_checkTimer->setSingleShot(true);
    m_checkTimer->setInterval(kCheckDelayMs);
    connect(m_checkTimer, &QTimer::timeout, this, &CZonewrightDlg::RunChecks);
    m_checker = new QFutureWatcher<std::vector<RegionProblem>>(this);
    // The result arrives here on the window's thread once the worker is done. When WaitForChecks
    // has fetched it first, OnChecked finds m_checking false and does nothing.
    connect(m_checker, &QFutureWatcherBase::finished, this, &CZonewrightDlg::OnChecked);
    // The worker reads the document: an edit, an undo or another document waits for it.
    m_edit->SetReaderWait([this] { WaitForChecks(); });
    connect(m_documentPanel->Problems(), &ProblemsPanel::ProblemChosen, this,
            &CZonewrightDlg::SelectProblem);
    connect(m_documentPanel, &DocumentPanel::FieldEdited, this, &CZonewrightDlg::ApplyRecordField);

    m_history = new QUndoView(stack, this);
    m_history->setObjectName(QStringLiteral("undoHistory"));
    m_history->setWindowFlags(Qt::Tool);
    m_history->setWindowTitle(QStringLiteral("撤销历史"));
    m_history->setEmptyLabel(QStringLiteral("<打开的文件>"));
    m_history->resize(260, 320);

    // The session's end asks about unsaved changes as the close box does.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        // Without permission to interact no question may be shown, so the session's end goes
        // ahead. Otherwise a cancelled question or a failed save stops it.
        if (manager.allowsInteraction() && !MaybeKeepChanges()) manager.cancel();
    });
}

void CZonewrightDlg::FocusFilter() {
    m_tab->setCurrentIndex(kRegionTab);
    m_regionPage->FocusNameFilter();
}

void CZonewrightDlg::NextTab() {
    // Wraps at the end: with three tabs, position 2 gives (2 + 1) % 3 = 0.
    m_tab->setCurrentIndex((m_tab->currentIndex() + 1) % m_tab->count());
}

void CZonewrightDlg::PreviousTab() {
    // The count is added before the remainder is taken, because -1 % 3 is -1 in C++. From position
    // 0 of three tabs this gives (0 + 3 - 1) % 3 = 2.
    m_tab->setCurrentIndex((m_tab->currentIndex() + m_tab->count() - 1) % m_tab->count());
}

void CZonewrightDlg::ShowHistory() {
    m_history->show();
    m_history->raise();
}

void CZonewrightDlg::ShowAbout() {
    CAboutDlg about(this);
    about.exec();
}

// Works out the state of the actions afresh from the session, the front tab, the selection and the
// map, so callers need not know what changed. A command that starts to depend on something new
// also needs a signal that leads here.
void CZonewrightDlg::UpdateCommands() {
    if (!m_guildPage) return; // the window's state changes before the pages exist
    const bool idle = !Busy();
    const bool document = idle && Document();
    const QUndoStack* stack = m_edit->Stack();
    const int tab = m_tab->currentIndex();
    // Taken from the front tab alone; a negative index means nothing is selected there. A
    // selection left on a hidden tab therefore does not enable Delete or Copy.
    const int selected = tab == kRegionTab      ? m_regionPage->SelectedRegion()
                         : tab == kTransportTab ? m_transportPage->SelectedRecord()
                                                : m_guildPage->SelectedRecord();
    const struct {
        Command command;
        bool enabled;
    } states[] = {
        {Command::Open, idle},
        {Command::Save, document},
        {Command::SaveAs, document},
        {Command::Undo, idle && stack->canUndo()},
        {Command::Redo, idle && stack->canRedo()},
        {Command::Add, document},
        {Command::Duplicate, document && selected >= 0},
        {Command::Delete, document && selected >= 0},
        {Command::Cut, document && selected >= 0},
        {Command::Copy, document && selected >= 0},
        {Command::Paste, document},
        {Command::PasteInPlace, document},
        {Command::PasteAtCursor, document},
        {Command::Fit, document},
        {Command::ZoomToSelection, document && selected >= 0 && tab == kRegionTab},
        {Command::SelectAll, document && tab == kRegionTab},
        {Command::SelectByType, document && tab == kRegionTab && !Document()->allRegions.empty()},
        {Command::Measure, tab == kRegionTab},
        {Command::ReferenceImage, document},
        {Command::FlipAcrossX, document && selected >= 0 && tab == kRegionTab},
        {Command::FlipAcrossZ, document && selected >= 0 && tab == kRegionTab},
        {Command::Transform, document && selected >= 0 && tab == kRegionTab},
        {Command::AdjustReference, document && m_regionPage->Map()->Reference().Shown()},
        {Command::Restore, isMinimized() || isMaximized()},
        {Command::Minimise, !isMinimized()},
        {Command::Maximise, !isMaximized()},
    };
    for (const auto& state : states)
        CommandAction(state.command)->setEnabled(state.enabled);
    // The map's own keys switch its snapping too: the menu shows what holds now.
    CommandAction(Command::GridSnap)->setChecked(m_regionPage->Map()->GridSnap());
    // setChecked() emits toggled() but not triggered(), and the commands are connected to
    // triggered(). Showing the map's state here thus does not switch it a second time.
    CommandAction(Command::Measure)->setChecked(m_regionPage->Map()->Measuring());
    CommandAction(Command::VertexSnap)->setChecked(m_regionPage->Map()->VertexSnap());
    CommandAction(Command::SharedBorders)->setChecked(m_regionPage->Map()->SharedBorders());
    CommandAction(Command::HeightColours)->setChecked(m_regionPage->Map()->Display().heights);
    CommandAction(Command::AdjustReference)->setChecked(m_regionPage->Map()->AdjustingReference());
}

// Sends the command to the page in front. The cast gives both branches of the inner choice a
// common type, as the two table pages are related only through RecordTablePage; the same pattern
// returns in the functions below.
void CZonewrightDlg::AddRecord() {
    const int tab = m_tab->currentIndex();
    if (tab == kRegionTab)
        m_regionPage->AddRegion();
    else
        (tab == kTransportTab ? static_cast<RecordTablePage*>(m_transportPage) : m_guildPage)
            ->AddRecord();
}

void CZonewrightDlg::DuplicateRecord() {
    const int tab = m_tab->currentIndex();
    if (tab == kRegionTab)
        m_regionPage->DuplicateSelected();
    else
        (tab == kTransportTab ? static_cast<RecordTablePage*>(m_transportPage) : m_guildPage)
            ->DuplicateSelected();
}

// The indices come from the front tab. With none or one chosen the page's own DeleteSelected
// decides what happens; from two on, the records are removed in one call with one undo text.
void CZonewrightDlg::DeleteRecord() {
    if (Busy() || !Document()) return;
    // Several chosen records go in one undo step; one keeps its page's own step and text.
    std::vector<int> indices;
    const RecordKind kind = SelectedRecords(&indices);
    if (indices.size() > 1) {
        const bool done = m_edit->RemoveRecords(
            kind, indices, QStringLiteral("删除 %1 个%2").arg(indices.size()).arg(KindName(kind)));
        ShowRefusal(done ? QString() : m_edit->LastRefusal());
        return;
    }
    const int tab = m_tab->currentIndex();
    if (tab == kRegionTab)
        m_regionPage->DeleteSelected();
    else
        (tab == kTransportTab ? static_cast<RecordTablePage*>(m_transportPage) : m_guildPage)
            ->DeleteSelected();
}

void CZonewrightDlg::ZoomToSelection() {
    m_regionPage->Map()->ZoomToSelection();
}

// Counts regions per type in a sorted map, where a type met for the first time starts at 0.
// Regions of types 0, 2, 0 give two for type 0 and one for type 2.
void CZonewrightDlg::SelectByType() {
    if (Busy() || !Document()) return;
    std::map<int32_t, int> counts;
    for (const Region* region : Document()->allRegions)
        ++counts[region->type];
    // The types of the regions selected now are offered checked.
    std::set<int32_t> checked;
    for (int index : m_regionPage->SelectedRegions())
        checked.insert(Document()->allRegions[uint32_t(index)]->type);
    auto* chooser = new RegionTypeChooser(counts, checked, this);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the answer comes later. Busy() and the document are tested again
    // because either may have changed while the chooser was up.
    connect(chooser, &QDialog::accepted, this, [this, chooser] {
        if (!Busy() && Document()) m_regionPage->SelectTypes(chooser->Chosen());
    });
    chooser->open();
}

// The panel passes both the row and the field's label. For a region the label picks the operation,
// since just two of its fields are handled here; for the table pages the row serves as the column
// number. That ties the panel's field order to the column order.
void CZonewrightDlg::ApplyRecordField(int row, const QString& field, const QString& text) {
    if (Busy() || !Document()) return;
    const int tab = m_tab->currentIndex();
    bool done = false;
    QString refusal;
    if (tab == kRegionTab) {
        done = field == QStringLiteral("名称")   ? m_regionPage->RenameSelected(text)
               : field == QStringLiteral("类型") ? m_regionPage->SetTypeOfSelected(text)
                                                 : false;
        refusal = m_regionPage->Refusal();
    } else {
        // The panel lists a box's or a building's fields in the order of its tab's columns.
        RecordTablePage* page =
            tab == kTransportTab ? static_cast<RecordTablePage*>(m_transportPage) : m_guildPage;
        done = page->ApplyCell(page->SelectedRecord(), row, text);
        refusal = page->Refusal();
    }
    // A refusal appears in the panel, next to where the value was typed; an empty text goes there
    // after a success.
    m_documentPanel->ShowRefusal(done ? QString() : refusal);
}

// Overwrites `indices` with the front tab's selection. The kind is returned even when nothing is
// selected, so callers test the vector for emptiness, not the kind.
RecordKind CZonewrightDlg::SelectedRecords(std::vector<int>* indices) const {
    const int tab = m_tab->currentIndex();
    QVector<int> chosen;
    RecordKind kind = RecordKind::Region;
    if (tab == kRegionTab) {
        chosen = m_regionPage->SelectedRegions();
    } else {
        kind = tab == kTransportTab ? RecordKind::Transport : RecordKind::GuildBuilding;
        chosen =
            (tab == kTransportTab ? static_cast<RecordTablePage*>(m_transportPage) : m_guildPage)
                ->SelectedRecords();
    }
    indices->assign(chosen.begin(), chosen.end());
    return kind;
}

// Callers pass an empty reason after a success, so that the message of an earlier refusal does not
// stay beside a command that worked.
void CZonewrightDlg::ShowRefusal(const QString& reason) {
    const int tab = m_tab->currentIndex();
    if (tab == kRegionTab)
        m_regionPage->ShowRefusal(reason);
    else
        (tab == kTransportTab ? static_cast<RecordTablePage*>(m_transportPage) : m_guildPage)
            ->ShowRefusal(reason);
}

// Cutting is copying followed by removal, in that order. If the removal is refused, the records
// stay in the document and the clipboard holds a copy, so nothing is lost.
void CZonewrightDlg::CopyRecords(bool cut) {
    if (Busy() || !Document()) return;
    std::vector<int> indices;
    const RecordKind kind = SelectedRecords(&indices);
    if (indices.empty()) {
        ShowRefusal(QStringLiteral("先选中要%1的记录。")
                        .arg(cut ? QStringLiteral("剪切") : QStringLiteral("复制")));
        return;
    }
    QMimeData* data = RecordsMimeData(*Document(), DocumentVersion(), kind, indices);
    if (!data) {
        ShowRefusal(QStringLiteral("内存不足，剪贴板没有改变。"));
        return;
    }
    // The clipboard takes ownership of `data`, so it must not be used or deleted after this call.
    QGuiApplication::clipboard()->setMimeData(data);
    if (cut && !m_edit->RemoveRecords(
                   kind, indices,
                   QStringLiteral("剪切 %1 个%2").arg(indices.size()).arg(KindName(kind)))) {
        ShowRefusal(m_edit->LastRefusal());
        return;
    }
    ShowRefusal(QString());
}

// Reads the records, moves them while they are still outside the document, appends them in one
// edit and then selects them. A clipboard that cannot be read, or a refused append, ends the
// function before any selection changes.
void CZonewrightDlg::PasteRecords(PastePlace place) {
    if (Busy() || !Document()) return;
    RecordSet records;
    QString why;
    if (!ReadRecordsMimeData(QGuiApplication::clipboard()->mimeData(), &records, &why)) {
        ShowRefusal(QStringLiteral("无法粘贴：") + why);
        return;
    }
    const double step = m_regionPage->Map()->GridStep();
    // A set for which no centre can be given is treated as if it were centred on (0, 0).
    QPointF centre = RecordSetCentre(records).value_or(QPointF());
    // With a grid step of 10 a set centred on (100, 50) moves to (110, 60), so the copy does not
    // lie exactly on its original. PasteInPlace takes neither branch and keeps the coordinates.
    if (place == PastePlace::Offset) {
        MoveRecordSet(records, step, step);
        centre += QPointF(step, step);
    } else if (place == PastePlace::AtCursor) {
        // The shift is target minus centre: a target of (30, 40) and a centre of (100, 50) give
        // (-70, -10). Adding it to the centre keeps that value true for the visibility test
        // further down.
        const QPointF by = m_regionPage->PasteTarget() - centre;
        MoveRecordSet(records, by.x(), by.y());
        centre += by;
    }
    const Region& doc = *Document();
    // The sizes before the append are the positions of the first new records. With 10 regions
    // present and 3 pasted, the new ones are 10, 11 and 12.
    const int regions = int(doc.allRegions.size());
    const int boxes = int(doc.transportBoxes.size());
    const int buildings = int(doc.guildBuildings.size());
    const size_t count = records.regions.size() + records.boxes.size() + records.buildings.size();
    if (!m_edit->AppendRecords(records, QStringLiteral("粘贴 %1 个记录").arg(count))) {
        ShowRefusal(QStringLiteral("无法粘贴：") + m_edit->LastRefusal());
        return;
    }
    // The pasted records are selected on their pages; a tab that got none gives way to the
    // first that did.
    const auto span = [](int from, size_t n) {
        QVector<int> indices;
        for (size_t i = 0; i < n; ++i)
            indices << from + int(i);
        return indices;
    };
    // Indexed by tab number, so the entries must stand in the order of the tabs.
    const bool got[] = {!records.regions.empty(), !records.boxes.empty(),
                        !records.buildings.empty()};
    if (!got[m_tab->currentIndex()])
        m_tab->setCurrentIndex(got[kRegionTab]      ? kRegionTab
                               : got[kTransportTab] ? kTransportTab
                                                    : kGuildBuildingTab);
    if (got[kRegionTab]) {
        // Selecting them brings them into view; a paste the map shows already keeps the view.
        RegionMapView* map = m_regionPage->Map();
        const double scale = map->Scale();
        // Scale and origin are noted before the selection below, which may move the view. Setting
        // them again afterwards undoes that movement when the pasted centre was already visible.
        const QPointF origin = map->ToWidget(QPointF(0, 0));
        const bool inView = map->rect().contains(map->ToWidget(centre).toPoint());
        const QVector<int> pasted = span(regions, records.regions.size());
        m_regionPage->SelectRegions(pasted, pasted.last());
        if (inView) map->SetView(scale, origin);
    }
    if (got[kTransportTab]) m_transportPage->SelectRecords(span(boxes, records.boxes.size()));
    if (got[kGuildBuildingTab])
        m_guildPage->SelectRecords(span(buildings, records.buildings.size()));
    ShowRefusal(QString());
}

// Runs after a document has been replaced. The reference is handed to the map even when the
// sidecar has none, so that the previous document's picture does not stay behind.
void CZonewrightDlg::ReadSidecar() {
    m_sidecar.Open(DocumentPath());
    RegionMapView* map = m_regionPage->Map();
    map->SetReference(m_sidecar.Reference()); // an image it cannot read is said by the map
    if (!m_sidecar.Problem().isEmpty()) m_regionPage->ShowStatus(m_sidecar.Problem());
}

void CZonewrightDlg::PlaceReferenceImage() {
    RegionMapView* map = m_regionPage->Map();
    const MapReference& reference = map->Reference();
    std::optional<MapReferencePlacement> current;
    if (reference.Placed()) current = reference.Placement();
    // A new picture first covers what the map shows.
    const QPointF topLeft = map->ToWorld(QPointF(0, 0));
    const QPointF bottomRight = map->ToWorld(QPointF(map->width(), map->height()));
    auto* dialog = new ReferenceImageDlg(current, topLeft, bottomRight, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The map gets the placement first, and it is stored only if the map accepts it. An image that
    // cannot be shown is therefore not recorded in the sidecar.
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        const std::optional<MapReferencePlacement> placement = dialog->Result();
        RegionMapView* map = m_regionPage->Map();
        if (!map->SetReference(placement)) return; // the map said why
        if (!m_sidecar.SetReference(placement)) m_regionPage->ShowStatus(m_sidecar.Problem());
    });
    dialog->open();
}

// Does two jobs. A transport selection is passed on to the region page's map whichever tab is in
// front, and a negative or outdated index clears the box there. The document panel is touched only
// if `tab` is the one in front.
void CZonewrightDlg::ShowSelectedRecord(int tab, int index) {
    if (tab == kTransportTab && Document() && index >= 0 &&
        uint32_t(index) < Document()->transportBoxes.size())
        m_regionPage->ShowTransportBox(Document()->transportBoxes[uint32_t(index)]);
    else if (tab == kTransportTab)
        m_regionPage->ShowTransportBox(nullptr);
    if (tab != m_tab->currentIndex()) return;
    // A negative index becomes a huge number here, so the test for index >= 0 below has to come
    // before `at` is used. At most one of the three pointers is set afterwards; with none set the
    // panel is cleared.
    const uint32_t at = uint32_t(index);
    const Region* region = nullptr;
    const TransportBox* box = nullptr;
    const GuildBuilding* building = nullptr;
    if (Document() && index >= 0) {
        if (tab == kRegionTab && at < Document()->allRegions.size())
            region = Document()->allRegions[at];
        else if (tab == kTransportTab && at < Document()->transportBoxes.size())
            box = Document()->transportBoxes[at];
        else if (tab == kGuildBuildingTab && at < Document()->guildBuildings.size())
            building = Document()->guildBuildings[at];
    }
    const QVector<int> regions = m_regionPage->SelectedRegions();
    // Several regions share one panel view made from their common fields. A single region goes to
    // the next branch, where its name stays editable if RegionRecordFields says so.
    if (region && regions.size() > 1) {
        QVector<RecordFields> fields;
        for (int i : regions)
            if (uint32_t(i) < Document()->allRegions.size())
                fields << RegionRecordFields(*Document()->allRegions[uint32_t(i)]);
        RecordFields common = CommonFields(fields);
        // A name belongs to one region: it stays read-only for several.
        for (RecordField& field : common)
            if (field.name == QStringLiteral("名称")) field.editable = false;
        m_documentPanel->ShowRecord(QStringLiteral("%1 个区域").arg(fields.size()), common);
    } else if (region)
        m_documentPanel->ShowRecord(RegionRecordTitle(*region), RegionRecordFields(*region));
    else if (box)
        m_documentPanel->ShowRecord(QStringLiteral("传送框 %1").arg(box->index),
                                    TransportBoxFields(*box));
    else if (building)
        m_documentPanel->ShowRecord(QStringLiteral("公会建筑 %1").arg(index),
                                    GuildBuildingFields(*building));
    else
        m_documentPanel->ClearRecord();
}

void CZonewrightDlg::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // The window manager can minimise or maximise the window without a command, and the Restore,
    // Minimise and Maximise actions depend on that state.
    if (event->type() == QEvent::WindowStateChange) UpdateCommands();
}

void CZonewrightDlg::contextMenuEvent(QContextMenuEvent* event) {
    m_contextMenu->popup(event->globalPos());
    event->accept();
}

void CZonewrightDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Menu) {
        const QWidget* focus = focusWidget() ? focusWidget() : this;
        // The Menu key has no pointer position, so the menu opens at the lower left corner of the
        // focused widget.
        m_contextMenu->popup(focus->mapToGlobal(QPoint(0, focus->height())));
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier && EnterActsInFocus()) {
        event->accept();
        return;
    }
    // QDialog turns Escape into reject(), which this class overrides to ask about unsaved changes
    // first.
    QDialog::keyPressEvent(event);
}

// Climbs from the focused widget through its parents until it meets the map or an item view. With
// the focus in a cell editor the view is found further up, so it is not the focused widget and no
// new edit starts. False means that neither was found, and the key goes on to QDialog.
bool CZonewrightDlg::EnterActsInFocus() {
    // An Enter that a list, a table (or its cell editor) or the map did not take is theirs
    // still: it must not reach the default button, where it would run the Open command.
    for (QWidget* widget = focusWidget(); widget && widget != this;
         widget = widget->parentWidget()) {
        if (widget == m_regionPage->Map()) return true;
        auto* view = qobject_cast<QAbstractItemView*>(widget);
        if (!view) continue;
        // On the view itself Enter starts editing the current cell; in an editor the cell's
        // delegate has already ended the edit.
        if (view == focusWidget() && (view->currentIndex().flags() & Qt::ItemIsEditable))
            view->edit(view->currentIndex());
        return true;
    }
    return false;
}

namespace {

// The local file a drag carries, when it carries exactly one.
QString DroppedFile(const QMimeData* data) {
    // Missing drag data counts as an empty list. No address, several of them, or one that is not a
    // local file all give an empty path, which the callers treat as nothing to open.
    const QList<QUrl> urls = data ? data->urls() : QList<QUrl>();
    return urls.size() == 1 && urls.first().isLocalFile() ? urls.first().toLocalFile() : QString();
}

// Written first by SaveLayout and compared in RestoreLayout, so bytes that are not a layout of
// this form are ignored.
constexpr quint32 kLayoutMagic = 0x5A574C31; // "ZWL1"

} // namespace

void CZonewrightDlg::dragEnterEvent(QDragEnterEvent* event) {
    // An empty path is no file, so unsuitable drags are left unaccepted, as are folders.
    if (!Busy() && QFileInfo(DroppedFile(event->mimeData())).isFile())
        event->acceptProposedAction();
}

void CZonewrightDlg::dropEvent(QDropEvent* event) {
    const QString path = DroppedFile(event->mimeData());
    // Tested again at the drop, because a read may have started since the drag entered the window.
    if (Busy() || path.isEmpty()) return;
    event->acceptProposedAction();
    if (!MaybeKeepChanges()) return;
    QSettings().setValue(kLastDirectoryKey, QFileInfo(path).absolutePath());
    OpenChosen(path);
}

// Writes the mark, the window size, the maximised flag, the number of splitters, then a name and
// state for each. RestoreLayout reads in the same order and with the same types, so the two must
// change together.
QByteArray CZonewrightDlg::SaveLayout() const {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // For a maximised window the normal size is stored, so that leaving the maximised state in a
    // later run returns to a sensible size and not to the whole screen.
    out << kLayoutMagic << (isMaximized() ? normalGeometry().size() : size()) << isMaximized();
    const QList<QSplitter*> splitters = m_regionPage->findChildren<QSplitter*>();
    out << qint32(splitters.size());
    for (const QSplitter* splitter : splitters)
        out << splitter->objectName() << splitter->saveState();
    return bytes;
}

void CZonewrightDlg::RestoreLayout(const QByteArray& layout) {
    QDataStream in(layout);
    quint32 magic = 0;
    QSize size;
    bool maximized = false;
    qint32 count = 0;
    in >> magic >> size >> maximized >> count;
    // Empty or cut-off data sets the stream's status, and a foreign layout fails the comparison.
    // In both cases nothing has been applied yet, and the window keeps its default layout.
    if (in.status() != QDataStream::Ok || magic != kLayoutMagic) return;
    if (size.isValid()) resize(size.expandedTo(minimumSize()));
    if (maximized) setWindowState(windowState() | Qt::WindowMaximized);
    // The status is checked in each round, so a wrong count cannot keep the loop going past the
    // end of the data. A splitter whose name no longer exists is read and skipped, which keeps the
    // stream in step for the next one.
    for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QString name;
        QByteArray state;
        in >> name >> state;
        if (auto* splitter = m_regionPage->findChild<QSplitter*>(name))
            splitter->restoreState(state);
    }
}

// Keeps a plain pointer and takes no ownership, so the chooser must outlive its use here; null
// returns to the built-in one. SetQuestions follows the same rule.
void CZonewrightDlg::SetFileChooser(RegionFileChooser* chooser) {
    m_chooser = chooser ? chooser : m_dialogChooser.get();
}

void CZonewrightDlg::SetQuestions(DialogQuestions* questions) {
    m_questions = questions ? questions : m_desktopQuestions.get();
}

QString CZonewrightDlg::InitialDirectory() {
    const QString last = QSettings().value(kLastDirectoryKey).toString();
    // A remembered folder that has since been removed falls back to the home folder.
    if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
    return QDir::homePath();
}

bool CZonewrightDlg::IsModified() const {
    return !m_edit->Stack()->isClean();
}

// The gate before the document is replaced or the window closes: true means go on. The open editor
// is committed first, because its value would otherwise be missed by IsModified().
bool CZonewrightDlg::MaybeKeepChanges() {
    // A value typed into a cell and not yet confirmed is an edit like any other.
    CellDelegate::CommitOpenEditor(QApplication::focusWidget());
    if (!IsModified()) return true;
    const QString title =
        DocumentPath().isEmpty() ? QStringLiteral("新文档") : QFileInfo(DocumentPath()).fileName();
    switch (m_questions->AskUnsaved(this, title)) {
    case DialogQuestions::Unsaved::Save:
        // A save that fails or is cancelled returns false, so the caller stops and the unsaved
        // changes remain in the window.
        return OnSave();
    case DialogQuestions::Unsaved::Discard:
        m_session->DiscardRecovery(); // the user dropped them: nothing to offer after a crash
        return true;
    case DialogQuestions::Unsaved::Cancel:
        break;
    }
    return false;
}

void CZonewrightDlg::OnOpen() {
    if (Busy() || !MaybeKeepChanges()) return;
    QString filePath;
    if (!m_chooser->Choose(this, InitialDirectory(), &filePath)) return;
    // The folder is remembered as soon as a file is chosen, even if reading it fails afterwards.
    QSettings().setValue(kLastDirectoryKey, QFileInfo(filePath).absolutePath());
    OpenChosen(filePath);
}

// Lists the region files of a package and lets the user pick one. `*path` is written only on
// success, as the package's absolute path, a colon and the entry name, the form SplitPackageEntry
// takes apart again.
bool CZonewrightDlg::ChoosePackageEntry(const QString& package, QString* path) {
    char packPath[MAX_PATH_LEN];
    VStrCopyCut(packPath, sizeof packPath, EngineText(package));
    RegionPackageMount mount;
    QStringList names;
    if (mount.Open(packPath) == PackageEntryError::None)
        for (const std::string& name : mount.RegionEntries())
            names << FromEngineText(name.c_str());
    else
        return ShowWarning(
            QStringLiteral("packageFailureBox"),
            QStringLiteral("无法打开软件包 %1。").arg(QDir::toNativeSeparators(package)),
            QStringLiteral("它不是软件包，已经损坏，或者正被其他程序修改。"));
    if (names.isEmpty())
        return ShowWarning(QStringLiteral("packageFailureBox"),
                           QStringLiteral("软件包 %1 中没有区域文件（*.clt）。")
                               .arg(QDir::toNativeSeparators(package)),
                           QString());
    QString name;
    if (!m_questions->ChooseEntry(this, package, names, &name)) return false;
    *path = QFileInfo(package).absoluteFilePath() + QLatin1Char(':') + name;
    return true;
}

// Returns false in every case, so that a failing function can report and return in one statement.
// The box opens without blocking and deletes itself when closed; the code after the call runs
// while it is still on screen.
bool CZonewrightDlg::ShowWarning(const QString& objectName, const QString& text,
                                 const QString& details) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Zonewright"), text,
                                QMessageBox::Ok, this);
    box->setObjectName(objectName);
    // Paths and reasons come from the file system and the files: no markup of ours. The
    // informative label has no plain mode of its own, so its text goes escaped.
    box->setTextFormat(Qt::PlainText);
    if (!details.isEmpty())
        box->setInformativeText(Qt::convertFromPlainText(details, Qt::WhiteSpaceNormal));
    box->button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return false;
}

// True from a visible window means that the read has started, not that it succeeded; the outcome
// comes through OnReadFinished. With the window hidden the file is read before returning, and the
// result is that of ShowRead.
bool CZonewrightDlg::OpenChosen(const QString& chosen) {
    if (Busy()) return false;
    // A package opens one of its region files, which the user picks.
    QString path = chosen;
    if (IsPackageFile(chosen) && !ChoosePackageEntry(chosen, &path)) return false;
    // Before the window shows (the file given at start) there is nothing to paint.
    if (!isVisible()) return ShowRead(DocumentSession::ReadNow(path));
    // While the window shows, the read runs on a worker so that the window keeps painting;
    // the window takes no commands meanwhile, and a read that takes long shows that it is
    // under way.
    if (!m_session->StartRead(path)) return false;
    // A range from 0 to 0 makes the bar show activity without a percentage, since the length of
    // the read is not known here.
    m_progress = new QProgressDialog(
        QStringLiteral("正在读入 %1 ...").arg(QFileInfo(path).fileName()), QString(), 0, 0, this);
    m_progress->setObjectName(QStringLiteral("loadProgress"));
    m_progress->setWindowTitle(QStringLiteral("Zonewright"));
    m_progress->setWindowModality(Qt::WindowModal);
    m_progress->setCancelButton(nullptr);
    m_progress->setMinimumDuration(kProgressDelayMs);
    // The session is busy from now on, so this disables the commands that need it idle.
    UpdateCommands();
    return true;
}

void CZonewrightDlg::OnReadFinished() {
    // The window-modal progress dialog goes first, so that it does not stand in the way of a
    // question or warning from ShowRead.
    delete m_progress;
    m_progress = nullptr;
    UpdateCommands();
    ShowRead(m_session->TakeRead());
}

// Decides by the read's state: a complete one is adopted, a partial one only if the user agrees,
// and a refused one is reported. When the user declines or the read is refused, the current
// document stays and the recent list is unchanged.
bool CZonewrightDlg::ShowRead(DocumentRead read) {
    m_readPath = read.path;
    m_readFailure = read.reason;
    // Copied because `read` is moved into the session below, while the path is still needed after
    // that for the recent list.
    const QString path = read.path;
    switch (read.state) {
    case DocumentRead::State::Complete:
        break;
    case DocumentRead::State::Partial:
        if (!m_questions->AskShowPartial(this, path, read.reason)) return false;
        break;
    case DocumentRead::State::Refused:
        // Nothing was read, so there is nothing to show: the current document stays.
        return ShowWarning(
            QStringLiteral("loadFailureBox"),
            QStringLiteral("无法读入区域文件 %1。").arg(QDir::toNativeSeparators(path)),
            read.reason + QStringLiteral("\n当前的文档保持不变。"));
    }
    m_session->Adopt(std::move(read));
    AddRecentFile(path);
    return true;
}

// Reads on the calling thread and adopts the result in whatever state it is, without a question.
// It suits the start and the screenshots; the return value tells whether the read was complete,
// and m_readFailure keeps the reason.
bool CZonewrightDlg::OpenPath(const QString& path) {
    DocumentRead read = DocumentSession::ReadNow(path);
    m_readPath = path;
    m_readFailure = read.reason;
    const bool complete = read.state == DocumentRead::State::Complete;
    m_session->Adopt(std::move(read));
    return complete;
}

void CZonewrightDlg::OpenAtStart(const QString& path) {
    if (IsPackageFile(path)) {
        // A package needs a question about its entry, so the opening waits for the event loop. A
        // plain file is read at once, before the window shows.
        QTimer::singleShot(0, this, [this, path] { OpenChosen(path); });
        return;
    }
    if (!OpenPath(path)) ReportLoadFailure();
}

// Goes through the copies left by programs that stopped and offers them one by one. Declining
// removes that copy for good, while a copy that fails to restore is kept and the next one is
// offered. Returns whether one was restored.
bool CZonewrightDlg::OfferRecovery() {
    bool restored = false;
    const std::vector<DocumentRecovery> stale = DocumentSession::StaleRecoveries();
    // The question must not wait unseen behind a minimised window.
    if (!stale.empty() && isMinimized()) showNormal();
    for (const DocumentRecovery& recovery : stale) {
        // One document at a time: once one is restored, the others wait for the next start.
        if (restored || Busy()) break;
        const QString source = recovery.source.isEmpty()
                                   ? QStringLiteral("新文档")
                                   : QDir::toNativeSeparators(recovery.source);
        const QString details = QStringLiteral("%1，%2 保存的副本，撤销位置第 %3 步。")
                                    .arg(source, QLocale().toString(recovery.written.toLocalTime(),
                                                                    QLocale::ShortFormat))
                                    .arg(recovery.undoIndex);
        if (!m_questions->AskRecover(this, details)) {
            DocumentSession::RemoveRecovery(recovery);
            continue;
        }
        restored = m_session->Restore(recovery);
        if (!restored)
            ShowWarning(QStringLiteral("recoveryFailureBox"),
                        QStringLiteral("无法恢复 %1 的修改。").arg(source),
                        QStringLiteral("恢复副本无法读入，它仍留在 %1。")
                            .arg(QDir::toNativeSeparators(recovery.copyPath)));
    }
    return restored;
}

void CZonewrightDlg::OnReloaded() {
    ShowWarning(
        QStringLiteral("reloadedBox"),
        QStringLiteral("已从磁盘重新读入 %1。").arg(QDir::toNativeSeparators(m_session->Path())),
        QStringLiteral("另一个程序修改了这个文件，而文档没有未保存的修改。"
                       "重新读入之前的撤销历史已清除。"));
}

void CZonewrightDlg::OnDiskChanged() {
    // Looks at the disk at this moment to choose between the two texts, gone or changed.
    const bool gone = !FileIdentity::Of(m_session->Path()).exists;
    ShowWarning(QStringLiteral("diskChangedBox"),
                (gone ? QStringLiteral("文件 %1 已被其他程序删除或移走。")
                      : QStringLiteral("文件 %1 已被其他程序修改。"))
                    .arg(QDir::toNativeSeparators(m_session->Path())),
                QStringLiteral("文档中的修改还没有保存。保存时会询问是覆盖、另存为还是取消。"));
}

bool CZonewrightDlg::OnSave() {
    if (Busy() || !Document()) return false;
    // What the table shows is what is saved, also a value still in its cell's editor.
    CellDelegate::CommitOpenEditor(QApplication::focusWidget());
    // A document without a path or with version 0 has no target of its own to write to, so the
    // user is asked for one.
    if (DocumentPath().isEmpty() || DocumentVersion() == 0) return OnSaveAs();
    return SaveDocument(DocumentPath(), DocumentVersion(), false);
}

bool CZonewrightDlg::OnSaveAs() {
    if (Busy() || !Document()) return false;
    CellDelegate::CommitOpenEditor(QApplication::focusWidget());
    QString path = DocumentPath().isEmpty()
                       ? QDir(InitialDirectory()).filePath(QStringLiteral("region.clt"))
                       : DocumentPath();
    // Version 0 means that the document has none yet; the newest is then proposed.
    // ChooseSaveTarget may change both the path and the version in place.
    int version = DocumentVersion() ? DocumentVersion() : Region::MAX_VERSION;
    if (!m_questions->ChooseSaveTarget(this, QString(), DocumentVersion(), &path, &version))
        return false;
    return SaveDocument(path, version, true);
}

// Asks its questions in a fixed order: incomplete data, version, problems found, package, and
// finally a file changed on disk. A "no" to one of them returns false with nothing written by this
// call. `path` is a copy because the version question may change it.
bool CZonewrightDlg::SaveDocument(QString path, int version, bool versionChosen) {
    if (!DocumentComplete() &&
        !m_questions->ConfirmSave(this, DialogQuestions::Caution::Incomplete, m_session->Failure()))
        return false;
    // First a version that holds the data, then the questions about what is written: each is
    // asked once, and only for a save that can happen. A version the user chose stays the
    // proposal when it cannot; in place of the file's own the newest is proposed.
    while (!RegionWriter::CheckSavable(*Document(), version) &&
           IsVersionRefusal(Document()->GetLastError())) {
        // The loop repeats for refusals that concern the version; others leave it and surface in
        // Save() below. If the file's own version cannot hold the data, the first proposal is
        // MAX_VERSION. After that the user's last choice is proposed again, because versionChosen
        // is then true.
        int other = versionChosen ? version : Region::MAX_VERSION;
        if (!m_questions->ChooseSaveTarget(this, SaveFailureText(*Document(), version),
                                           DocumentVersion(), &path, &other))
            return false;
        version = other;
        versionChosen = true;
    }
    // An active timer means that there are edits not yet checked. Checking now and waiting for the
    // result makes the question below speak of the records that will be written.
    if (m_checkTimer->isActive()) RunChecks();
    WaitForChecks();
    if (!m_problems.empty() &&
        !m_questions->ConfirmSave(this, DialogQuestions::Caution::Problems,
                                  QStringLiteral("%1 个问题，第一个是：%2")
                                      .arg(m_problems.size())
                                      .arg(ProblemsPanel::Describe(m_problems.front()))))
        return false;
    // Replacing a file inside a package rewrites the package, so the user says yes once.
    QString package, entry;
    const bool inPackage = SplitPackageEntry(path, &package, &entry);
    if (inPackage && !m_packageConfirmed) {
        if (!m_questions->ConfirmSave(this, DialogQuestions::Caution::PackageEntry,
                                      QStringLiteral("替换软件包 %1 中的 %2？")
                                          .arg(QDir::toNativeSeparators(package), entry)))
            return false;
        // Holds until DocumentReplaced resets it, so repeated saves of one document into a package
        // ask once.
        m_packageConfirmed = true;
    }
    const QString where =
        inPackage ? QStringLiteral("无法保存到软件包 %1 中的 %2。")
                        .arg(QDir::toNativeSeparators(package), entry)
                  : QStringLiteral("无法保存到 %1。").arg(QDir::toNativeSeparators(path));
    // Completeness and path are noted before saving because Save() may change both; the
    // comparisons after the loop need the old values.
    const bool wasComplete = DocumentComplete();
    const QString before = DocumentPath();
    // The first attempt does not overwrite a file that changed on disk; the flag is set only after
    // the user has agreed to it.
    bool overwrite = false;
    for (;;) {
        switch (m_session->Save(path, version, overwrite)) {
        case DocumentSession::SaveResult::Saved:
            break;
        case DocumentSession::SaveResult::ChangedOnDisk:
            switch (m_questions->AskChangedOnDisk(this, path)) {
            case DialogQuestions::ChangedOnDisk::Overwrite:
                overwrite = true;
                // Continues the outer loop with `overwrite` set. After a success the break leaves
                // just the switch, and the one behind the switch ends the loop.
                continue;
            case DialogQuestions::ChangedOnDisk::SaveAs:
                // Starts again from the choice of a target, so the new file gets the same checks
                // and a fresh `overwrite`.
                return OnSaveAs();
            case DialogQuestions::ChangedOnDisk::Cancel:
                return false;
            }
            return false;
        case DocumentSession::SaveResult::Refused: // checked above; the writer says why
        case DocumentSession::SaveResult::PackageBusy:
        case DocumentSession::SaveResult::Failed:
            return ShowWarning(QStringLiteral("saveFailureBox"), where, m_session->SaveFailure());
        }
        break;
    }
    if (path != before) AddRecentFile(path);
    // The file now holds exactly the records shown: the incomplete marks go.
    if (!wasComplete) ShowDocument();
    m_documentPanel->SetDocument(Document(), DocumentPath(), DocumentComplete(),
                                 m_session->Failure());
    ShowCurrentRecord(); // the selection stays, and so does its record in the panel
    UpdateCaption();
    return true;
}

void CZonewrightDlg::UpdateCaption() {
    if (DocumentPath().isEmpty() && !Document()) {
        setWindowTitle(QStringLiteral("Zonewright"));
    } else {
        const QString name = DocumentPath().isEmpty() ? QStringLiteral("新文档")
                                                      : QFileInfo(DocumentPath()).fileName();
        // Qt shows "[*]" as an asterisk while the window is marked as modified and hides it
        // otherwise, so an edited region.clt reads "region.clt* - Zonewright".
        setWindowTitle(QStringLiteral("%1[*] - Zonewright").arg(name));
    }
    setWindowModified(IsModified());
}

// The Close command, Escape and the window's close box all end up here, so the question about
// unsaved changes has one place. Returning without calling the base leaves the window open.
void CZonewrightDlg::reject() {
    if (Busy() || !MaybeKeepChanges()) return;
    QDialog::reject();
}

QString CZonewrightDlg::IncompleteText() const {
    // The tab only says where reading stopped; the whole reason would crowd out the records on
    // a narrow page, and the document panel beside the tabs shows it in full.
    if (DocumentComplete()) return QString();
    // A line number of 0 means that the place of the error is not known, which selects the text
    // without a line.
    const int line = Document() ? Document()->GetLastErrorLine() : 0;
    return line > 0
               ? QStringLiteral("读入不完整：第 %1 行出错，这里只有出错之前读入的记录。").arg(line)
               : QStringLiteral("读入不完整，这里只有出错之前读入的记录。");
}

// Refreshes the whole window from the session's document, which may be null, as it can be during
// construction. Pages, panel, checks, caption and commands are all updated here, so callers need
// no follow-up calls for them.
void CZonewrightDlg::ShowDocument() {
    const QString incomplete = IncompleteText();
    m_regionPage->SetDocument(Document(), incomplete, m_session->Failure());
    m_transportPage->SetDocument(Document(), incomplete, m_session->Failure());
    m_guildPage->SetDocument(Document(), incomplete, m_session->Failure());
    m_documentPanel->SetDocument(Document(), DocumentPath(), DocumentComplete(),
                                 m_session->Failure());
    RunChecks();
    UpdateCaption();
    UpdateCommands();
}

void CZonewrightDlg::RunChecks() {
    // This run covers the edits the timer was waiting for, so a second run right after it is not
    // needed.
    m_checkTimer->stop();
    WaitForChecks(); // one check at a time
    const Region* document = Document();
    if (!document) {
        m_problems.clear();
        m_documentPanel->Problems()->SetProblems(m_problems);
        return;
    }
    // The warnings come from the document's source, which only this thread reads; the worker
    // reads the records alone, and every change of them waits for it (SetReaderWait).
    auto warnings =
        std::make_shared<const std::vector<RegionWarning>>(RegionWarningsHolding(*document));
    // Set before the worker starts, because WaitForChecks and OnChecked ignore a result while it
    // is false.
    m_checking = true;
    // The options hold a bare pointer to the warnings. The lambda's copy of the shared pointer
    // keeps them alive until the check has finished, after this function has returned.
    m_checker->setFuture(QtConcurrent::run([document, warnings] {
        RegionCheckOptions options;
        options.warnings = warnings.get();
        return CheckDocument(*document, options);
    }));
}

// Blocks until the worker is done and then shows the result at once, without waiting for the
// finished signal. On return m_checking is false, and the document may be changed.
void CZonewrightDlg::WaitForChecks() {
    if (!m_checking) return;
    m_checker->waitForFinished();
    OnChecked();
}

void CZonewrightDlg::OnChecked() {
    if (!m_checking) return; // shown already by WaitForChecks
    m_checking = false;
    m_problems = m_checker->result();
    m_documentPanel->Problems()->SetProblems(m_problems);
}

// Brings the tab to the front before selecting, so that the record panel follows the selection. A
// problem of the document as a whole has no record and changes nothing.
void CZonewrightDlg::SelectProblem(RegionRecordKind kind, int index, int point) {
    switch (kind) {
    case RegionRecordKind::Region:
        m_tab->setCurrentIndex(kRegionTab);
        m_regionPage->SelectRegion(index);
        m_regionPage->SelectPoint(point);
        break;
    case RegionRecordKind::TransportBox:
        m_tab->setCurrentIndex(kTransportTab);
        m_transportPage->SelectRecord(index);
        break;
    case RegionRecordKind::GuildBuilding:
        m_tab->setCurrentIndex(kGuildBuildingTab);
        m_guildPage->SelectRecord(index);
        break;
    case RegionRecordKind::Document:
        break;
    }
}

// Follows an edit, undo or redo. A structural change reloads the page because positions have
// shifted, while changed region values refresh just the rows from `first` to `last`.
void CZonewrightDlg::OnRecordsChanged(RecordKind kind, int first, int last, bool structural) {
    // Starting a running timer restarts it, so a quick series of edits is checked once,
    // kCheckDelayMs after the last of them.
    m_checkTimer->start();
    const QString incomplete = IncompleteText();
    if (kind == RecordKind::Region) {
        if (structural) {
            // Read before SetDocument, which reloads the page and may drop the selection.
            const int selected = m_regionPage->SelectedRegion();
            m_regionPage->SetDocument(Document(), incomplete, m_session->Failure());
            const int count = int(Document()->allRegions.size());
            // With region 4 of 5 selected and region 2 deleted, four remain and min(2, 3) selects
            // 2. A selection before `first` keeps its position. Deleting the last remaining region
            // gives min(0, -1) = -1, which stands for no selection.
            m_regionPage->SelectRegion(selected >= first ? std::min(first, count - 1) : selected);
        } else {
            m_regionPage->UpdateRegions(first, last);
        }
    } else {
        RecordTablePage* page = kind == RecordKind::Transport
                                    ? static_cast<RecordTablePage*>(m_transportPage)
                                    : m_guildPage;
        const int selected = page->SelectedRecord();
        page->SetDocument(Document(), incomplete, m_session->Failure());
        const int count = kind == RecordKind::Transport ? int(Document()->transportBoxes.size())
                                                        : int(Document()->guildBuildings.size());
        // The table pages reload after value changes too, so the old position is selected again.
        // It moves by the same rule as for regions when records were added or removed.
        page->SelectRecord(structural && selected >= first ? std::min(first, count - 1) : selected);
    }
    // The counts in the summary may have changed, and the record panel shows the current tab's
    // selection again.
    m_documentPanel->SetDocument(Document(), DocumentPath(), DocumentComplete(),
                                 m_session->Failure());
    ShowCurrentRecord();
}

// Feeds the front tab's present selection through ShowSelectedRecord. It serves when the tab or
// the record's values changed but no page reported a new selection.
void CZonewrightDlg::ShowCurrentRecord() {
    const int tab = m_tab->currentIndex();
    ShowSelectedRecord(tab, tab == kRegionTab      ? m_regionPage->SelectedRegion()
                            : tab == kTransportTab ? m_transportPage->SelectedRecord()
                                                   : m_guildPage->SelectedRecord());
}

void CZonewrightDlg::ReportLoadFailure() {
    // A read that gave records shows them, marked; one that gave none left nothing to show.
    const bool shown = Document() && DocumentPath() == m_readPath;
    const QString where = QDir::toNativeSeparators(m_readPath);
    ShowWarning(
        QStringLiteral("loadFailureBox"),
        shown ? QStringLiteral("无法完整读入区域文件 %1。").arg(where)
              : QStringLiteral("无法读入区域文件 %1。").arg(where),
        m_readFailure +
            (shown ? QStringLiteral("\n出错之前读入的记录仍然显示，并标为不完整。") : QString()));
}
