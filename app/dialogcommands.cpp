/*
 * Turns one constant table into the window's actions and connects widgets to them. The constructor
 * makes an action for every row and stores it under its command; the Add functions then hand those
 * same actions to lists, the map and other widgets, and Bind makes a button follow one. Because
 * the actions are shared, enabling or disabling one shows wherever it is used. CommandKeyMatches
 * reads the table directly and needs no DialogCommands object.
 */
#include "dialogcommands.h"

#include "zonewrightres.h"

#include <QAbstractButton>
#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

namespace {

// Where a command's keys work. The constructor turns this into a shortcut context, and only Window
// actions are attached to a widget there.
enum class Keys { Window, Records, Map };

// One row of the table. The strings are literals or resource constants, held by pointer and turned
// into QString when the action is made.
struct CommandSpec {
    Command command;
    const char* objectName;
    const char16_t* text;
    const char16_t* tip; // what the tooltip says before the keys; empty: the text
    QKeyCombination keys[2];
    Keys scope;
    bool checkable;
};

constexpr QKeyCombination kNone{};

// Every command, in the order of Command.
const CommandSpec kCommands[] = {
    {Command::Open,
     "openCommand",
     zw::kOpenButton.text,
     u"打开区域文件或软件包",
     {Qt::CTRL | Qt::Key_O, Qt::ALT | Qt::Key_O},
     Keys::Window,
     false},
    {Command::Save,
     "saveCommand",
     zw::kSaveButton.text,
     u"保存到原来的文件",
     {Qt::CTRL | Qt::Key_S, Qt::ALT | Qt::Key_S},
     Keys::Window,
     false},
    {Command::SaveAs,
     "saveAsCommand",
     u"另存为...",
     u"保存到另一个文件，可选版本",
     {Qt::CTRL | Qt::SHIFT | Qt::Key_S, Qt::ALT | Qt::Key_A},
     Keys::Window,
     false},
    {Command::History,
     "historyCommand",
     u"历史...",
     u"撤销历史",
     {Qt::ALT | Qt::Key_H, kNone},
     Keys::Window,
     false},
    {Command::Undo,
     "undoCommand",
     u"撤销",
     u"",
     {Qt::CTRL | Qt::Key_Z, kNone},
     Keys::Window,
     false},
    {Command::Redo,
     "redoCommand",
     u"重做",
     u"",
     {Qt::CTRL | Qt::SHIFT | Qt::Key_Z, Qt::CTRL | Qt::Key_Y},
     Keys::Window,
     false},
    {Command::Add,
     "addCommand",
     u"添加(&N)",
     u"在选中的记录之后添加一个记录",
     {Qt::Key_Insert, kNone},
     Keys::Records,
     false},
    {Command::Duplicate,
     "duplicateCommand",
     u"创建副本(&U)",
     u"在选中的记录之后放一个副本",
     {Qt::CTRL | Qt::Key_D, kNone},
     Keys::Records,
     false},
    {Command::Delete,
     "deleteCommand",
     u"删除(&L)",
     u"删除选中的记录",
     {Qt::Key_Delete, kNone},
     Keys::Records,
     false},
    // Window-wide: a text field or a cell's editor with the focus takes these keys first.
    {Command::Cut,
     "cutCommand",
     u"剪切(&T)",
     u"把选中的记录移到剪贴板",
     {Qt::CTRL | Qt::Key_X, kNone},
     Keys::Window,
     false},
    {Command::Copy,
     "copyCommand",
     u"复制(&C)",
     u"把选中的记录复制到剪贴板",
     {Qt::CTRL | Qt::Key_C, kNone},
     Keys::Window,
     false},
    {Command::Paste,
     "pasteCommand",
     u"粘贴(&P)",
     u"粘贴剪贴板中的记录，错开一个网格步长",
     {Qt::CTRL | Qt::Key_V, kNone},
     Keys::Window,
     false},
    {Command::PasteInPlace,
     "pasteInPlaceCommand",
     u"原位粘贴",
     u"粘贴剪贴板中的记录，位置不变",
     {Qt::CTRL | Qt::ALT | Qt::Key_V, kNone},
     Keys::Window,
     false},
    {Command::PasteAtCursor,
     "pasteAtCursorCommand",
     u"粘贴到光标处",
     u"粘贴剪贴板中的记录，中心放在地图的光标处",
     {Qt::CTRL | Qt::SHIFT | Qt::Key_V, kNone},
     Keys::Window,
     false},
    {Command::Fit, "fitCommand", u"显示全图", u"", {Qt::Key_Home, kNone}, Keys::Map, false},
    {Command::ZoomToSelection,
     "zoomToSelectionCommand",
     u"显示选中的区域",
     u"",
     {Qt::Key_F, Qt::Key_Period},
     Keys::Map,
     false},
    {Command::SelectAll,
     "selectAllCommand",
     u"全选",
     u"选中所有区域",
     {Qt::CTRL | Qt::Key_A, kNone},
     Keys::Map,
     false},
    {Command::SelectByType,
     "selectByTypeCommand",
     u"按类型选择...",
     u"选中一种或几种类型的所有区域",
     {kNone, kNone},
     Keys::Map,
     false},
    {Command::Measure,
     "measureCommand",
     u"测量",
     u"单击各点，量出距离和总长",
     {Qt::Key_M, kNone},
     Keys::Map,
     true},
    {Command::GridSnap, "gridSnapCommand", u"吸附到网格", u"", {Qt::Key_G, kNone}, Keys::Map, true},
    {Command::VertexSnap,
     "vertexSnapCommand",
     u"吸附到顶点",
     u"",
     {Qt::Key_V, kNone},
     Keys::Map,
     true},
    {Command::SharedBorders,
     "sharedBordersCommand",
     u"拓扑编辑",
     u"移动或插入顶点时，其他区域在同一位置的顶点一起改变",
     {Qt::Key_T, kNone},
     Keys::Map,
     true},
    {Command::Layers,
     "layersCommand",
     u"图层",
     u"显示或隐藏区域类型、传送框、公会建筑、网格和标签",
     {kNone, kNone},
     Keys::Map,
     false},
    {Command::HeightColours,
     "heightColoursCommand",
     u"按高度着色",
     u"按区域各点的平均 y 着色，代替按类型着色",
     {Qt::Key_Y, kNone},
     Keys::Map,
     true},
    {Command::ReferenceImage,
     "referenceImageCommand",
     u"参考图...",
     u"在轮廓下显示一张图片（如游戏的总地图），按两个角的坐标放置",
     {kNone, kNone},
     Keys::Map,
     false},
    {Command::AdjustReference,
     "adjustReferenceCommand",
     u"调整参考图",
     u"在地图上拖动参考图的角点缩放它，拖动图片移动它",
     {kNone, kNone},
     Keys::Map,
     true},
    {Command::FlipAcrossX,
     "flipAcrossXCommand",
     u"左右翻转",
     u"选中的区域或顶点以中心左右镜像（x 变，y 和 z 不变）",
     {Qt::SHIFT | Qt::Key_H, kNone},
     Keys::Map,
     false},
    {Command::FlipAcrossZ,
     "flipAcrossZCommand",
     u"上下翻转",
     u"选中的区域或顶点以中心上下镜像（z 变，x 和 y 不变）",
     {Qt::SHIFT | Qt::Key_V, kNone},
     Keys::Map,
     false},
    {Command::Transform,
     "transformCommand",
     u"变换...",
     u"按数值移动、旋转和缩放选中的区域或顶点",
     {Qt::CTRL | Qt::Key_T, kNone},
     Keys::Map,
     false},
    {Command::FocusFilter,
     "focusFilterCommand",
     u"按名称筛选",
     u"",
     {Qt::CTRL | Qt::Key_F, kNone},
     Keys::Window,
     false},
    {Command::NextTab,
     "nextTabCommand",
     u"下一页",
     u"",
     {Qt::CTRL | Qt::Key_Tab, kNone},
     Keys::Window,
     false},
    {Command::PreviousTab,
     "previousTabCommand",
     u"上一页",
     u"",
     {Qt::CTRL | Qt::SHIFT | Qt::Key_Tab, Qt::CTRL | Qt::Key_Backtab},
     Keys::Window,
     false},
    {Command::ContextMenu,
     "contextMenuCommand",
     u"菜单",
     u"",
     {Qt::SHIFT | Qt::Key_F10, kNone},
     Keys::Window,
     false},
    {Command::Restore, "restoreCommand", u"还原(&R)", u"", {kNone, kNone}, Keys::Window, false},
    {Command::Minimise, "minimiseCommand", u"最小化(&N)", u"", {kNone, kNone}, Keys::Window, false},
    {Command::Maximise, "maximiseCommand", u"最大化(&X)", u"", {kNone, kNone}, Keys::Window, false},
    {Command::Close, "closeCommand", u"关闭(&C)", u"", {kNone, kNone}, Keys::Window, false},
    {Command::About, "aboutCommand", zw::kAboutEntry, u"", {kNone, kNone}, Keys::Window, false},
};
// Catches a command added to the enum without a row, or the reverse. It compares only the counts:
// the order of the rows must be kept by hand, since CommandKeyMatches uses the command's value as
// the row's index.
static_assert(std::size(kCommands) == size_t(kCommandCount));

// "TIP（KEY，KEY）", or the tip alone for a command without keys.
QString Tooltip(const QString& tip, const QList<QKeySequence>& keys) {
    // Redo has no tip of its own, so its text and both its keys give "重做（Ctrl+Shift+Z，Ctrl+Y）"
    // where the platform spells keys that way. Both parts go into one arg call, so a "%2" inside a
    // tip would not be replaced.
    QStringList names;
    for (const QKeySequence& key : keys)
        names << key.toString(QKeySequence::NativeText);
    return names.isEmpty() ? tip
                           : QStringLiteral("%1（%2）").arg(tip, names.join(QStringLiteral("，")));
}

} // namespace

bool CommandKeyMatches(Command command, const QKeyEvent* event) {
    // Keys of the number pad carry an extra modifier; without it, Home on the pad matches Fit just
    // as the main Home key does. The other modifiers must match exactly: Ctrl+Shift+Z is Redo and
    // does not match Undo's Ctrl+Z.
    const QKeyCombination pressed(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(event->key()));
    for (QKeyCombination key : kCommands[size_t(command)].keys)
        if (key.toCombined() != 0 && key == pressed) return true;
    return false;
}

DialogCommands::DialogCommands(QWidget* window) : QObject(window) {
    for (const CommandSpec& spec : kCommands) {
        // m_actions starts out filled with null, so a slot already taken means two rows name the
        // same command. Checked in debug builds.
        Q_ASSERT(Action(spec.command) == nullptr);
        // The window is the parent and deletes the actions; m_actions only points to them.
        auto* action = new QAction(zw::Text(spec.text), window);
        action->setObjectName(QLatin1String(spec.objectName));
        QList<QKeySequence> keys;
        for (QKeyCombination key : spec.keys)
            if (key.toCombined() != 0) keys << QKeySequence(key);
        action->setShortcuts(keys);
        // Without a tip the action's text serves, less the "&" that marks its menu key: "还原(&R)"
        // becomes "还原(R)".
        const QString tip = *spec.tip ? zw::Text(spec.tip) : QString(action->text()).remove(u'&');
        action->setToolTip(Tooltip(tip, keys));
        action->setCheckable(spec.checkable);
        switch (spec.scope) {
        case Keys::Window:
            action->setShortcutContext(Qt::WindowShortcut);
            // A shortcut works only through a widget that has the action, so the window-wide ones
            // are added to the window here. The other two kinds stay silent until AddRecordKeys or
            // AddMapKeys gives them a widget.
            window->addAction(action);
            break;
        case Keys::Records:
            // Only while the list itself has the focus: a line editor open inside it keeps Delete
            // and Insert for its own text.
            action->setShortcutContext(Qt::WidgetShortcut);
            break;
        case Keys::Map:
            // Also while a child widget of the map has the focus.
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            break;
        }
        m_actions[size_t(spec.command)] = action;
    }
}

// Each list gets the same three actions, so they must be enabled for the list in use and not for
// one list alone.
void DialogCommands::AddRecordKeys(QWidget* list) const {
    for (Command command : {Command::Add, Command::Duplicate, Command::Delete})
        list->addAction(Action(command));
}

// Delete is a record command with the narrower context, so its key works here only while the map
// itself has the focus, not a child of it. Every other action in this list has the map's scope.
void DialogCommands::AddMapKeys(QWidget* map) const {
    for (Command command :
         {Command::Fit, Command::ZoomToSelection, Command::SelectAll, Command::GridSnap,
          Command::VertexSnap, Command::SharedBorders, Command::HeightColours, Command::FlipAcrossX,
          Command::FlipAcrossZ, Command::Transform, Command::Delete})
        map->addAction(Action(command));
}

void DialogCommands::AddClipboardActions(QWidget* widget) const {
    for (Command command : {Command::Cut, Command::Copy, Command::Paste, Command::PasteInPlace,
                            Command::PasteAtCursor})
        widget->addAction(Action(command));
}

void DialogCommands::Bind(QAbstractButton* button, Command command) const {
    QAction* action = Action(command);
    // Runs on every change of the action, so it only copies state and may run any number of times.
    // The button's text is left out on purpose: it stays what the window gave it.
    const auto follow = [button, action] {
        button->setEnabled(action->isEnabled());
        button->setToolTip(action->toolTip());
    };
    // The changed signal tells only of later changes; this call gives the button the state the
    // action has now.
    follow();
    // With the button as context, the connection ends when the button is destroyed, so the
    // captured pointer is not used after that.
    connect(action, &QAction::changed, button, follow);
    connect(button, &QAbstractButton::clicked, action, &QAction::trigger);
}
