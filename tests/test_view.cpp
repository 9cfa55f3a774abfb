// Word Wrap, Synchronized and the synchronising scroll bar, Font, the
// clipboard commands' choice of pane, and About.
#include "modal.h"
#include "testmain.h"
#include "window.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QScopeGuard>
#include <QScrollBar>

#include <algorithm>

// Tests of the main window's View and Edit commands, each run against a fresh window that init
// opens and cleanup closes. A test sets the pane texts, chooses menu items or presses keys, drags
// or steps the synchronising bar, then checks carets, top lines, wrap state, fonts and the
// clipboard. Dialogs that open modally are answered by a ModalScript whose steps are registered
// before the command that opens them and run in that order, one step for each dialog that appears.
// Caret lines are worked out from the pane text itself, by counting LF bytes.
class TestView : public QObject {
    Q_OBJECT
    TfmMain *window = nullptr;

    // The cast takes for granted that sbM's widget is a QScrollBar; the slider actions and key
    // clicks below go straight to it.
    QScrollBar *bar() const { return static_cast<QScrollBar *>(window->sbM->Widget()); }

    // Lines "line N" padded to the given length, CR LF after each.
    static std::string numberedLines(int count, int length)
    {
        std::string text;
        for (int n = 0; n < count; ++n) {
            std::string line = "line " + std::to_string(n) + " ";
            while (int(line.size()) < length) line += "word ";
            text += line + "\r\n";
        }
        return text;
    }
    // Counts the LF bytes before position, so a position between CR and LF still belongs to the
    // earlier line; substr clamps a position past the end to the whole text.
    static long long lineOf(const TMemo *memo, long long position)
    {
        const std::string text = memo->Text().substr(0, size_t(position));
        return std::count(text.begin(), text.end(), '\n');
    }
    static long long lineStart(const TMemo *memo, int line)
    {
        const std::string text = memo->Text();
        size_t at = 0;
        for (int n = 0; n < line; ++n) at = text.find('\n', at) + 1;
        return (long long)at;
    }

    // Moves the bar as dragging its thumb does, then lets it go.
    void drag(int position)
    {
        // Holding the slider down makes the move count as a drag rather than a step, and releasing
        // it ends the drag as letting go of the mouse does.
        bar()->setSliderDown(true);
        bar()->setSliderPosition(position);
        bar()->setSliderDown(false);
    }

private slots:
    // Qt Test calls init before and cleanup after every test function, so no test sees another's
    // texts, menu marks or bar position.
    void init() { window = openWindow(); }
    void cleanup() { closeWindow(window); }

    // The expected carets fit the pane's byte count times the bar position over 100, rounded down,
    // then moved back to a boundary: 1001 x at 50 gives 500 and "abc" gives 1; "ab\r\ncd" gives 3,
    // inside CR LF, so 2; the three-byte character gives 1, inside it, so 0, while "a" and a
    // two-byte character give 1, a boundary; ten bytes of CR LF at 40 give 4, just after the
    // second break.
    void scrollRule_data()
    {
        QTest::addColumn<QByteArray>("left");
        QTest::addColumn<QByteArray>("right");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("leftCaret");
        QTest::addColumn<int>("rightCaret");
        const QByteArray thousand(1001, 'x');
        QTest::newRow("start") << thousand << QByteArray("abc") << 0 << 0 << 0;
        QTest::newRow("end") << thousand << QByteArray("abc") << 100 << 1001 << 3;
        QTest::newRow("half") << thousand << QByteArray("abc") << 50 << 500 << 1;
        QTest::newRow("empty pane stays at 0") << QByteArray() << QByteArray("abc") << 50 << 0 << 1;
        QTest::newRow("inside CR LF") << QByteArray("ab\r\ncd") << QByteArray("ab\r\ncd") << 50 << 2 << 2;
        QTest::newRow("inside a character") << QByteArray("\xE2\x82\xAC") << QByteArray("a\xC3\xA9") << 50 << 0 << 1;
        QTest::newRow("line breaks count two")
            << QByteArray("\r\n\r\n\r\n\r\n\r\n") << QByteArray("a\r\n") << 40 << 4 << 1;
    }

    void scrollRule()
    {
        QFETCH(QByteArray, left);
        QFETCH(QByteArray, right);
        QFETCH(int, position);
        QFETCH(int, leftCaret);
        QFETCH(int, rightCaret);
        window->mmLeft->SetText(left.toStdString());
        window->mmRight->SetText(right.toStdString());
        window->mmLeft->SetSelStart(1);
        // With bytes 1 and 2 selected, the rule must leave both selections empty, as the checks at
        // the end require.
        window->mmLeft->SetSelLength(1);  // a selection the rule must clear
        choose(window->mViewSynchro);
        // Drags somewhere else first so that the drag to position is a real move of the bar.
        drag(position == 0 ? 7 : 0);
        drag(position);
        QCOMPARE(window->sbM->Position(), position);
        QCOMPARE(window->mmLeft->SelStart(), leftCaret);
        QCOMPARE(window->mmRight->SelStart(), rightCaret);
        QCOMPARE(window->mmLeft->SelLength(), 0);
        QCOMPARE(window->mmRight->SelLength(), 0);
    }

    // Arrow steps move by one; the bar keeps its place while hidden and the
    // panes' own scrolling never moves it.
    void barSteps()
    {
        window->mmLeft->SetText(std::string(1000, 'x'));
        choose(window->mViewSynchro);
        drag(10);
        // From 10 the step gives 11, and 1000 bytes × 11 / 100 puts the caret at 110.
        bar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(window->sbM->Position(), 11);
        QCOMPARE(window->mmLeft->SelStart(), 110);
        // A page step goes from 11 back to 10 (caret 100), so it moves the bar by one as well.
        bar()->triggerAction(QAbstractSlider::SliderPageStepSub);
        QCOMPARE(window->mmLeft->SelStart(), 100);
        // Moving the caret by hand must not move the bar, which stays at 10.
        window->mmLeft->SetSelStart(900);
        window->mmLeft->SetSelLength(0);
        QCOMPARE(window->sbM->Position(), 10);
        // Turning Synchronized off and on hides and shows the bar; it keeps 10 and the caret is
        // not placed again.
        choose(window->mViewSynchro);
        choose(window->mViewSynchro);
        QCOMPARE(window->sbM->Position(), 10);
        QCOMPARE(window->mmLeft->SelStart(), 900);  // not placed until scrolled
    }

    // A step that cannot move the bar (up at 0, down at 100) still runs the
    // scroll rule: both carets go to the bar's end.
    void stepAtTheEnd_data()
    {
        QTest::addColumn<int>("position");
        // A key of 0 stands for triggering the step action directly instead of pressing a key.
        QTest::addColumn<int>("key");  // 0: a click on the arrow
        QTest::addColumn<int>("caret");
        QTest::newRow("arrow up at 0") << 0 << 0 << 0;
        QTest::newRow("Up at 0") << 0 << int(Qt::Key_Up) << 0;
        QTest::newRow("Home at 0") << 0 << int(Qt::Key_Home) << 0;
        QTest::newRow("arrow down at 100") << 100 << 0 << 1000;
        QTest::newRow("Down at 100") << 100 << int(Qt::Key_Down) << 1000;
        QTest::newRow("End at 100") << 100 << int(Qt::Key_End) << 1000;
    }

    void stepAtTheEnd()
    {
        QFETCH(int, position);
        QFETCH(int, key);
        QFETCH(int, caret);
        // Both panes hold 1000 bytes, so either end puts both carets at the same place: 0 or 1000.
        window->mmLeft->SetText(std::string(1000, 'x'));
        window->mmRight->SetText(std::string(1000, 'y'));
        choose(window->mViewSynchro);
        drag(position);
        // Carets away from the ends, so the checks fail unless the rule really ran for a step that
        // left the bar where it was.
        window->mmLeft->SetSelStart(900);
        window->mmRight->SetSelStart(100);
        if (key) {
            // The keys only reach the bar while it holds the focus.
            window->sbM->SetFocus();
            QTest::keyClick(bar(), Qt::Key(key));
        } else {
            bar()->triggerAction(position == 0 ? QAbstractSlider::SliderSingleStepSub
                                               : QAbstractSlider::SliderSingleStepAdd);
        }
        QCOMPARE(window->sbM->Position(), position);
        QCOMPARE(window->mmLeft->SelStart(), caret);
        QCOMPARE(window->mmRight->SelStart(), caret);
    }

    // Every step of the bar moves both texts: each caret's row stands at the
    // bar's height in its pane. (A pane used to scroll only once its caret
    // left the view, so steps moved nothing and then a whole screen.)
    void barStepsMoveBothTexts()
    {
        // Panes of different line counts and line lengths, so the bar's height falls on a
        // different top line in each.
        window->mmLeft->SetText(numberedLines(3000, 10));
        window->mmRight->SetText(numberedLines(200, 30));
        choose(window->mViewSynchro);
        drag(30);
        // The previous step's top lines; every step must move each pane strictly down for Add and
        // strictly up for Sub.
        long long top[] = {window->mmLeft->TopLine(), window->mmRight->TopLine()};
        const QAbstractSlider::SliderAction steps[] = {
            QAbstractSlider::SliderSingleStepAdd, QAbstractSlider::SliderSingleStepAdd,
            QAbstractSlider::SliderSingleStepAdd, QAbstractSlider::SliderSingleStepSub,
            QAbstractSlider::SliderSingleStepSub, QAbstractSlider::SliderSingleStepSub};
        for (QAbstractSlider::SliderAction step : steps) {
            bar()->triggerAction(step);
            const long long now[] = {window->mmLeft->TopLine(), window->mmRight->TopLine()};
            const bool down = step == QAbstractSlider::SliderSingleStepAdd;
            for (int side = 0; side < 2; ++side)
                QVERIFY2(down ? now[side] > top[side] : now[side] < top[side],
                         qPrintable(QString("at %1 %2: top line %3 after %4")
                                        .arg(window->sbM->Position())
                                        .arg(side ? "right" : "left")
                                        .arg(now[side])
                                        .arg(top[side])));
            // The top lines after this step become the reference for the next one.
            std::copy(now, now + 2, top);
        }
        // The caret's row sits a quarter down the view at 25, the top at 0,
        // the bottom at 100.
        for (TMemo *memo : {window->mmLeft, window->mmRight}) {
            // The caret row must lie below the top line at whatever position the bar holds when
            // this pane's turn comes.
            const long long caretLine = lineOf(memo, memo->SelStart());
            QVERIFY(caretLine > memo->TopLine());
            drag(0);
            QCOMPARE(memo->TopLine(), 0);
            drag(100);
            // At 100 the caret's row is far down the view, more than ten lines below the top.
            QVERIFY(lineOf(memo, memo->SelStart()) > memo->TopLine() + 10);
        }
    }

    // Word Wrap and Synchronized keep the line at the top of each pane there,
    // wrapped or not (it used to jump some thirty lines away).
    void wrapKeepsTheTopLine()
    {
        for (TMemo *memo : {window->mmLeft, window->mmRight}) {
            // Lines of at least 300 bytes, so that wrapping gives each line several rows and a
            // wrong top line would show.
            memo->SetText(numberedLines(400, 300));
            memo->SetSelStart(lineStart(memo, 150));
            memo->SetSelLength(0);
            // Puts the caret's row at the top of the view, so the top line is 150.
            memo->ScrollCaretToHeight(0);
            QCOMPARE(memo->TopLine(), 150);
        }
        // Word Wrap twice, then Synchronized, Word Wrap and Synchronized again, so each change is
        // checked on and off.
        for (TMenuItem *item : {window->mViewWordwrap, window->mViewWordwrap, window->mViewSynchro,
                                window->mViewWordwrap, window->mViewSynchro}) {
            choose(item);
            // Lets any relayout that waits on the event loop run before the top lines are read.
            QApplication::processEvents();
            QCOMPARE(window->mmLeft->TopLine(), 150);
            QCOMPARE(window->mmRight->TopLine(), 150);
        }
    }

    void wrapAndSynchronized_data()
    {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<bool>("wordWrapMark");
        QTest::addColumn<bool>("synchroMark");
        QTest::addColumn<int>("scrollBars");
        QTest::addColumn<bool>("wordWrap");
        QTest::addColumn<bool>("wrapping");
        QTest::addColumn<int>("leftWidth");
        // As the rows show, Synchronized keeps Word Wrap's mark and WordWrap but stops the
        // wrapping and leaves only the horizontal bar when wrap is on, and the left pane is 391
        // wide instead of 409 while the shared bar is shown.
        const int vertical = int(TScrollStyle::ssVertical), both = int(TScrollStyle::ssBoth),
                  horizontal = int(TScrollStyle::ssHorizontal);
        QTest::newRow("at start") << QStringList{} << true << false << vertical << true << true << 409;
        QTest::newRow("wrap off") << QStringList{"wrap"} << false << false << both << false << false << 409;
        QTest::newRow("wrap off and on") << QStringList{"wrap", "wrap"} << true << false << vertical << true << true
                                         << 409;
        QTest::newRow("synchronized") << QStringList{"sync"} << true << true << horizontal << true << false << 391;
        QTest::newRow("wrap while synchronized")
            << QStringList{"sync", "wrap"} << false << true << both << false << false << 391;
        QTest::newRow("synchronized off, wrap clear")
            << QStringList{"wrap", "sync", "sync"} << false << false << both << false << false << 409;
        QTest::newRow("synchronized off, wrap set")
            << QStringList{"sync", "sync"} << true << false << vertical << true << true << 409;
    }

    void wrapAndSynchronized()
    {
        QFETCH(QStringList, clicks);
        QFETCH(bool, wordWrapMark);
        QFETCH(bool, synchroMark);
        QFETCH(int, scrollBars);
        QFETCH(bool, wordWrap);
        QFETCH(bool, wrapping);
        QFETCH(int, leftWidth);
        // Typed text, so the pane has something to undo and is modified.
        typeInto(window->mmLeft, "left text");
        typeInto(window->mmRight, "right");
        // Clearing the right pane's flag checks that the commands neither set nor clear it.
        window->mmRight->SetModified(false);
        window->mmLeft->SetSelStart(2);
        window->mmLeft->SetSelLength(3);
        for (const QString &click : clicks) choose(click == "wrap" ? window->mViewWordwrap : window->mViewSynchro);

        QCOMPARE(window->mViewWordwrap->Checked(), wordWrapMark);
        QCOMPARE(window->mViewWordwrap->Action()->isChecked(), wordWrapMark);
        QCOMPARE(window->mViewSynchro->Checked(), synchroMark);
        QCOMPARE(window->sbM->Visible(), synchroMark);
        QCOMPARE(window->mmLeft->Width(), leftWidth);
        for (TMemo *memo : {window->mmLeft, window->mmRight}) {
            QCOMPARE(int(memo->ScrollBars()), scrollBars);
            QCOMPARE(memo->WordWrap(), wordWrap);
            QCOMPARE(memo->Wrapping(), wrapping);
        }
        // Text, flag, selection and undo survive.
        QCOMPARE(window->mmLeft->Text(), std::string("left text"));
        QVERIFY(window->mmLeft->Modified());
        QVERIFY(!window->mmRight->Modified());
        QCOMPARE(window->mmLeft->SelStart(), 2);
        QCOMPARE(window->mmLeft->SelLength(), 3);
        // Ctrl+Z after all the clicks gives back the empty pane: the typing is still one step and
        // the history outlived the relayout.
        QTest::keyClick(window->mmLeft->Widget(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(window->mmLeft->Text(), std::string());
    }

    void fontConfirmedAndCancelled()
    {
        const TFont start = window->mmLeft->Font();
        // The dialog starts with the name and height set for it; the size box shows 8 for that
        // height.
        QCOMPARE(window->fdEdit->Font().Name, std::string("MS Sans Serif"));
        QCOMPARE(window->fdEdit->Font().Height, -11);
        // First dialog: tick underline, then cancel, which must leave both panes' fonts as they
        // were.
        ModalScript s;
        s.step("font dialog, cancelled", [](QWidget *dialog, QStringList &) {
            dialog->findChild<QCheckBox *>("underline")->setChecked(true);
            static_cast<QDialog *>(dialog)->reject();
        });
        // The face the panes are drawn with, not the name asked for, which no
        // font here has.
        const QString drawn = QFontInfo(window->mmLeft->Widget()->font()).family();
        QVERIFY(drawn != "MS Sans Serif");
        // Second dialog, opened by Ctrl+F: checks the starting face and size, then chooses every
        // attribute and confirms.
        s.step("font dialog, confirmed", [drawn](QWidget *dialog, QStringList &errors) {
            auto *face = dialog->findChild<QComboBox *>("face");
            if (face->currentText() != drawn) errors << "starts with " + face->currentText();
            if (dialog->findChild<QComboBox *>("size")->currentText() != "8") errors << "size not 8";
            face->setCurrentText("DejaVu Serif");
            dialog->findChild<QComboBox *>("style")->setCurrentText("Bold Italic");
            dialog->findChild<QComboBox *>("size")->setCurrentText("12");
            dialog->findChild<QCheckBox *>("underline")->setChecked(true);
            dialog->findChild<QCheckBox *>("strikeout")->setChecked(true);
            auto *color = dialog->findChild<QComboBox *>("color");
            color->setCurrentIndex(color->findText("Red"));
            static_cast<QDialog *>(dialog)->accept();
        });
        s.step("font dialog, offers the chosen font", [](QWidget *dialog, QStringList &errors) {
            if (dialog->findChild<QComboBox *>("face")->currentText() != "DejaVu Serif") errors << "face not kept";
            if (dialog->findChild<QComboBox *>("color")->currentText() != "Red") errors << "colour not kept";
            static_cast<QDialog *>(dialog)->reject();
        });
        // Opens the first dialog, the cancelled one.
        choose(window->mEditFont);
        QVERIFY(window->mmLeft->Font() == start);
        QVERIFY(window->mmRight->Font() == start);
        // Focus goes back to the main window so that Ctrl+F reaches the left pane.
        window->Widget()->activateWindow();  // back from the dialog
        QVERIFY(QTest::qWaitForWindowActive(window->Widget()));
        QTest::keyClick(window->mmLeft->Widget(), Qt::Key_F, Qt::ControlModifier);
        TFont chosen = window->mmLeft->Font();
        QCOMPARE(QString::fromStdString(chosen.Name), QString("DejaVu Serif"));
        QVERIFY(chosen.Bold && chosen.Italic && chosen.Underline && chosen.StrikeOut);
        QCOMPARE(chosen.Size(), 12);
        // The colour chosen as Red must arrive as 0xFF0000.
        QCOMPARE(chosen.Color, TColor(0xFF0000));
        QVERIFY(window->mmRight->Font() == chosen);
        QVERIFY(window->fdEdit->Font() == chosen);
        QVERIFY(window->Font() == start);  // the window keeps its own
        // Third dialog: must open with the face and colour chosen before.
        choose(window->mEditFont);
        // done() is true only if every step ran; report() names the steps and errors otherwise.
        QVERIFY2(s.done(), qPrintable(s.report()));
    }

    // The dialog's faces, each family once (the toolkit names a family once
    // for each foundry that makes it), and a sample that shows the largest
    // size whole.
    void fontDialogFacesAndSample()
    {
        // One family from two foundries: URW's OpenType and Type 1 fonts.
        std::vector<int> added;
        // The same family in two formats, so the toolkit lists it once for each foundry, as
        // "Nimbus Sans [foundry]".
        for (const char *file : {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
                                 "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1"}) {
            added.push_back(QFontDatabase::addApplicationFont(file));
            QVERIFY2(added.back() >= 0, qPrintable(QString("cannot load %1 (scripts/setup installs it)").arg(file)));
        }
        // The guard removes the added fonts however the test ends, including when a check returns
        // early.
        const auto removeAdded = qScopeGuard([&] {
            for (const int id : added) QFontDatabase::removeApplicationFont(id);
        });
        // Unless both bracketed names exist, the test would not check the de-duplication; the
        // message lists what was found.
        QVERIFY2(QFontDatabase::families().filter("Nimbus Sans [").size() >= 2,
                 qPrintable(QFontDatabase::families().filter("Nimbus").join(", ")));

        ModalScript s;
        s.step("font dialog at 72 points", [](QWidget *dialog, QStringList &errors) {
            auto *face = dialog->findChild<QComboBox *>("face");
            QStringList faces;
            for (int i = 0; i < face->count(); ++i) faces << face->itemText(i);
            // Every public family must appear by its name before " [", so each foundry's entry is
            // covered by one face.
            for (const QString &family : QFontDatabase::families()) {
                if (!QFontDatabase::isPrivateFamily(family) && !faces.contains(family.section(" [", 0, 0)))
                    errors << "no face " + family;
            }
            // removeDuplicates returns how many entries it dropped, so any drop means a face was
            // listed twice.
            if (faces.removeDuplicates() > 0) errors << "a face listed twice";
            for (const QString &f : faces) {
                if (f.contains('[')) errors << "a foundry in " + f;
            }

            // At 72 points the sample is the largest; processEvents lets it take the new font and
            // size before it is measured.
            dialog->findChild<QComboBox *>("size")->setCurrentText("72");
            QApplication::processEvents();
            auto *sample = dialog->findChild<QLabel *>("sample");
            const QFontMetrics metrics(sample->font());
            const QSize needed(metrics.horizontalAdvance(sample->text()), metrics.height());
            // The part of the sample's contents that the dialog's own rectangle does not clip, in
            // the sample's coordinates.
            const QRect shown = sample->contentsRect().intersected(dialog->rect().translated(-sample->pos()));
            if (shown.width() < needed.width() || shown.height() < needed.height())
                errors << QString("sample %1x%2 shown in %3x%4")
                              .arg(needed.width())
                              .arg(needed.height())
                              .arg(shown.width())
                              .arg(shown.height());
            static_cast<QDialog *>(dialog)->reject();
        });
        choose(window->mEditFont);
        QVERIFY2(s.done(), qPrintable(s.report()));
    }

    // The commands act on the pane with the focus, and on nothing else.
    void clipboardFollowsTheFocus()
    {
        QClipboard *clipboard = QApplication::clipboard();
        window->mmLeft->SetText("left");
        window->mmRight->SetText("right");
        // The right pane gets the focus, so Cut acts there and the left pane stays unmodified.
        window->mmRight->SetFocus();
        window->mmRight->SetSelStart(0);
        window->mmRight->SetSelLength(2);
        choose(window->mEditCut);
        QCOMPARE(clipboard->text(), QString("ri"));
        QCOMPARE(window->mmRight->Text(), std::string("ght"));
        QVERIFY(window->mmRight->Modified());
        QVERIFY(!window->mmLeft->Modified());

        window->mmLeft->SetFocus();
        // Paste at 4, the end of "left", gives "leftri".
        window->mmLeft->SetSelStart(4);
        choose(window->mEditPaste);
        QCOMPARE(window->mmLeft->Text(), std::string("leftri"));
        QVERIFY(window->mmLeft->Modified());
        window->mmLeft->SetSelStart(0);
        window->mmLeft->SetSelLength(4);
        choose(window->mEditCopy);
        QCOMPARE(clipboard->text(), QString("left"));

        window->mmLeft->SetModified(false);
        // With the focus on a button, neither pane has it, so all three commands must change
        // neither the clipboard nor the text nor the flag.
        window->bbLOpen->SetFocus();
        for (TMenuItem *item : {window->mEditCopy, window->mEditCut, window->mEditPaste}) choose(item);
        QCOMPARE(clipboard->text(), QString("left"));
        QCOMPARE(window->mmLeft->Text(), std::string("leftri"));
        QVERIFY(!window->mmLeft->Modified());

        // No text on the clipboard: paste changes nothing.
        auto *image = new QMimeData;
        // The clipboard takes ownership of the mime data; it holds only an image, so there is no
        // text to paste.
        image->setData("image/png", QByteArray("\x89PNG", 4));
        clipboard->setMimeData(image);
        window->mmLeft->SetFocus();
        choose(window->mEditPaste);
        QCOMPARE(window->mmLeft->Text(), std::string("leftri"));
        QVERIFY(!window->mmLeft->Modified());
    }

    // Bytes that are not UTF-8 come back unchanged through our own clipboard.
    void clipboardKeepsBytes()
    {
        // The literal is split so that the hex escape does not swallow the b; the seven bytes are
        // a, two non-UTF-8 bytes, b, CR, LF and c, all selected.
        window->mmLeft->SetText("a\xFF\xFE"
                                "b\r\nc");
        window->mmLeft->SetFocus();
        window->mmLeft->SetSelStart(0);
        window->mmLeft->SetSelLength(7);
        choose(window->mEditCopy);
        window->mmRight->SetFocus();
        // Pasting into the other pane must give the same seven bytes back.
        choose(window->mEditPaste);
        QCOMPARE(window->mmRight->Text(), std::string("a\xFF\xFE"
                                                      "b\r\nc"));
    }

    void about()
    {
        // AboutText ends its first line with CR LF, while the message box below is expected to
        // show LF.
        QCOMPARE(AboutText(), std::string("Pairpad version 1.0\r\nCopyright (C) 2026 The Pairpad developers"));
        ModalScript s;
        s.message("Pairpad version 1.0\nCopyright (C) 2026 The Pairpad developers", QMessageBox::Ok, "Pairpad 1.0");
        // Ctrl+F1 opens the About box; the script checks its text, title and OK button.
        QTest::keyClick(window->mmLeft->Widget(), Qt::Key_F1, Qt::ControlModifier);
        QVERIFY2(s.done(), qPrintable(s.report()));
    }
};

PAIRPAD_TEST_MAIN(TestView)
#include "test_view.moc"
