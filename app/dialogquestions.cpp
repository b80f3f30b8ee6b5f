/*
 * Asks each question in a modal window and turns the button pressed into an answer. The message
 * boxes are built by PlainBox, given their own buttons, run with exec and deleted by the function
 * that asked. Choosing a save target uses a dialog of its own, whose handlers keep it open until
 * the path is acceptable; choosing a package entry uses Qt's input dialog. Output parameters are
 * written only when the user agrees, so after a cancel the caller still has its proposals.
 */
#include "dialogquestions.h"

#include "regionfilechooser.h"

#include "region/region.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>

namespace {

// A message box whose texts are shown as written: paths and reasons may look like markup.
QMessageBox* PlainBox(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                      const QString& informative) {
    // Starts without buttons because each caller adds its own and compares the clicked one with
    // them. The caller deletes the box; the parent would otherwise keep it until its own end.
    auto* box =
        new QMessageBox(icon, QStringLiteral("Zonewright"), text, QMessageBox::NoButton, parent);
    box->setTextFormat(Qt::PlainText);
    // The informative label has no plain mode of its own: the text goes as rich text that
    // shows it as written (quotes stay quotes, line breaks stay breaks).
    if (!informative.isEmpty())
        box->setInformativeText(Qt::convertFromPlainText(informative, Qt::WhiteSpaceNormal));
    return box;
}

} // namespace

DialogQuestions::Unsaved DesktopQuestions::AskUnsaved(QWidget* parent, const QString& title) {
    QMessageBox* box =
        PlainBox(parent, QMessageBox::Warning,
                 QStringLiteral("%1 有尚未保存的修改。要保存吗？").arg(title), QString());
    QPushButton* save = box->addButton(QStringLiteral("保存"), QMessageBox::AcceptRole);
    QPushButton* discard = box->addButton(QStringLiteral("不保存"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box->setDefaultButton(save);
    // Escape and the window's close button count as this button, so leaving the box without a
    // choice is a cancel.
    box->setEscapeButton(cancel);
    box->exec();
    // Has to be asked while the box exists. After the delete the buttons are gone too, and only
    // the pointers' values are compared.
    const QAbstractButton* clicked = box->clickedButton();
    delete box;
    if (clicked == save) return Unsaved::Save;
    if (clicked == discard) return Unsaved::Discard;
    return Unsaved::Cancel;
}

bool DesktopQuestions::AskShowPartial(QWidget* parent, const QString& path, const QString& reason) {
    QMessageBox* box = PlainBox(
        parent, QMessageBox::Warning,
        QStringLiteral("无法完整读入区域文件 %1。").arg(QDir::toNativeSeparators(path)),
        reason + QStringLiteral("\n要显示出错之前读入的记录（标为不完整），还是保留当前文档？"));
    box->setObjectName(QStringLiteral("loadFailureBox"));
    QPushButton* show = box->addButton(QStringLiteral("显示读入的记录"), QMessageBox::AcceptRole);
    QPushButton* keep = box->addButton(QStringLiteral("保留当前文档"), QMessageBox::RejectRole);
    // Enter and Escape both keep the current document; showing the partial one takes a deliberate
    // click.
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    box->exec();
    const bool answer = box->clickedButton() == show;
    delete box;
    return answer;
}

bool DesktopQuestions::ConfirmSave(QWidget* parent, Caution caution, const QString& details) {
    QString text;
    // The caution picks the question, and the caller's details go below it as the informative
    // text.
    switch (caution) {
    case Caution::Incomplete:
        text = QStringLiteral("这个文档只有读入出错之前的记录。保存会用它们替换原来的文件，"
                              "之后的记录将会丢失。仍要保存吗？");
        break;
    case Caution::Problems:
        text = QStringLiteral("检查发现文档中有问题。仍要保存吗？");
        break;
    case Caution::PackageEntry:
        text = QStringLiteral("保存会替换软件包中的这个文件。仍要保存吗？");
        break;
    }
    QMessageBox* box = PlainBox(parent, QMessageBox::Question, text, details);
    QPushButton* save = box->addButton(QStringLiteral("保存"), QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    // A plain Enter writes nothing: each of these saves needs the button chosen on purpose.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->exec();
    const bool answer = box->clickedButton() == save;
    delete box;
    return answer;
}

bool DesktopQuestions::ChooseSaveTarget(QWidget* parent, const QString& reason, int ownVersion,
                                        QString* path, int* version) {
    // Lives on the stack and owns its widgets. The handlers below capture locals by reference,
    // which holds because they run only inside dialog.exec().
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("saveAsDialog"));
    dialog.setWindowTitle(QStringLiteral("另存为"));
    auto* form = new QFormLayout(&dialog);
    if (!reason.isEmpty()) {
        auto* why = new QLabel(reason, &dialog);
        why->setTextFormat(Qt::PlainText);
        why->setWordWrap(true);
        form->addRow(why);
    }
    auto* pathRow = new QHBoxLayout;
    auto* pathEdit = new QLineEdit(QDir::toNativeSeparators(*path), &dialog);
    pathEdit->setMinimumWidth(320);
    auto* browse = new QPushButton(QStringLiteral("浏览(&B)..."), &dialog);
    pathRow->addWidget(pathEdit, 1);
    pathRow->addWidget(browse);
    auto* pathLabel = new QLabel(QStringLiteral("文件(&F)："), &dialog);
    pathLabel->setBuddy(pathEdit); // Alt+F goes to the path, and the "&" marks the key
    form->addRow(pathLabel, pathRow);
    auto* versions = new QComboBox(&dialog);
    // Newest version first, with the number kept as the item's data, so the code never reads it
    // back from the label.
    for (int v = Region::MAX_VERSION; v >= Region::MIN_VERSION; --v)
        versions->addItem(QStringLiteral("版本 %1").arg(v), v);
    // The proposal must be one of the versions listed: findData gives -1 for any other, which
    // leaves nothing selected.
    versions->setCurrentIndex(versions->findData(*version));
    form->addRow(QStringLiteral("版本(&V)："), versions);
    // Only a save in the file's own version keeps its comments and layout.
    auto* comments = new QLabel(QStringLiteral("另存为其他版本时不保留注释"), &dialog);
    comments->setObjectName(QStringLiteral("commentsNote"));
    // With an own version of 3, choosing 5 shows the note and going back to 3 hides it. An own
    // version of 0 never shows it.
    const auto showComments = [=] {
        comments->setVisible(ownVersion != 0 && versions->currentData().toInt() != ownVersion);
    };
    // Sets the first state, since the proposal was selected before the signal is connected.
    showComments();
    QObject::connect(versions, &QComboBox::currentIndexChanged, comments, showComments);
    form->addRow(comments);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("保存"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    form->addRow(buttons);
    // The one place the field is read: trimmed, with forward slashes. The check for an existing
    // file and the path returned therefore use the same form; on Windows " C:\maps\a " becomes
    // "C:/maps/a".
    const auto typed = [pathEdit] {
        return QDir::fromNativeSeparators(pathEdit->text().trimmed());
    };
    QString confirmed; // the existing file the browse dialog's own question already let go
    // The button box does not close the dialog by itself. Only dialog.accept() at the end does, so
    // each early return leaves the user at the path with the entries intact.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        const QString target = typed();
        if (target.isEmpty()) return;
        // A typed path that names a file asks as the browse dialog does.
        if (target != confirmed && QFileInfo::exists(target)) {
            QMessageBox* box =
                PlainBox(&dialog, QMessageBox::Warning, QStringLiteral("文件已存在，要替换吗？"),
                         QDir::toNativeSeparators(target));
            box->setObjectName(QStringLiteral("replaceBox"));
            QPushButton* replace =
                box->addButton(QStringLiteral("替换"), QMessageBox::DestructiveRole);
            QPushButton* cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
            box->setDefaultButton(cancel);
            box->setEscapeButton(cancel);
            box->exec();
            const bool yes = box->clickedButton() == replace;
            delete box;
            if (!yes) return; // back to the path
        }
        dialog.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
        const QString chosen = QFileDialog::getSaveFileName(
            &dialog, QStringLiteral("另存为"), typed(), DialogRegionFileChooser::SaveFilters());
        if (chosen.isEmpty()) return;
        pathEdit->setText(QDir::toNativeSeparators(chosen));
        // The file dialog has already asked about replacing this file, so saving to it asks no
        // second time. Once the path is edited it no longer equals this one, and an existing file
        // is asked about again.
        confirmed = chosen;
    });
    if (dialog.exec() != QDialog::Accepted) return false;
    *path = typed();
    *version = versions->currentData().toInt();
    return true;
}

bool DesktopQuestions::ChooseEntry(QWidget* parent, const QString& package,
                                   const QStringList& names, QString* name) {
    // A cancelled getItem still returns a text, so the flag decides. An empty choice, as from an
    // empty list of names, is refused as well.
    bool ok = false;
    const QString chosen = QInputDialog::getItem(
        parent, QStringLiteral("打开软件包中的文件"),
        QStringLiteral("%1 中的区域文件：").arg(QDir::toNativeSeparators(package)), names, 0, false,
        &ok);
    if (!ok || chosen.isEmpty()) return false;
    *name = chosen;
    return true;
}

DialogQuestions::ChangedOnDisk DesktopQuestions::AskChangedOnDisk(QWidget* parent,
                                                                  const QString& path) {
    QMessageBox* box =
        PlainBox(parent, QMessageBox::Warning, QStringLiteral("文件已被其他程序修改。"),
                 QStringLiteral("%1 在读入或上次保存之后被另一个程序改过。覆盖会丢掉那些修改。")
                     .arg(QDir::toNativeSeparators(path)));
    box->setObjectName(QStringLiteral("changedOnDiskBox"));
    // In the order of the question: 覆盖 / 另存为 / 取消; the safe 另存为 is the default.
    QPushButton* overwrite = box->addButton(QStringLiteral("覆盖"), QMessageBox::AcceptRole);
    QPushButton* saveAs = box->addButton(QStringLiteral("另存为"), QMessageBox::ActionRole);
    QPushButton* cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box->setDefaultButton(saveAs);
    box->setEscapeButton(cancel);
    box->exec();
    // Anything other than the first two buttons ends as Cancel, so the file on disk is overwritten
    // only by an explicit click.
    const QAbstractButton* clicked = box->clickedButton();
    delete box;
    if (clicked == overwrite) return ChangedOnDisk::Overwrite;
    if (clicked == saveAs) return ChangedOnDisk::SaveAs;
    return ChangedOnDisk::Cancel;
}

bool DesktopQuestions::AskRecover(QWidget* parent, const QString& details) {
    QMessageBox* box =
        PlainBox(parent, QMessageBox::Question,
                 QStringLiteral("Zonewright 上次没有正常退出，留下了未保存的修改。"), details);
    box->setObjectName(QStringLiteral("recoveryBox"));
    QPushButton* restore =
        box->addButton(QStringLiteral("恢复未保存的修改"), QMessageBox::AcceptRole);
    // No pointer is kept: the answer below is true for the restore button alone, and false tells
    // the caller to drop the changes.
    box->addButton(QStringLiteral("丢弃"), QMessageBox::DestructiveRole);
    // With no cancel button Escape does nothing here: only 丢弃 drops them.
    box->setDefaultButton(restore);
    box->exec();
    const bool answer = box->clickedButton() == restore;
    delete box;
    return answer;
}
