// The commands of the main window as actions. Each command's text, keys and tooltip (which
// names the keys) are set here once; buttons, context menus and the keyboard reach a command
// through its action (the map, which acts on its commands' keys itself while it has the focus,
// reads them from here too), and the window that owns the commands decides in one place whether
// each is enabled. Window-wide keys work anywhere in the window; the keys of the record
// commands work in the lists, those of the map commands in the map. User-interface thread only.
#pragma once

#include <QObject>

#include <array>

class QAbstractButton;
class QAction;
class QKeyEvent;
class QWidget;

enum class Command {
    Open,
    Save,
    SaveAs,
    History,
    Undo,
    Redo,
    Add,       // a record of the tab in front, after its selection
    Duplicate, // the selected record
    Delete,    // the selected record
    Cut,       // the selected records, onto the clipboard
    Copy,
    Paste,         // one grid step off where they were copied
    PasteInPlace,  // where they were copied
    PasteAtCursor, // centred on the map's cursor
    Fit,
    ZoomToSelection,
    SelectAll,       // every region
    SelectByType,    // every region of the types the user chooses
    Measure,         // checkable
    GridSnap,        // checkable
    VertexSnap,      // checkable
    SharedBorders,   // checkable: topological editing
    Layers,          // its menu: what the map shows
    HeightColours,   // checkable: the regions coloured by height instead of by type
    ReferenceImage,  // the picture under the map
    AdjustReference, // checkable: the picture placed by hand on the map

    // What a transform of the map's selection acts on, mirrored left to right (x changes) or
    // top to bottom (z changes), or transformed by the numbers of a dialog.
    FlipAcrossX,
    FlipAcrossZ,
    Transform,
    FocusFilter,
    NextTab,
    PreviousTab,
    ContextMenu, // of the widget with the focus
    Restore,
    Minimise,
    Maximise,
    Close,
    About,
};
inline constexpr int kCommandCount = int(Command::About) + 1;

// True when `event` presses one of the keys the table gives `command`: for a widget that acts
// on a command's keys itself while it has the focus (the map without its window, too).
bool CommandKeyMatches(Command command, const QKeyEvent* event);

class DialogCommands : public QObject {
    Q_OBJECT

public:
    // The actions of every command, owned by `window`; the window-wide ones are added to it.
    explicit DialogCommands(QWidget* window);

    QAction* Action(Command command) const { return m_actions[size_t(command)]; }
    // Gives `widget` the actions whose keys work in it: the record commands (a list) or the
    // map commands.
    void AddRecordKeys(QWidget* list) const;
    void AddMapKeys(QWidget* map) const;
    // Gives `widget` the clipboard's actions, for its context menu (their keys are window-wide).
    void AddClipboardActions(QWidget* widget) const;

    // Makes `button` run `command`: a click triggers the action, and the button shows its
    // tooltip and is enabled as it is. The button keeps its own text.
    void Bind(QAbstractButton* button, Command command) const;

private:
    std::array<QAction*, kCommandCount> m_actions{};
};
