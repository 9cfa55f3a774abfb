// The window as built: captions, menus, sizes, the width rule, Save and Save
// As through the real menu items and dialogs, and shortcuts that reach the menu.
#include "modal.h"
#include "testmain.h"
#include "window.h"

#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>

// Each test function, and each row of a data-driven one, gets a fresh window from init and has it
// closed in cleanup, while one temporary folder serves all of them.
class TestWindow : public QObject {
    Q_OBJECT
    TfmMain *window = nullptr;
    // Lives as long as the test object, so files written in one test remain in place for later
    // tests; path() only joins a name onto this folder.
    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.filePath(name); }

private slots:
    void init() { window = openWindow(); }
    void cleanup() { closeWindow(window); }

    // Pairs raw captions with what TidyMenu should show. A caption without a mnemonic gets its
    // first letter that is still free ("Save Left as..." becomes "S&ave" because S is taken), a
    // clashing mnemonic moves on ("&Also" after "&Alpha" becomes "A&lso"), leading and trailing
    // separators are hidden, and of two separators in a row only the second stays. "&&" is a
    // literal ampersand, so "&&Co" gains its mnemonic on the C.
    void tidyingMenus_data()
    {
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QStringList>("shown");  // "" for a hidden separator
        QTest::newRow("file left") << QStringList{"New Left", "Open &Left...", "Save Left", "Save Left as..."}
                                   << QStringList{"&New Left", "Open &Left...", "&Save Left", "S&ave Left as..."};
        QTest::newRow("edit") << QStringList{"-", "&Copy", "&Paste", "C&ut", "-", "&Exit"}
                              << QStringList{"", "&Copy", "&Paste", "C&ut", "-", "&Exit"};
        QTest::newRow("bar") << QStringList{"File &Left", "Edit", "&View", "&Help", "File &Right"}
                             << QStringList{"File &Left", "&Edit", "&View", "&Help", "File &Right"};
        QTest::newRow("file right") << QStringList{"New Right", "Open Right...", "Save Right", "Save Right as..."}
                                    << QStringList{"&New Right", "&Open Right...", "&Save Right", "S&ave Right as..."};
        QTest::newRow("duplicate mnemonic")
            << QStringList{"&Alpha", "&Also", "Beta"} << QStringList{"&Alpha", "A&lso", "&Beta"};
        QTest::newRow("separators") << QStringList{"-", "-", "One", "-", "-", "Two", "-"}
                                    << QStringList{"", "", "&One", "", "-", "&Two", ""};
        QTest::newRow("escaped ampersand") << QStringList{"R&&D", "&&Co"} << QStringList{"&R&&D", "&&&Co"};
    }

    // Each view maps to its caption, or to an empty string when not Visible, so the output keeps
    // one entry per input caption and positions line up with the shown column.
    void tidyingMenus()
    {
        QFETCH(QStringList, captions);
        QFETCH(QStringList, shown);
        std::vector<std::string> in;
        for (const QString &c : captions) in.push_back(str(c));
        std::vector<TMenuEntryView> views = TidyMenu(in);
        QStringList out;
        for (const TMenuEntryView &v : views) out << (v.Visible ? QString::fromStdString(v.Caption) : QString());
        QCOMPARE(out, shown);
    }

    // Checks the design figures. The outer width is 834 against a client width of 826, the pane
    // starts just below the 46-pixel toolbar, and its height of 498 is 563 less 46 and the
    // 19-pixel status bar.
    void windowAsBuilt()
    {
        QCOMPARE(window->Caption(), std::string("Pairpad 1.0"));
        QCOMPARE(window->ClientWidth(), 826);
        QCOMPARE(window->ClientHeight(), 563);
        QCOMPARE(window->Width(), 834);
        // Passes if either the family or the pixel size matches, so a platform without that font
        // still passes on size.
        QCOMPARE(window->Widget()->font().family() == "MS Sans Serif" || window->Widget()->font().pixelSize() == 11,
                 true);
        QVERIFY(window->mmLeft->Focused());
        QVERIFY(!window->sbM->Visible());
        QCOMPARE(window->tbMain->Height(), 46);
        QCOMPARE(window->sbName->Height(), 19);
        QCOMPARE(window->sbName->PanelCount(), 2);
        QCOMPARE(window->mmLeft->Top(), 46);
        QCOMPARE(window->mmLeft->Height(), 498);

        TBitBtn *buttons[] = {window->bbLNew, window->bbLOpen, window->bbLSave,
                              window->bbRNew, window->bbROpen, window->bbRSave};
        const char *hints[] = {"New Left", "Open Left", "Save Left", "New Right", "Open Right", "Save Right"};
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(buttons[i]->Hint(), std::string(hints[i]));
            QCOMPARE(buttons[i]->Widget()->toolTip(), QString(hints[i]));
            QCOMPARE(buttons[i]->Widget()->size(), QSize(36, 34));
            // i % 3 restarts at the right toolbar, so each toolbar lays out its own three buttons
            // at 0, 36 and 72.
            QCOMPARE(buttons[i]->Left(), (i % 3) * 36);
            QVERIFY(!static_cast<QPushButton *>(buttons[i]->Widget())->icon().isNull());
        }
        // The right toolbar starts exactly where the left one ends.
        QCOMPARE(window->tbRight->Left(), window->tbLeft->Width());

        auto *bar = static_cast<QScrollBar *>(window->sbM->Widget());
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
        QCOMPARE(bar->singleStep(), 1);
        QCOMPARE(bar->pageStep(), 1);
    }

    // What the user sees in the menu bar and each menu.
    void visibleMenus()
    {
        // The window widget is the QMainWindow, so its menu bar shows the captions after tidying
        // ("Edit" has become "&Edit").
        auto *mainWindow = static_cast<QMainWindow *>(window->Widget());
        QStringList bar;
        for (QAction *a : mainWindow->menuBar()->actions()) bar << a->text();
        QCOMPARE(bar, (QStringList{"File &Left", "&Edit", "&View", "&Help", "File &Right"}));

        // Emitting aboutToShow first lets any work done when a menu opens run before the actions
        // are read. Hidden actions are skipped, separators read as "-", and a shortcut is appended
        // after a tab.
        auto shown = [](TMenuItem *menu) {
            emit menu->Menu()->aboutToShow();
            QStringList items;
            for (QAction *a : menu->Menu()->actions())
                if (a->isVisible())
                    items << (a->isSeparator()
                                  ? "-"
                                  : a->text() + (a->shortcut().isEmpty() ? "" : "\t" + a->shortcut().toString()));
            return items;
        };
        QCOMPARE(shown(window->mFile), (QStringList{"&New Left", "Open &Left...", "&Save Left", "S&ave Left as..."}));
        QCOMPARE(shown(window->mEdit),
                 (QStringList{"&Copy\tCtrl+C", "&Paste\tCtrl+V", "C&ut\tCtrl+X", "-", "&Exit\tAlt+F4"}));
        // Font lives in the View menu and Exit in the Edit menu, as in the description table.
        QCOMPARE(shown(window->mView), (QStringList{"&Font...\tCtrl+F", "-", "&Word Wrap\tCtrl+W", "&Synchronized"}));
        QCOMPARE(shown(window->mHelp), (QStringList{"&About...\tCtrl+F1"}));
        QCOMPARE(shown(window->FileR),
                 (QStringList{"&New Right", "&Open Right...", "&Save Right", "S&ave Right as..."}));
        QVERIFY(window->mViewWordwrap->Checked());
        QVERIFY(window->mViewWordwrap->Action()->isChecked());
        QVERIFY(!window->mViewSynchro->Checked());
        // Compares the raw stored codes, the same numbers the description table holds for these
        // items, while the menus above show them as Ctrl+C and Alt+F4.
        QCOMPARE(window->mEditCopy->ShortCut(), 16451);
        QCOMPARE(window->mFileExit->ShortCut(), 32883);
    }

    // The right pane gets half the outer width, and the left pane takes what remains of the client
    // area, which is 8 less than the outer width. So 834 gives 417 and 826 - 417 = 409, 835 gives
    // 417 and 410, and with the 18-pixel bar shown the left pane drops to 409 - 18 = 391.
    void widthRule_data()
    {
        QTest::addColumn<int>("outerWidth");
        QTest::addColumn<bool>("synchronized");
        QTest::addColumn<int>("right");
        QTest::addColumn<int>("left");
        QTest::newRow("design size") << 834 << false << 417 << 409;
        QTest::newRow("odd width") << 835 << false << 417 << 410;
        QTest::newRow("bar shown") << 834 << true << 417 << 391;
        QTest::newRow("wide") << 1200 << false << 600 << 592;
    }

    void widthRule()
    {
        QFETCH(int, outerWidth);
        QFETCH(bool, synchronized);
        QFETCH(int, right);
        QFETCH(int, left);
        // Clicking Synchronized shows the bar before any resize.
        if (synchronized) window->mViewSynchro->Click();
        // Going 10 wider first forces a real resize, even when outerWidth equals the current width
        // of 834.
        window->SetWidth(outerWidth + 10);
        window->SetWidth(outerWidth);
        QCOMPARE(window->mmRight->Width(), right);
        QCOMPARE(window->mmLeft->Width(), left);
        QCOMPARE(window->tbLeft->Width(), left);
        QCOMPARE(window->tbRight->Width(), right);
        QCOMPARE(window->tbRight->Left(), left);
        // Both status panels follow the right pane's width, as does the label inside the first
        // one.
        QCOMPARE(window->sbName->Panel(0).Width(), right);
        QCOMPARE(window->sbName->Panel(0).Label()->width(), right);
        QCOMPARE(window->sbName->Panel(1).Width(), right);
        // The right pane keeps the right edge, the bar stands between.
        QCOMPARE(window->mmRight->Left() + window->mmRight->Width(), window->ClientWidth());
        if (synchronized) QCOMPARE(window->sbM->Left(), window->mmLeft->Width());
    }

    // Showing the bar narrows the left pane at once; the toolbars follow only
    // at the next resize.
    void toolbarsFollowAtNextResize()
    {
        window->mViewSynchro->Click();
        // The pane narrows at once by the 18-pixel bar, from 409 to 391, while the left toolbar
        // keeps its 409.
        QCOMPARE(window->mmLeft->Width(), 391);
        QCOMPARE(window->tbLeft->Width(), 409);
        window->SetWidth(834 + 2);
        window->SetWidth(834);
        QCOMPARE(window->tbLeft->Width(), 391);
    }

    void saveAsThenSave()
    {
        const QString file = path("left.txt");
        ModalScript script;
        // Queues the answer for the dialog titled "Save left file"; the dialog opened later by the
        // menu item is filled with this path.
        script.file("Save left file", file);
        typeInto(window->mmLeft, "one");
        QTest::keyClick(window->mmLeft->Widget(), Qt::Key_Return);
        QTest::keyClicks(window->mmLeft->Widget(), "two");
        QVERIFY(window->mmLeft->Modified());
        choose(window->mFileLSave);  // no file yet: goes on to Save As
        QVERIFY2(script.done(), qPrintable(script.report()));
        // Return was stored as a line break that reaches the file as "\r\n".
        QCOMPARE(fileBytes(file), QByteArray("one\r\ntwo"));
        QVERIFY(!window->mmLeft->Modified());
        // After Save As, the status panel and both left dialogs carry the new name, so a later
        // Open or Save As starts from it.
        QCOMPARE(window->sbName->Panel(0).Text(), str(file));
        QCOMPARE(window->odLeft->FileName(), str(file));
        QCOMPARE(window->sdLeft->FileName(), str(file));

        // Save now writes straight to the file, also when unmodified.
        QTest::keyClicks(window->mmLeft->Widget(), "!");
        choose(window->mFileLSave);
        QCOMPARE(fileBytes(file), QByteArray("one\r\ntwo!"));
        // The file is overwritten on disk while the pane is unmodified; the toolbar Save still
        // writes the pane text back over it.
        writeFile(file, "changed elsewhere");
        window->bbLSave->Click();
        QCOMPARE(fileBytes(file), QByteArray("one\r\ntwo!"));
        QVERIFY(script.done());
    }

    // The three blocks share one window, so the right pane's "text" typed in the first block is
    // what the later blocks save.
    void saveAsCases()
    {
        // Cancelled: nothing changes.
        {
            ModalScript script;
            // An empty path answers the dialog with Cancel.
            script.file("Save right file", "");
            typeInto(window->mmRight, "text");
            choose(window->nFileRSaveAs);
            QVERIFY2(script.done(), qPrintable(script.report()));
            QVERIFY(window->mmRight->Modified());
            QCOMPARE(window->sbName->Panel(1).Text(), std::string());
            QCOMPARE(window->odRight->FileName(), std::string());
        }
        // Onto an existing file: replaced without a question; the name keeps
        // no extension added.
        {
            const QString file = path("existing");
            // The old content is longer than "text", so the exact bytes compared below show that
            // the file is replaced as a whole rather than written over in place.
            writeFile(file, "old content that is longer");
            ModalScript script;
            script.file("Save right file", file);
            choose(window->nFileRSaveAs);
            QVERIFY2(script.done(), qPrintable(script.report()));
            QCOMPARE(fileBytes(file), QByteArray("text"));
            // The name stays "existing", with no ".txt" appended.
            QCOMPARE(window->odRight->FileName(), str(file));
        }
        // The current file deleted meanwhile: Save goes on to Save As, which
        // starts from the name of its last use.
        {
            // With the current file gone, the toolbar Save cannot write straight to it and opens
            // the save dialog instead.
            QFile::remove(path("existing"));
            ModalScript script;
            script.step("save dialog offers its last name", [&](QWidget *dialog, QStringList &errors) {
                auto *d = qobject_cast<QFileDialog *>(dialog);
                // A dialog of any other kind is closed so the script cannot hang, and the mismatch
                // is recorded.
                if (!d) {
                    errors << "not a file dialog";
                    dialog->close();
                    return;
                }
                // value(0) yields an empty string when nothing is selected, so an empty selection
                // is reported instead of failing on an index.
                if (d->selectedFiles().value(0) != path("existing"))
                    errors << "starts at " + d->selectedFiles().value(0);
                // Types the new name into the file dialog's own name field before accepting.
                d->findChild<QLineEdit *>("fileNameEdit")->setText(path("again.txt"));
                // accept is called through QDialog, where it is public; being virtual, it still
                // runs the file dialog's own handling.
                static_cast<QDialog *>(d)->accept();
            });
            window->bbRSave->Click();
            QVERIFY2(script.done(), qPrintable(script.report()));
            QCOMPARE(fileBytes(path("again.txt")), QByteArray("text"));
        }
    }

    // A save that fails keeps the text and its flag; after Save As the panel
    // and the current name already name the file that was not written.
    void saveFailureIsShown()
    {
        const QString file = path("missing-folder/left.txt");
        ModalScript script;
        // The save fails because the folder does not exist; the message box with this text and
        // title is answered with Ok.
        script.file("Save left file", file)
            .message("Cannot create file \"" + file + "\". No such file or directory.", QMessageBox::Ok, "Pairpad 1.0");
        typeInto(window->mmLeft, "keep me");
        choose(window->mFileLSaveAs);
        QVERIFY2(script.done(), qPrintable(script.report()));
        QVERIFY(window->mmLeft->Modified());
        QCOMPARE(window->mmLeft->Text(), std::string("keep me"));
        // The panel and the open dialog already carry the name, even though nothing was written.
        QCOMPARE(window->sbName->Panel(0).Text(), str(file));
        QCOMPARE(window->odLeft->FileName(), str(file));
    }

    // Menu shortcuts are served before the pane sees the key.
    void shortcutsReachTheMenu()
    {
        int copies = 0, cuts = 0, pastes = 0;
        // Each wrapper counts the click and then runs the window's own handler, so the counts show
        // that the key went through the menu item and not through the pane's built-in shortcut.
        window->mEditCopy->OnClick = [&] {
            ++copies;
            window->mEditCopyClick();
        };
        window->mEditCut->OnClick = [&] {
            ++cuts;
            window->mEditCutClick();
        };
        window->mEditPaste->OnClick = [&] {
            ++pastes;
            window->mEditPasteClick();
        };
        typeInto(window->mmLeft, "abc");
        window->mmLeft->SetSelStart(0);
        window->mmLeft->SetSelLength(2);
        QWidget *pane = window->mmLeft->Widget();
        QTest::keyClick(pane, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(copies, 1);
        QCOMPARE(QApplication::clipboard()->text(), QString("ab"));
        QTest::keyClick(pane, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(cuts, 1);
        // Cutting "ab" leaves "c" with the caret at 0, so the paste puts "ab" back in front.
        QCOMPARE(window->mmLeft->Text(), std::string("c"));
        QTest::keyClick(pane, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(pastes, 1);
        QCOMPARE(window->mmLeft->Text(), std::string("abc"));
    }

    // A plain text box: Tab inserts a tab also over a selection, and the
    // editing keys of a code editor do nothing.
    void plainTextKeys()
    {
        typeInto(window->mmLeft, "abc");
        window->mmLeft->SetSelStart(1);
        window->mmLeft->SetSelLength(1);
        QWidget *pane = window->mmLeft->Widget();
        // Tab replaces the selected "b" with a tab character and leaves focus in the pane.
        QTest::keyClick(pane, Qt::Key_Tab);
        QCOMPARE(window->mmLeft->Text(), std::string("a\tc"));
        QVERIFY(window->mmLeft->Focused());
        QTest::keyClick(pane, Qt::Key_D, Qt::ControlModifier);  // duplicate line elsewhere
        QTest::keyClick(pane, Qt::Key_T, Qt::ControlModifier);  // transpose lines elsewhere
        QTest::keyClick(pane, Qt::Key_U, Qt::ControlModifier);  // lower case elsewhere
        QTest::keyClick(pane, Qt::Key_L, Qt::ControlModifier);  // cut line elsewhere
        QCOMPARE(QByteArray::fromStdString(window->mmLeft->Text()), QByteArray("a\tc"));
        QTest::keyClick(pane, Qt::Key_Return);
        // Return after the tab inserts a line break, which Text reports as "\r\n".
        QCOMPARE(window->mmLeft->Text(), std::string("a\t\r\nc"));
        // One undo takes back only the Return and keeps the tab.
        QTest::keyClick(pane, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(window->mmLeft->Text(), std::string("a\tc"));
    }
};

PAIRPAD_TEST_MAIN(TestWindow)
#include "test_window.moc"
