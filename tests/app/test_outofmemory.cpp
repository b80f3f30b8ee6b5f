// The program's end when memory runs out: with the new handler of outofmemory.h installed, an
// allocation of new that fails, in our code or inside Qt, ends the process with one message
// and exit code 4 instead of a null that Qt would crash on. Each failure runs in a child.
#include "outofmemory.h"

#include "tests/common/vmemfail.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

class TestOutOfMemory : public QObject {
    Q_OBJECT

private slots:
    // The n-th allocation from making a button to its first paint fails, the first one in
    // our own new-expression, the later ones inside Qt.
    void aFailedNewEndsTheProgramWithOneMessage() {
#if VANTOR_SYSTEM_HEAP
        QSKIP("the system-heap build keeps the C++ library's new, which failures do not reach");
#endif
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        int ended = 0;
        for (uint32_t n = 1; n <= 6; ++n) {
            const QString errPath = dir.filePath(QStringLiteral("err-%1.txt").arg(n));
            const pid_t child = fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                const int err = open(QFile::encodeName(errPath).constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (err < 0 || dup2(err, 2) < 0) _exit(126);
                InstallOutOfMemoryEnd();
                QWidget window;
                VMemFailNth(n);
                auto* button = new QPushButton(QStringLiteral("按钮"), &window);
                window.show();
                button->setFocus();
                QApplication::processEvents();
                _exit(VMemFailPending() == 0 ? 125 : 0); // 125: fired, yet the program went on
            }
            int status = 0;
            QCOMPARE(waitpid(child, &status, 0), child);
            QVERIFY2(WIFEXITED(status), "the child died of a signal");
            if (WEXITSTATUS(status) == 0) break; // fewer allocations than n
            QCOMPARE(WEXITSTATUS(status), kOutOfMemoryExit);
            QFile err(errPath);
            QVERIFY(err.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(err.readAll()),
                     QStringLiteral("zonewright: out of memory; the program ends (unsaved "
                                    "changes are lost)\n"));
            ++ended;
        }
        QVERIFY(ended >= 2);
    }
};

QTEST_MAIN(TestOutOfMemory)
#include "test_outofmemory.moc"
