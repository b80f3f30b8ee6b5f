// The questions the main dialog puts to the user: what to do with unsaved changes, whether to
// show a file read only in part, whether to go on with a save that needs a word first, where
// and in which version to save a copy, which entry of a package to open, what to do when the
// file changed on disk, and whether to restore a recovery copy. The dialog holds
// one asker; tests hand it one of their own. Askers run on the user-interface thread.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

class DialogQuestions {
public:
    // The answers to "保存 / 不保存 / 取消".
    enum class Unsaved { Save, Discard, Cancel };
    // The saves that ask before they write.
    enum class Caution {
        Incomplete,   // the document holds only the records read before a failure
        Problems,     // the checks found problems in the document
        PackageEntry, // the file is an entry of a package, which is rewritten
    };

    // The answers to "文件已被其他程序修改：覆盖 / 另存为 / 取消".
    enum class ChangedOnDisk { Overwrite, SaveAs, Cancel };

    virtual ~DialogQuestions() = default;

    // The document `title` has changes that are not saved: save them, drop them, or stay.
    virtual Unsaved AskUnsaved(QWidget* parent, const QString& title) = 0;
    // Reading `path` stopped early for `reason`: true shows the records read before the
    // failure (marked incomplete), false keeps the current document.
    virtual bool AskShowPartial(QWidget* parent, const QString& path, const QString& reason) = 0;
    // A save that needs a word first; `details` says why. True writes.
    virtual bool ConfirmSave(QWidget* parent, Caution caution, const QString& details) = 0;
    // 另存为: asks for a file and a version 1..8. `reason` (may be empty) says why the save
    // could not go where the document came from; `ownVersion` is the file's own (0: none),
    // the one a save keeps the comments in; `*path` and `*version` hold the proposals and get
    // the answers. A path that names an existing file is taken only once the user agrees to
    // replace it. False when the user cancels.
    virtual bool ChooseSaveTarget(QWidget* parent, const QString& reason, int ownVersion,
                                  QString* path, int* version) = 0;
    // One of `names` (entries of the package `package`); false when the user cancels.
    virtual bool ChooseEntry(QWidget* parent, const QString& package, const QStringList& names,
                             QString* name) = 0;
    // 保存 would replace `path`, which another program changed since it was read or saved.
    virtual ChangedOnDisk AskChangedOnDisk(QWidget* parent, const QString& path) = 0;
    // A program stopped without saving the changes `details` describes: true restores them
    // ("恢复未保存的修改"), false drops them ("丢弃").
    virtual bool AskRecover(QWidget* parent, const QString& details) = 0;
};

// The desktop's message boxes and file dialog.
class DesktopQuestions : public DialogQuestions {
public:
    Unsaved AskUnsaved(QWidget* parent, const QString& title) override;
    bool AskShowPartial(QWidget* parent, const QString& path, const QString& reason) override;
    bool ConfirmSave(QWidget* parent, Caution caution, const QString& details) override;
    bool ChooseSaveTarget(QWidget* parent, const QString& reason, int ownVersion, QString* path,
                          int* version) override;
    bool ChooseEntry(QWidget* parent, const QString& package, const QStringList& names,
                     QString* name) override;
    ChangedOnDisk AskChangedOnDisk(QWidget* parent, const QString& path) override;
    bool AskRecover(QWidget* parent, const QString& details) override;
};
