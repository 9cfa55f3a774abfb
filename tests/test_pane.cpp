// A pane on its own: what a failed load leaves, and where its saves go.
#include "disk.h"
#include "exceptions.h"
#include "modal.h"
#include "pane_fixture.h"
#include "testmain.h"
#include "textfile.h"

#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <sys/stat.h>

// Fails the fsync of every folder: files are written, never made durable.
int folderFsyncFails(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EIO;
        return -1;
    }
    return realFileSystemCalls().fsync(fd);
}

class TestPane : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    std::string path(const char *name) const { return dir.filePath(name).toStdString(); }

private slots:
    // A file that cannot be loaded, or is not there, never becomes the
    // pane's file: the next Save still goes to the file the text came from.
    void failedLoadKeepsThePane_data()
    {
        QTest::addColumn<bool>("missing");
        QTest::newRow("too large for the memo") << false;
        QTest::newRow("missing") << true;
    }
    void failedLoadKeepsThePane()
    {
        QFETCH(bool, missing);
        PaneFixture side;
        TPane &pane = *side.pane;
        writeBytes(path("kept.txt"), "kept");
        side.loadThenEdit(path("kept.txt"), "edited");
        const std::string other = path(missing ? "missing.txt" : "large.txt");
        if (!missing) writeBytes(other, std::string(100, 'x'));

        // Open, No to the question, the other file confirmed in the dialog.
        ModalScript s;
        s.message("Left text not saved! Save it now?", QMessageBox::No, "Attention!");
        s.file("Open left file", QString::fromStdString(other));
        if (missing) {
            s.message(QString::fromStdString("Cannot find file " + other), QMessageBox::Ok);
            pane.OpenMemo();
        } else {
            TMemo::SetCapacity(50);
            QVERIFY_THROWS_EXCEPTION(EOutOfCapacity, pane.OpenMemo());
            TMemo::SetCapacity(TMemo::DefaultCapacity());
        }
        QVERIFY2(s.done(), qPrintable(s.report()));
        QCOMPARE(side.openDialog->FileName(), path("kept.txt"));
        QCOMPARE(pane.Panel()->Text(), path("kept.txt"));
        QCOMPARE(side.memo->Text(), std::string("edited"));
        QVERIFY(pane.Unsaved());

        pane.Save();
        QCOMPARE(readBytes(path("kept.txt")), std::string("edited"));
        if (!missing) QCOMPARE(readBytes(other), std::string(100, 'x'));
        QVERIFY(!pane.Unsaved());
    }

    // A save that replaced the file but could not make it durable reports
    // so, yet the text is in the file: the pane is no longer modified, so
    // closing the window does not try again, and again.
    void saveNotDurableClearsTheFlag()
    {
        PaneFixture side;
        TPane &pane = *side.pane;
        writeBytes(path("durable.txt"), "old");
        side.loadThenEdit(path("durable.txt"), "new");

        fileSystemCalls.fsync = folderFsyncFails;
        ErrorKind kind = ErrorKind::Write;
        try {
            pane.Save();
        } catch (const Exception &error) {
            kind = error.Kind();
        }
        fileSystemCalls = realFileSystemCalls();
        QCOMPARE(int(kind), int(ErrorKind::NotDurable));
        QCOMPARE(readBytes(path("durable.txt")), std::string("new"));
        QVERIFY(!pane.Unsaved());
    }
};

PAIRPAD_TEST_MAIN(TestPane)
#include "test_pane.moc"
