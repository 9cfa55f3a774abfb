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

    // Another program writes the file, replaces it by a rename, or removes
    // it: a notice in the pane says so, and the pane's own saves never do.
    // Reload of an unmodified pane reads it again where it was shown; Keep
    // keeps a modified text, and the save after keeps the other version as
    // NAME~ and says so once.
    void fileChangedByAnotherProgram_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("modified");
        for (const char *how : {"written", "renamed over", "removed"})
            for (bool modified : {false, true})
                QTest::addRow("%s, %s", how, modified ? "modified" : "unmodified") << QString(how) << modified;
    }
    void fileChangedByAnotherProgram()
    {
        QFETCH(QString, how);
        QFETCH(bool, modified);
        const std::string file = path("watched.txt");
        std::string lines, others;
        for (int i = 0; i < 200; ++i) {
            lines += "line " + std::to_string(i) + "\r\n";
            others += "LINE " + std::to_string(i) + "\r\n";
        }
        writeBytes(file, lines);
        ::unlink((file + "~").c_str());
        PaneFixture side;
        side.form.Show();
        TPane &pane = *side.pane;
        pane.LoadMemo(file);
        side.memo->SetSelStart((long long)lines.find("line 55"));
        side.memo->SetTopLine(50);
        if (modified) QTest::keyClicks(side.memo->Widget(), "mine");
        const std::string mine = side.memo->Text();
        const long long caret = side.memo->SelStart(), top = side.memo->TopLine();
        QCOMPARE(top, 50LL);
        pane.Save();  // the pane's own save says nothing
        QTest::qWait(500);
        QCOMPARE(side.memo->NoticeText(), std::string());

        if (how == "removed") QVERIFY(::unlink(file.c_str()) == 0);
        else if (how == "written") writeBytes(file, others);
        else {
            writeBytes(path("new.txt"), others);
            QVERIFY(::rename(path("new.txt").c_str(), file.c_str()) == 0);
        }
        const std::string said = how == "removed" ? " was deleted or moved by another program."
                                                  : " was changed by another program.";
        QTRY_VERIFY(side.memo->NoticeText().rfind(file + said, 0) == 0);
        QCOMPARE(side.memo->Text(), mine);
        if (how == "removed") return;

        if (!modified) {
            side.memo->PressNotice(0);  // Reload
            QCOMPARE(side.memo->Text(), others);
            QCOMPARE(side.memo->SelStart(), caret);
            QCOMPARE(side.memo->TopLine(), top);
            QVERIFY(!pane.Unsaved());
            QCOMPARE(side.memo->NoticeText(), std::string());
            return;
        }
        side.memo->PressNotice(1);  // Keep
        QCOMPARE(side.memo->NoticeText(), std::string());
        QCOMPARE(side.memo->Text(), mine);
        pane.Save();
        QCOMPARE(readBytes(file), mine);
        QCOMPARE(readBytes(file + "~"), others);
        QCOMPARE(side.memo->NoticeText(),
                 file + " held a version that Pairpad had not read: it is kept as " + file + "~.");
        side.memo->PressNotice(0);
        QTest::keyClicks(side.memo->Widget(), "more");
        pane.Save();
        QTest::qWait(500);
        QCOMPARE(side.memo->NoticeText(), std::string());
        QCOMPARE(readBytes(file + "~"), others);
    }
};

PAIRPAD_TEST_MAIN(TestPane)
#include "test_pane.moc"
