#include "zonewrightdlg.h"

#include "aboutdlg.h"
#include "dialogunits.h"
#include "documentpanel.h"
#include "guildbuildingpage.h"
#include "recordfields.h"
#include "regionfilechooser.h"
#include "regionpage.h"
#include "transportpage.h"
#include "zonewrightres.h"

#include "include/vtextconv.h"
#include "region/region.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QStyle>
#include <QTabWidget>
#include <QTextDocument>

namespace {

// Template 102, in dialog units.
constexpr int kDialogWidth = 320;
constexpr int kDialogHeight = 200;
constexpr QRect kOpenRect(7, 7, 50, 14);
constexpr QRect kSaveRect(61, 7, 50, 14);
constexpr QRect kTabRect(7, 25, 104, 168);
// The document panel fills the template's free area beside the tabs.
constexpr QRect kDocumentRect(115, 25, 198, 168);

const char kLastDirectoryKey[] = "Open/LastDirectory";

// The tabs in the template's order.
constexpr int kRegionTab = 0;
constexpr int kTransportTab = 1;
constexpr int kGuildBuildingTab = 2;

QRect ToPixels(const DialogUnits& du, const QRect& r) {
    return du.Rect(r.x(), r.y(), r.width(), r.height());
}

} // namespace

int CZonewrightDlg::s_liveDocuments = 0;

QPoint MinimisedIconOrigin(const QSize& client, const QSize& icon) {
    // C++ division truncates towards zero, as the window system's does.
    return QPoint((client.width() - icon.width() + 1) / 2,
                  (client.height() - icon.height() + 1) / 2);
}

CZonewrightDlg::CZonewrightDlg(QWidget* parent, StartState start)
    : QDialog(parent), m_hIcon(zw::LoadIconResource(zw::IDR_MAINFRAME)),
      m_dialogChooser(std::make_unique<DialogRegionFileChooser>()), m_start(start) {
    m_chooser = m_dialogChooser.get();
    CreateControls();
    OnInitDialog();
}

CZonewrightDlg::~CZonewrightDlg() {
    ReleaseDocument();
}

void CZonewrightDlg::CreateControls() {
    setObjectName(QStringLiteral("zonewrightDialog"));
    setWindowTitle(QStringLiteral("Zonewright"));
    // An application window: its own taskbar entry, minimise and maximise boxes, resizable.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setFont(DialogFont());

    m_openButton = new QPushButton(QStringLiteral("打开"), this);
    m_openButton->setObjectName(QStringLiteral("openButton"));
    m_openButton->setProperty("controlId", zw::IDOK);
    m_openButton->setDefault(true);
    connect(m_openButton, &QPushButton::clicked, this, &CZonewrightDlg::OnOpen);

    // The dialog's cancel button: nothing is written, the dialog just ends.
    m_saveButton = new QPushButton(QStringLiteral("保存"), this);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    m_saveButton->setProperty("controlId", zw::IDCANCEL);
    connect(m_saveButton, &QPushButton::clicked, this, &QDialog::reject);

    m_tab = new QTabWidget(this);
    m_tab->setObjectName(QStringLiteral("tabControl"));
    m_tab->setProperty("controlId", zw::IDC_TAB);

    m_documentPanel = new DocumentPanel(this);
    m_documentPanel->setProperty("controlId", zw::IDC_DOCUMENT);

    const DialogUnits du(font());
    resize(du.Size(kDialogWidth, kDialogHeight));
    setMinimumSize(du.Size(kDialogWidth, kDialogHeight));
    PlaceControls();
}

void CZonewrightDlg::OnInitDialog() {
    SetUpSystemMenu();
    setWindowIcon(m_hIcon);
    if (m_start == StartState::Minimised) setWindowState(windowState() | Qt::WindowMinimized);
    SetUpTabs();
    ShowDocument();
}

void CZonewrightDlg::SetUpSystemMenu() {
    const QString strAboutMenu = zw::LoadStringResource(zw::IDS_ABOUTBOX);
    Q_ASSERT(!strAboutMenu.isEmpty());
    m_systemMenu = new QMenu(this);
    m_systemMenu->setObjectName(QStringLiteral("systemMenu"));
    const struct {
        const char16_t* text;
        unsigned id;
    } commands[] = {
        {u"还原(&R)", zw::SC_RESTORE},    {u"最小化(&N)", zw::SC_MINIMIZE},
        {u"最大化(&X)", zw::SC_MAXIMIZE}, {nullptr, 0},
        {u"关闭(&C)", zw::SC_CLOSE},
    };
    for (const auto& command : commands) {
        if (!command.text) {
            m_systemMenu->addSeparator();
            continue;
        }
        QAction* action = m_systemMenu->addAction(QString::fromUtf16(command.text));
        action->setData(command.id);
    }
    if (!strAboutMenu.isEmpty()) {
        m_systemMenu->addSeparator();
        m_systemMenu->addAction(strAboutMenu)->setData(zw::IDM_ABOUTBOX);
    }
    connect(m_systemMenu, &QMenu::aboutToShow, this, [this] {
        for (QAction* action : m_systemMenu->actions()) {
            const unsigned id = action->data().toUInt();
            if (id == zw::SC_RESTORE)
                action->setEnabled(isMinimized() || isMaximized());
            else if (id == zw::SC_MINIMIZE)
                action->setEnabled(!isMinimized());
            else if (id == zw::SC_MAXIMIZE)
                action->setEnabled(!isMaximized());
        }
    });
    connect(m_systemMenu, &QMenu::triggered, this,
            [this](QAction* action) { OnSysCommand(action->data().toUInt()); });
    // The keyboard ways in: the menu key (keyPressEvent) and Shift+F10.
    auto* shiftF10 = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
    connect(shiftF10, &QShortcut::activated, this,
            [this] { m_systemMenu->popup(mapToGlobal(QPoint(0, 0))); });
}

void CZonewrightDlg::SetUpTabs() {
    m_regionPage = new RegionPage;
    m_transportPage = new TransportPage;
    m_guildPage = new GuildBuildingPage;
    m_tab->insertTab(kRegionTab, m_regionPage, QStringLiteral("Region"));
    m_tab->insertTab(kTransportTab, m_transportPage, QStringLiteral("Transport"));
    m_tab->insertTab(kGuildBuildingTab, m_guildPage, QStringLiteral("GuildBuildings"));
    connect(m_regionPage, &RegionPage::RegionSelected, this,
            [this](int index) { ShowSelectedRecord(kRegionTab, index); });
    connect(m_transportPage, &TransportPage::RecordSelected, this,
            [this](int index) { ShowSelectedRecord(kTransportTab, index); });
    connect(m_guildPage, &GuildBuildingPage::RecordSelected, this,
            [this](int index) { ShowSelectedRecord(kGuildBuildingTab, index); });
}

void CZonewrightDlg::ShowSelectedRecord(int tab, int index) {
    const uint32_t at = uint32_t(index);
    const Region* region = nullptr;
    const TransportBox* box = nullptr;
    const GuildBuilding* building = nullptr;
    if (m_pRegion && index >= 0) {
        if (tab == kRegionTab && at < m_pRegion->allRegions.size())
            region = m_pRegion->allRegions[at];
        else if (tab == kTransportTab && at < m_pRegion->transportBoxes.size())
            box = m_pRegion->transportBoxes[at];
        else if (tab == kGuildBuildingTab && at < m_pRegion->guildBuildings.size())
            building = m_pRegion->guildBuildings[at];
    }
    if (tab == kTransportTab) m_regionPage->ShowTransportBox(box);
    if (region)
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

void CZonewrightDlg::PlaceControls() {
    const DialogUnits du(font());
    const QSize grow = size() - du.Size(kDialogWidth, kDialogHeight);
    m_openButton->setGeometry(ToPixels(du, kOpenRect));
    m_saveButton->setGeometry(ToPixels(du, kSaveRect));
    // The tabs take every pixel the window grows by; the panel keeps its width at the right.
    m_tab->setGeometry(ToPixels(du, kTabRect).adjusted(0, 0, grow.width(), grow.height()));
    m_documentPanel->setGeometry(
        ToPixels(du, kDocumentRect).translated(grow.width(), 0).adjusted(0, 0, 0, grow.height()));
}

void CZonewrightDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    PlaceControls();
}

void CZonewrightDlg::paintEvent(QPaintEvent* event) {
    if (isMinimized())
        PaintMinimisedIcon();
    else
        QDialog::paintEvent(event);
}

void CZonewrightDlg::PaintMinimisedIcon() {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const int cx = style()->pixelMetric(QStyle::PM_LargeIconSize);
    const QSize iconSize(cx, cx);
    m_hIcon.paint(&painter, QRect(MinimisedIconOrigin(rect().size(), iconSize), iconSize));
}

void CZonewrightDlg::contextMenuEvent(QContextMenuEvent* event) {
    m_systemMenu->popup(event->globalPos());
    event->accept();
}

void CZonewrightDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Menu) {
        const QWidget* focus = focusWidget() ? focusWidget() : this;
        m_systemMenu->popup(focus->mapToGlobal(QPoint(0, focus->height())));
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CZonewrightDlg::OnSysCommand(unsigned id) {
    if ((id & zw::kSysCommandMask) == zw::IDM_ABOUTBOX) {
        CAboutDlg dlgAbout(this);
        dlgAbout.exec();
        return;
    }
    switch (id & zw::kSysCommandMask) {
    case zw::SC_MINIMIZE:
        showMinimized();
        break;
    case zw::SC_MAXIMIZE:
        showMaximized();
        break;
    case zw::SC_RESTORE:
        showNormal();
        break;
    case zw::SC_CLOSE:
        reject();
        break;
    default:
        break;
    }
}

void CZonewrightDlg::SetFileChooser(RegionFileChooser* chooser) {
    m_chooser = chooser ? chooser : m_dialogChooser.get();
}

QString CZonewrightDlg::InitialDirectory() {
    const QString last = QSettings().value(kLastDirectoryKey).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
    return QDir::homePath();
}

void CZonewrightDlg::OnOpen() {
    NewDocument();
    ShowDocument();
    QString filePath;
    if (!m_chooser->Choose(this, InitialDirectory(), &filePath)) return;
    QSettings().setValue(kLastDirectoryKey, QFileInfo(filePath).absolutePath());
    if (!LoadDocument(filePath)) ReportLoadFailure();
}

bool CZonewrightDlg::OpenPath(const QString& path) {
    NewDocument();
    return LoadDocument(path);
}

void CZonewrightDlg::NewDocument() {
    ReleaseDocument();
    m_pRegion = new Region;
    if (m_pRegion) ++s_liveDocuments;
}

void CZonewrightDlg::ReleaseDocument() {
    m_complete = true;
    m_path.clear();
    m_failure.clear();
    if (!m_pRegion) return;
    // The views point into the document, so they let go of it first.
    Region* old = m_pRegion;
    m_pRegion = nullptr;
    ShowDocument();
    delete old;
    --s_liveDocuments;
}

bool CZonewrightDlg::LoadDocument(const QString& filePath) {
    m_path = filePath;
    if (!m_pRegion) {
        m_complete = false;
        m_failure = QStringLiteral("内存不足，无法建立区域文档。");
        ShowDocument();
        return false;
    }
    const VString strResFile = VToString(reinterpret_cast<const char16_t*>(filePath.utf16()));
    m_complete = m_pRegion->Load(strResFile);
    m_failure = m_complete ? QString() : LoadFailureText(*m_pRegion);
    ShowDocument();
    return m_complete;
}

void CZonewrightDlg::ShowDocument() {
    // The tab only says where reading stopped; the whole reason would crowd out the records on
    // a narrow page, and the document panel beside the tabs shows it in full.
    QString incomplete;
    if (!m_complete) {
        const int line = m_pRegion ? m_pRegion->GetLastErrorLine() : 0;
        incomplete =
            line > 0
                ? QStringLiteral("读入不完整：第 %1 行出错，这里只有出错之前读入的记录。").arg(line)
                : QStringLiteral("读入不完整，这里只有出错之前读入的记录。");
    }
    m_regionPage->SetDocument(m_pRegion, incomplete, m_failure);
    m_transportPage->SetDocument(m_pRegion, incomplete, m_failure);
    m_guildPage->SetDocument(m_pRegion, incomplete, m_failure);
    m_documentPanel->SetDocument(m_pRegion, m_path, m_complete, m_failure);
}

void CZonewrightDlg::ReportLoadFailure() {
    auto* box = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Zonewright"),
        QStringLiteral("无法完整读入区域文件 %1。").arg(QDir::toNativeSeparators(m_path)),
        QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("loadFailureBox"));
    // The path and the reason come from the file system and the file: no markup of ours. The
    // informative label has no plain mode of its own, so its text goes escaped.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(Qt::convertFromPlainText(
        m_failure + QStringLiteral("\n出错之前读入的记录仍然显示，并标为不完整。"),
        Qt::WhiteSpaceNormal));
    box->button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
