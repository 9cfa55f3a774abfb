// Copy, Cut and Paste against another program on a real X server: xclip
// reads what the window offers and offers what the window pastes.
#include "modal.h"
#include "testmain.h"
#include "window.h"

#include <QAbstractScrollArea>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QBuffer>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

namespace {

constexpr int patience = 10000;  // ms: generous, the machine is shared

// Runs xclip with these arguments, serving the window's events meanwhile
// (the window may be the one that has to answer xclip).
bool xclip(const QStringList &args, const QByteArray &input, QByteArray *output, QString *error)
{
    QProcess p;
    if (!output) p.setStandardOutputFile(QProcess::nullDevice());
    // xclip -i leaves a child behind to serve the selection: it must not
    // hold our pipes.
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start("xclip", args);
    if (!p.waitForStarted(patience)) {
        *error = "xclip did not start: " + p.errorString();
        return false;
    }
    p.write(input);
    p.closeWriteChannel();
    QDeadlineTimer deadline(patience);
    while (p.state() != QProcess::NotRunning && !deadline.hasExpired()) QTest::qWait(10);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        *error = "xclip " + args.join(' ') + " did not finish";
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = "xclip " + args.join(' ') + " failed with " + QString::number(p.exitCode());
        return false;
    }
    if (output) *output = p.readAllStandardOutput();
    return true;
}

QByteArray tinyPng()
{
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace

class TestClipboardX11 : public QObject {
    Q_OBJECT
    TfmMain *window = nullptr;

    // What another program reads from the CLIPBOARD (or the PRIMARY
    // selection), as this target.
    QByteArray clipboard(const QString &target = QString(), const char *selection = "clipboard")
    {
        QStringList args{"-o", "-selection", selection};
        if (!target.isEmpty()) args << "-t" << target;
        QByteArray out;
        QString error;
        if (!xclip(args, {}, &out, &error)) {
            qWarning("%s", qPrintable(error));
            return "<xclip failed>";
        }
        return out;
    }

    // Another program takes the CLIPBOARD (or the PRIMARY selection) with
    // these bytes; true once the window has seen that it no longer owns it.
    bool offer(const QByteArray &bytes, const QString &target = QString(), bool primary = false)
    {
        const QClipboard::Mode mode = primary ? QClipboard::Selection : QClipboard::Clipboard;
        auto owned = [&] {
            return primary ? QApplication::clipboard()->ownsSelection() : QApplication::clipboard()->ownsClipboard();
        };
        // Own it first, so that the change of owner can be seen.
        QApplication::clipboard()->setText("owned by the window", mode);
        if (!owned()) {
            qWarning("the window could not take the clipboard");
            return false;
        }
        QStringList args{"-i", "-selection", primary ? "primary" : "clipboard"};
        if (!target.isEmpty()) args << "-t" << target;
        QString error;
        if (!xclip(args, bytes, nullptr, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        QDeadlineTimer deadline(patience);
        while (owned() && !deadline.hasExpired()) QTest::qWait(10);
        return !owned();
    }

    void setPane(TMemo *memo, const char *text, long long start, long long length)
    {
        memo->SetText(text);
        memo->SetSelStart(start);
        memo->SetSelLength(length);
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        QVERIFY2(!QStandardPaths::findExecutable("xclip").isEmpty(), "xclip is not installed (scripts/setup)");
    }
    void init() { window = openWindow(); }
    void cleanup()
    {
        closeWindow(window);
        TMemo::SetCapacity(TMemo::DefaultCapacity());
    }

    // Exactly the selected bytes, UTF-8 included, whichever way the command
    // is given; line breaks go out as the desktop's LF (a CR LF pasted into a
    // terminal would end every command with a CR), also in the PRIMARY
    // selection.
    void copyOffersTheSelectedBytes()
    {
        // "a" "b" CR LF "c" u-umlaut (2 bytes) euro (3 bytes) "d"
        const char *text = "ab\r\nc\xC3\xBC\xE2\x82\xAC"
                           "d";
        const QByteArray selected("b\nc\xC3\xBC\xE2\x82\xAC");

        setPane(window->mmLeft, text, 1, selected.size() + 1);
        window->mmLeft->SetFocus();
        choose(window->mEditCopy);
        QCOMPARE(clipboard(), selected);
        QCOMPARE(clipboard("text/plain"), selected);
        QCOMPARE(clipboard(QString(), "primary"), selected);
        QVERIFY(!window->mmLeft->Modified());

        // Ctrl+C typed into the right pane reaches the menu item.
        setPane(window->mmRight, text, 4, 6);
        window->mmRight->SetFocus();
        QTest::keyClick(window->mmRight->Widget(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard(), QByteArray("c\xC3\xBC\xE2\x82\xAC"));
        QVERIFY(!window->mmRight->Modified());
        QCOMPARE(QByteArray::fromStdString(window->mmRight->Text()), QByteArray(text));
    }

    // Another program's text comes in with CR LF line breaks, over the
    // selection, and marks only that pane modified.
    void pasteTakesAnotherProgramsText()
    {
        QVERIFY(offer("one\ntwo\r\nthree\rfour \xC3\xBC"));
        setPane(window->mmLeft, "left", 0, 0);
        setPane(window->mmRight, "[xx]", 1, 2);
        window->mmRight->SetFocus();
        QTest::keyClick(window->mmRight->Widget(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(QByteArray::fromStdString(window->mmRight->Text()),
                 QByteArray("[one\r\ntwo\r\nthree\r\nfour \xC3\xBC]"));
        QVERIFY(window->mmRight->Modified());
        QVERIFY(!window->mmLeft->Modified());

        // The same through the menu into the left pane.
        window->mmLeft->SetFocus();
        choose(window->mEditPaste);
        QCOMPARE(QByteArray::fromStdString(window->mmLeft->Text()),
                 QByteArray("one\r\ntwo\r\nthree\r\nfour \xC3\xBCleft"));
        QVERIFY(window->mmLeft->Modified());
    }

    // No text on the clipboard: Paste changes nothing at all.
    void pasteWithoutTextChangesNothing()
    {
        QVERIFY(offer(tinyPng(), "image/png"));
        QVERIFY(!QApplication::clipboard()->mimeData()->hasText());
        setPane(window->mmLeft, "keep\r\nme", 2, 3);
        window->mmLeft->SetFocus();
        choose(window->mEditPaste);
        QTest::keyClick(window->mmLeft->Widget(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(window->mmLeft->Text(), std::string("keep\r\nme"));
        QCOMPARE(window->mmLeft->SelStart(), 2LL);
        QCOMPARE(window->mmLeft->SelLength(), 3LL);
        QVERIFY(!window->mmLeft->Modified());
        QCOMPARE(clipboard("image/png"), tinyPng());
    }

    // With a toolbar button focused, no pane is the target: the commands do
    // nothing, neither from the menu nor from their shortcuts.
    void toolbarFocusTakesNoCommand()
    {
        QVERIFY(offer("outside"));
        QWidget *button = window->bbRNew->Widget();
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(button->hasFocus(), patience);
        setPane(window->mmLeft, "left text", 0, 4);
        setPane(window->mmRight, "right text", 0, 5);

        for (TMenuItem *item : {window->mEditCopy, window->mEditPaste, window->mEditCut}) choose(item);
        for (Qt::Key key : {Qt::Key_C, Qt::Key_V, Qt::Key_X}) QTest::keyClick(button, key, Qt::ControlModifier);

        QVERIFY(button->hasFocus());
        QCOMPARE(window->mmLeft->Text(), std::string("left text"));
        QCOMPARE(window->mmRight->Text(), std::string("right text"));
        QVERIFY(!window->mmLeft->Modified());
        QVERIFY(!window->mmRight->Modified());
        QVERIFY(!QApplication::clipboard()->ownsClipboard());
        QCOMPARE(clipboard(), QByteArray("outside"));
    }

    // Every way of pasting goes through the memo's one paste, which refuses
    // a text the pane cannot hold with the error the other commands show.
    void everyPasteIsThePanesPaste_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("Shift+Insert") << "keys";
        QTest::newRow("the context menu's Paste") << "menu";
        QTest::newRow("a middle click") << "middle";
    }

    void everyPasteIsThePanesPaste()
    {
        QFETCH(QString, way);
        QVERIFY(offer("0123456789", QString(), way == "middle"));
        setPane(window->mmLeft, "abc", 3, 0);
        TMemo::SetCapacity(8);
        QWidget *pane = window->mmLeft->Widget();
        QWidget *surface = static_cast<QAbstractScrollArea *>(pane)->viewport();
        window->mmLeft->SetFocus();
        ModalScript script;
        script.message("Text exceeds memo capacity.", QMessageBox::Ok, "Pairpad 1.0");
        if (way == "keys") {
            QTest::keyClick(pane, Qt::Key_Insert, Qt::ShiftModifier);
        } else if (way == "menu") {
            QString chosen;
            QTimer::singleShot(200, [&] {
                auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                if (!menu) return;
                for (QAction *action : menu->actions())
                    if (action->text().section('\t', 0, 0).remove('&') == "Paste" && action->isEnabled()) {
                        chosen = action->text();
                        action->trigger();
                    }
                menu->close();
            });
            QContextMenuEvent asked(QContextMenuEvent::Mouse, QPoint(5, 5), surface->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(surface, &asked);
            QVERIFY2(!chosen.isEmpty(), "no context menu with Paste");
        } else {
            QTest::mouseClick(surface, Qt::MiddleButton, Qt::NoModifier, QPoint(5, 5));
        }
        QVERIFY2(script.done(), qPrintable(script.report()));
        QCOMPARE(window->mmLeft->Text(), std::string("abc"));
        QVERIFY(!window->mmLeft->Modified());
    }

    // Cut in the right pane: the bytes go to the clipboard and only the right
    // pane is modified.
    void cutMarksOnlyItsPane()
    {
        int cuts = 0;
        window->mEditCut->OnClick = [&] {
            ++cuts;
            window->mEditCutClick();
        };
        setPane(window->mmLeft, "left", 0, 2);
        setPane(window->mmRight, "one\r\ntwo", 2, 4);
        window->mmRight->SetFocus();
        QTest::keyClick(window->mmRight->Widget(), Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(cuts, 1);
        QCOMPARE(window->mmRight->Text(), std::string("onwo"));
        QVERIFY(window->mmRight->Modified());
        QVERIFY(!window->mmLeft->Modified());
        QCOMPARE(window->mmLeft->Text(), std::string("left"));
        QCOMPARE(clipboard(), QByteArray("e\nt"));
    }
};

PAIRPAD_TEST_MAIN(TestClipboardX11)
#include "test_clipboard_x11.moc"
