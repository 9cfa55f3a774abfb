// New, Open with the unsaved-text question, closing the window and Exit,
// driven through the real menu items, buttons and dialogs.
#include "modal.h"
#include "testmain.h"
#include "window.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QMessageBox>
#include <QTemporaryDir>
#include <sys/stat.h>

// Tests of the pane file commands and of closing the window: each test gets a fresh window from
// init, acts through menu items, buttons or Close, and answers the modal dialogs that follow from
// a ModalScript queued beforehand.
class TestFileCommands : public QObject {
    Q_OBJECT
    TfmMain *window = nullptr;
    // One temporary folder for the whole class; every file name a test uses is resolved inside it
    // through path.
    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.filePath(name); }

    // Steps: "ask:Yes|No|Cancel", "save:<name>|cancel", "open:<name>|cancel",
    // "message:<text>" (OK pressed); names are taken inside the test folder.
    void script(ModalScript &s, const QStringList &steps, const TPane &pane)
    {
        // The side word is used as it is in the question and lowercased in the dialog titles, so
        // the left pane gives "Save left file" and "Open left file", as newPane expects.
        const QString side = QString::fromStdString(pane.SideWord());
        for (const QString &step : steps) {
            // The kind is the text before the first colon and the argument is everything after it,
            // so a message that holds colons or quotes stays whole.
            const QString kind = step.section(':', 0, 0), arg = step.section(':', 1);
            // "cancel" becomes an empty name, the same empty name other tests pass to s.file to
            // cancel a file dialog; for ask and message steps this name is not used.
            const QString name = arg == "cancel" ? QString() : path(arg);
            if (kind == "ask") {
                // Any argument other than Yes or No answers Cancel.
                int button = arg == "Yes" ? QMessageBox::Yes : arg == "No" ? QMessageBox::No : QMessageBox::Cancel;
                s.message(side + " text not saved! Save it now?", button, "Attention!");
            } else if (kind == "save") {
                s.file("Save " + side.toLower() + " file", name);
            } else if (kind == "open") {
                s.file("Open " + side.toLower() + " file", name);
            } else {
                // Every kind other than ask, save and open is taken as a message; "%d" becomes the
                // folder path, so "message:Cannot find file %d/missing.txt" expects the full path.
                s.message(QString(arg).replace("%d", dir.path()), QMessageBox::Ok, "Pairpad 1.0");
            }
        }
    }

private slots:
    // Each test starts with a new window and two known files: in.txt, with an LF break, and
    // current.txt, without one.
    void init()
    {
        window = openWindow();
        writeFile(path("in.txt"), "in\nfile");
        writeFile(path("current.txt"), "current");
    }
    void cleanup()
    {
        closeWindow(window);
        // Removes the files that init writes or that a test may save, so the next test starts from
        // the same folder.
        for (const char *name : {"saved.txt", "current.txt", "in.txt"}) QFile::remove(path(name));
    }

    void open_data()
    {
        QTest::addColumn<bool>("right");
        QTest::addColumn<bool>("viaButton");
        // When set, the pane loads current.txt and its open dialog holds that name before the
        // command.
        QTest::addColumn<bool>("hasFile");  // the pane holds current.txt
        // "typed" goes in before the loaded text, so a Yes answer saves "typedcurrent".
        QTest::addColumn<bool>("modified");  // "typed" was typed into it
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("modifiedAfter");
        // panel and current are names in the folder; open compares the full paths with the status
        // panel and with the open dialog's file name.
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("savedFile");  // file written by a save, and its bytes
        QTest::addColumn<QString>("savedBytes");

        // The memo shows in.txt's LF as CR LF, so the expected text is "in\r\nfile".
        QTest::newRow("clear pane, no question")
            << false << false << false << false << QStringList{"open:in.txt"} << "in\r\nfile" << false << "in.txt"
            << "in.txt"
            << ""
            << "";
        QTest::newRow("right pane, through the button")
            << true << true << false << false << QStringList{"open:in.txt"} << "in\r\nfile" << false << "in.txt"
            << "in.txt"
            << ""
            << "";
        QTest::newRow("modified, No: changes lost")
            << false << false << true << true << QStringList{"ask:No", "open:in.txt"} << "in\r\nfile" << false
            << "in.txt"
            << "in.txt"
            << "current.txt"
            << "current";
        QTest::newRow("modified, Yes: saved to its file")
            << false << true << true << true << QStringList{"ask:Yes", "open:in.txt"} << "in\r\nfile" << false
            << "in.txt"
            << "in.txt"
            << "current.txt"
            << "typedcurrent";
        // The right pane has no file, so Yes first goes through the Save As dialog, and the open
        // dialog follows.
        QTest::newRow("modified, Yes, no file: Save As first")
            << true << false << false << true << QStringList{"ask:Yes", "save:saved.txt", "open:in.txt"} << "in\r\nfile"
            << false << "in.txt"
            << "in.txt"
            << "saved.txt"
            << "typed";
        // The open still goes ahead when the Save As is cancelled, and saved.txt is checked for
        // the bytes "<missing>".
        QTest::newRow("Save As cancelled still opens")
            << false << false << false << true << QStringList{"ask:Yes", "save:cancel", "open:in.txt"} << "in\r\nfile"
            << false << "in.txt"
            << "in.txt"
            << "saved.txt"
            << "<missing>";
        // Cancel ends the command at the question, so no file dialog appears and the typed text
        // stays modified.
        QTest::newRow("Cancel ends the command")
            << false << false << true << true << QStringList{"ask:Cancel"} << "typedcurrent" << true << "current.txt"
            << "current.txt"
            << "current.txt"
            << "current";
        // An unmodified pane is not asked anything, so the open dialog comes first.
        QTest::newRow("open dialog cancelled")
            << false << false << true << false << QStringList{"open:cancel"} << "current" << false << "current.txt"
            << "current.txt"
            << ""
            << "";
        // Yes saves before the open dialog, so the text is no longer modified even though the open
        // is cancelled.
        QTest::newRow("Yes, then open cancelled: saved, text kept")
            << false << false << true << true << QStringList{"ask:Yes", "open:cancel"} << "typedcurrent" << false
            << "current.txt"
            << "current.txt"
            << "current.txt"
            << "typedcurrent";
        // No discards nothing until a file is read; when the name cannot be found, the typed text
        // and its modified flag stay.
        QTest::newRow("a name that does not exist")
            << false << false << true << true
            << QStringList{"ask:No", "open:missing.txt", "message:Cannot find file %d/missing.txt"} << "typedcurrent"
            << true << "current.txt"
            << "current.txt"
            << ""
            << "";
        // The failed save reports its error and no open dialog follows, yet the panel and the open
        // dialog already show the name chosen in Save As.
        QTest::newRow("an error while saving: no open dialog")
            << false << false << false << true
            << QStringList{"ask:Yes", "save:no-folder/x.txt",
                           "message:Cannot create file \"%d/no-folder/x.txt\". No such file or directory."}
            << "typed" << true << "no-folder/x.txt"
            << "no-folder/x.txt"
            << ""
            << "";
    }

    void open()
    {
        QFETCH(bool, right);
        QFETCH(bool, viaButton);
        QFETCH(bool, hasFile);
        QFETCH(bool, modified);
        QFETCH(QStringList, steps);
        QFETCH(QString, text);
        QFETCH(bool, modifiedAfter);
        QFETCH(QString, panel);
        QFETCH(QString, current);
        QFETCH(QString, savedFile);
        QFETCH(QString, savedBytes);

        // The same rows drive either pane; right selects the right pane together with its button
        // and menu item below.
        TPane &pane = right ? *window->RightPane : *window->LeftPane;
        if (hasFile) {
            // Setting the dialog's name as well as loading the text makes current.txt the pane's
            // current file, the one a Yes answer saves to.
            pane.OpenDialog()->SetFileName(str(path("current.txt")));
            pane.LoadMemo(str(path("current.txt")));
        }
        if (modified) typeInto(pane.Memo(), "typed");

        // The script has to be queued before the command runs, because the dialogs are modal and
        // each one waits for its answer.
        ModalScript s;
        script(s, steps, pane);
        if (viaButton) (right ? window->bbROpen : window->bbLOpen)->Click();
        else choose(right ? window->mFileROpen : window->mFileLOpen);
        // This fails, with the script's report, if a step went unused or a dialog appeared that no
        // step expected.
        QVERIFY2(s.done(), qPrintable(s.report()));

        QCOMPARE(QString::fromStdString(pane.Memo()->Text()), text);
        QCOMPARE(pane.Memo()->Modified(), modifiedAfter);
        QCOMPARE(QString::fromStdString(pane.Panel()->Text()), path(panel));
        QCOMPARE(QString::fromStdString(pane.OpenDialog()->FileName()), path(current));
        // An empty savedFile means the row checks no file on disk.
        if (!savedFile.isEmpty()) QCOMPARE(QString(fileBytes(path(savedFile))), savedBytes);
    }

    // The question is the application's own box: no owner window, no icon,
    // Yes the default.
    void questionBox()
    {
        // Typing makes the left memo modified, so Open asks its question first.
        typeInto(window->mmLeft, "x");
        ModalScript s;
        s.step("question", [](QWidget *dialog, QStringList &errors) {
            auto *box = qobject_cast<QMessageBox *>(dialog);
            if (!box) {
                errors << "no message box";
                dialog->close();
                return;
            }
            if (box->parentWidget()) errors << "the box has an owner window";
            if (box->icon() != QMessageBox::NoIcon) errors << "the box has an icon";
            if (static_cast<QAbstractButton *>(box->defaultButton()) != box->button(QMessageBox::Yes))
                errors << "Yes is not the default";
            if (box->buttons().size() != 3) errors << "not three buttons";
            // Cancel ends the command, so only this one dialog appears.
            box->button(QMessageBox::Cancel)->click();
        });
        choose(window->mFileLOpen);
        QVERIFY2(s.done(), qPrintable(s.report()));
    }

    // The open dialog starts from the current name and the filter of its last
    // confirmed use, Source at first.
    void openDialogStart()
    {
        // FilterIndex counts from 1, so 2 is the second name filter, the Source filter.
        QCOMPARE(window->odLeft->FilterIndex(), 2);
        ModalScript s;
        s.step("open dialog", [&](QWidget *dialog, QStringList &errors) {
            auto *d = qobject_cast<QFileDialog *>(dialog);
            if (!d) {
                errors << "no file dialog";
                dialog->close();
                return;
            }
            if (!d->selectedNameFilter().startsWith("Source")) errors << "filter " + d->selectedNameFilter();
            // nameFilters counts from 0, so value(2) is the third filter; confirming it makes
            // FilterIndex 3, which is checked at the end.
            d->selectNameFilter(d->nameFilters().value(2));
            // The file name is typed into the dialog's own edit field, found by its object name,
            // as a user would type it.
            d->findChild<QLineEdit *>("fileNameEdit")->setText(path("in.txt"));
            static_cast<QDialog *>(d)->accept();
        });
        s.step("open dialog again", [&](QWidget *dialog, QStringList &errors) {
            auto *d = qobject_cast<QFileDialog *>(dialog);
            if (!d) {
                errors << "no file dialog";
                dialog->close();
                return;
            }
            if (!d->selectedNameFilter().startsWith("All")) errors << "filter " + d->selectedNameFilter();
            if (d->selectedFiles().value(0) != path("in.txt")) errors << "starts at " + d->selectedFiles().value(0);
            d->reject();
        });
        choose(window->mFileLOpen);
        // After the first open loads in.txt the pane is unmodified, so the second Open goes
        // straight to the dialog.
        choose(window->mFileLOpen);
        QVERIFY2(s.done(), qPrintable(s.report()));
        QCOMPARE(window->odLeft->FilterIndex(), 3);
        // The right pane's dialog keeps its own filter, which is still 2.
        QCOMPARE(window->odRight->FilterIndex(), 2);
    }

    // New asks nothing and leaves the pane untitled: what is typed next goes
    // through Save As, also when the window closes, never over the file that
    // was open (it used to stay the current file and be overwritten).
    void newPane()
    {
        window->LeftPane->LoadMemo(str(path("current.txt")));
        typeInto(window->mmLeft, "typed");
        {
            // A script with no steps makes any dialog shown by New a failure.
            ModalScript s;  // no dialog at all
            window->bbLNew->Click();
            QVERIFY2(s.done(), qPrintable(s.report()));
        }
        QCOMPARE(window->mmLeft->Text(), std::string());
        QVERIFY(!window->mmLeft->Modified());
        // Status panel 0 is the one checked for the left pane's name, and New clears it.
        QCOMPARE(window->sbName->Panel(0).Text(), std::string());
        QCOMPARE(window->odLeft->FileName(), std::string());

        typeInto(window->mmLeft, "a note");
        ModalScript s;
        // The first Save As is cancelled from the Save menu; the second answers the one that Close
        // opens for the still unsaved text.
        s.file("Save left file", QString()).file("Save left file", path("saved.txt"));
        choose(window->mFileLSave);
        // Save on an untitled pane goes through Save As and does not write over the file that was
        // loaded before New.
        QCOMPARE(fileBytes(path("current.txt")), QByteArray("current"));
        window->Close();
        QVERIFY2(s.done(), qPrintable(s.report()));
        QCOMPARE(fileBytes(path("current.txt")), QByteArray("current"));
        QCOMPARE(fileBytes(path("saved.txt")), QByteArray("a note"));
    }

    void closeSavesLeftThenRight()
    {
        QStringList order;
        // The wrapped handlers record the order of the saves and still call the window's own
        // handlers.
        window->mFileLSave->OnClick = [&] {
            order << "left";
            window->mFileLSaveClick();
        };
        window->mFileRSave->OnClick = [&] {
            order << "right";
            window->mFileRSaveClick();
        };
        // The left pane has a file name, so it is saved without a dialog; the right pane is
        // untitled and needs Save As.
        window->odLeft->SetFileName(str(path("current.txt")));
        typeInto(window->mmLeft, "L");
        typeInto(window->mmRight, "R");
        ModalScript s;
        s.file("Save right file", path("saved.txt"));
        window->Close();
        QVERIFY2(s.done(), qPrintable(s.report()));
        QCOMPARE(order, (QStringList{"left", "right"}));
        QVERIFY(!window->Widget()->isVisible());
        // The left memo was empty, so current.txt now holds just "L".
        QCOMPARE(fileBytes(path("current.txt")), QByteArray("L"));
        QCOMPARE(fileBytes(path("saved.txt")), QByteArray("R"));
    }

    // Cancelling the Save As of a close keeps the window open and the text;
    // the next close asks again.
    void closeWithSaveAsCancelled()
    {
        typeInto(window->mmLeft, "precious");
        typeInto(window->mmRight, "also");
        {
            ModalScript s;
            // Cancelling the left Save As stops the close before the right pane is offered a save.
            s.file("Save left file", "");
            window->Close();
            QVERIFY2(s.done(), qPrintable(s.report()));
        }
        QVERIFY(window->Widget()->isVisible());
        QCOMPARE(window->mmLeft->Text(), std::string("precious"));
        QVERIFY(window->mmLeft->Modified());
        QVERIFY(window->mmRight->Modified());
        {
            ModalScript s;
            // The left pane is saved this time; cancelling the right Save As still keeps the
            // window open.
            s.file("Save left file", path("saved.txt")).file("Save right file", "");
            window->Close();
            QVERIFY2(s.done(), qPrintable(s.report()));
        }
        QVERIFY(window->Widget()->isVisible());
        QCOMPARE(fileBytes(path("saved.txt")), QByteArray("precious"));
        QCOMPARE(window->mmRight->Text(), std::string("also"));
    }

    // A failed save during close is shown, the window stays open and the
    // right pane is not saved.
    void closeWithSaveError()
    {
        const QString readOnly = path("read-only.txt");
        writeFile(readOnly, "old");
        ::chmod(readOnly.toLocal8Bit().constData(), 0444);
        window->odLeft->SetFileName(str(readOnly));
        window->odRight->SetFileName(str(path("current.txt")));
        typeInto(window->mmLeft, "new");
        typeInto(window->mmRight, "new");
        ModalScript s;
        s.message("Cannot create file \"" + readOnly + "\". Permission denied.", QMessageBox::Ok, "Pairpad 1.0");
        window->Close();
        QVERIFY2(s.done(), qPrintable(s.report()));
        QVERIFY(window->Widget()->isVisible());
        QCOMPARE(fileBytes(readOnly), QByteArray("old"));
        // The right pane had a file and modified text, but the failed left save ended the close
        // before it was saved.
        QCOMPARE(fileBytes(path("current.txt")), QByteArray("current"));
        QVERIFY(window->mmLeft->Modified());
        ::chmod(readOnly.toLocal8Bit().constData(), 0644);
    }

    void closeAfterNewSavesNothing()
    {
        typeInto(window->mmLeft, "gone");
        // New discards the typed text without asking, so Close has nothing to save and shows no
        // dialog.
        choose(window->mFileLNew);
        ModalScript s;
        window->Close();
        QVERIFY2(s.done(), qPrintable(s.report()));
        QVERIFY(!window->Widget()->isVisible());
    }

    // Last: Exit ends the event loop for good. Alt+F4 reaches it from a pane.
    void exitSavesNothingAndAsksNothing()
    {
        window->odLeft->SetFileName(str(path("current.txt")));
        typeInto(window->mmLeft, "unsaved");
        typeInto(window->mmRight, "unsaved");
        ModalScript s;
        // The key goes to the memo widget, not to the window, so Alt+F4 has to be handled from
        // within a pane.
        QTest::keyClick(window->mmLeft->Widget(), Qt::Key_F4, Qt::AltModifier);
        QVERIFY(Application->Terminated());
        QVERIFY2(s.done(), qPrintable(s.report()));
        QCOMPARE(fileBytes(path("current.txt")), QByteArray("current"));
        // Closing now ends without the close handler.
        window->Close();
        // After the application has ended, Close shows no dialog and current.txt keeps its old
        // bytes.
        QVERIFY2(s.done(), qPrintable(s.report()));
        QCOMPARE(fileBytes(path("current.txt")), QByteArray("current"));
    }
};

PAIRPAD_TEST_MAIN(TestFileCommands)
#include "test_file_commands.moc"
