// The window as the desktop around it meets it: files and text dropped on
// the panes, the keys between the panes, the focus after Open, what an
// assistive technology reads, and sizes that follow the system font.
#include "modal.h"
#include "testmain.h"
#include "window.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

// Delivers a drop on the memo as the toolkit delivers one from another
// program: enter, move, drop. Answers the action the drop was taken with,
// or Qt::IgnoreAction when it was refused.
Qt::DropAction drop(TMemo *memo, const QMimeData &data, Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction)
{
    QWidget *target = static_cast<QAbstractScrollArea *>(memo->Widget())->viewport();
    const QPoint at(target->width() / 2, target->height() / 2);
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return Qt::IgnoreAction;
    QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    if (!move.isAccepted()) return Qt::IgnoreAction;
    QDropEvent dropped(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    return dropped.isAccepted() ? dropped.dropAction() : Qt::IgnoreAction;
}

QString accessible(TControl *control, QAccessible::Text which)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(control->Widget());
    return iface ? iface->text(which) : QString("<none>");
}

// The control that has the keyboard, or gets it when the window is active
// again: after a modal box the offscreen platform leaves no window active.
bool typingGoesTo(const TControl *control) { return control->Widget()->window()->focusWidget() == control->Widget(); }

}  // namespace

class TestDesktop : public QObject {
    Q_OBJECT
    TfmMain *window = nullptr;
    QTemporaryDir dir;
    QFont systemFont;

    QString path(const QString &name) const { return dir.filePath(name); }
    TPane &side(bool right) const { return right ? *window->RightPane : *window->LeftPane; }

    QMimeData *files(const QStringList &names) const
    {
        auto *data = new QMimeData;
        QList<QUrl> urls;
        for (const QString &name : names) urls << QUrl::fromLocalFile(path(name));
        data->setUrls(urls);
        return data;
    }

    // "Undo=Ctrl+Z, ..., Delete=, ...": each command of a menu and its key.
    static QString keysOf(const QList<QAction *> &actions)
    {
        QStringList keys;
        for (QAction *action : actions) {
            if (!action->isSeparator())
                keys << action->text().section('\t', 0, 0).remove('&') + "=" + action->text().section('\t', 1);
        }
        return keys.join(", ");
    }
    QString plainTextEditMenuKeys;

private slots:
    void initTestCase()
    {
        systemFont = QApplication::font();
        QPlainTextEdit reference;
        const std::unique_ptr<QMenu> menu(reference.createStandardContextMenu());
        plainTextEditMenuKeys = keysOf(menu->actions());
    }
    void init()
    {
        window = openWindow();
        writeFile(path("in.txt"), "in\nfile");
        writeFile(path("other.txt"), "other");
        writeFile(path("current.txt"), "current");
    }
    void cleanup()
    {
        closeWindow(window);
        QApplication::setFont(systemFont);
        for (const char *name : {"saved.txt", "current.txt", "in.txt", "other.txt"}) QFile::remove(path(name));
    }

    // A file dropped on a pane opens there as Open opens a chosen file.
    void dropFile_data()
    {
        QTest::addColumn<bool>("right");
        QTest::addColumn<bool>("hasFile");  // the pane holds current.txt
        QTest::addColumn<bool>("modified");  // "typed" was typed into it
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<QStringList>("steps");  // "ask:Yes|No|Cancel", "save:<name>", "message:<text>"
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("modifiedAfter");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("savedFile");  // file written by a save, and its bytes
        QTest::addColumn<QString>("savedBytes");

        QTest::newRow("clear pane, no question")
            << false << false << false << QStringList{"in.txt"} << QStringList{} << "in\r\nfile" << false << "in.txt"
            << ""
            << "";
        QTest::newRow("right pane") << true << true << false << QStringList{"in.txt"} << QStringList{} << "in\r\nfile"
                                    << false << "in.txt"
                                    << ""
                                    << "";
        QTest::newRow("several files: the first") << true << false << false << QStringList{"other.txt", "in.txt"}
                                                  << QStringList{} << "other" << false << "other.txt"
                                                  << ""
                                                  << "";
        QTest::newRow("modified, No: changes lost") << false << true << true << QStringList{"in.txt"}
                                                    << QStringList{"ask:No"} << "in\r\nfile" << false << "in.txt"
                                                    << "current.txt"
                                                    << "current";
        QTest::newRow("modified, Yes: saved first") << true << true << true << QStringList{"in.txt"}
                                                    << QStringList{"ask:Yes"} << "in\r\nfile" << false << "in.txt"
                                                    << "current.txt"
                                                    << "typedcurrent";
        QTest::newRow("modified, Yes, no file: Save As first")
            << false << false << true << QStringList{"in.txt"} << QStringList{"ask:Yes", "save:saved.txt"}
            << "in\r\nfile" << false << "in.txt"
            << "saved.txt"
            << "typed";
        // With no dialog left to cancel, a cancelled Save As keeps the text
        // as Cancel does (the dropped file used to replace it at once).
        QTest::newRow("modified, Yes, Save As cancelled: the draft stays")
            << false << false << true << QStringList{"in.txt"} << QStringList{"ask:Yes", "save:cancel"} << "typed"
            << true << ""
            << ""
            << "";
        QTest::newRow("modified, Cancel keeps all")
            << true << true << true << QStringList{"in.txt"} << QStringList{"ask:Cancel"} << "typedcurrent" << true
            << "current.txt"
            << "current.txt"
            << "current";
        QTest::newRow("a name that does not exist")
            << false << true << false << QStringList{"missing.txt"}
            << QStringList{"message:Cannot find file %d/missing.txt"} << "current" << false << "current.txt"
            << ""
            << "";
    }

    void dropFile()
    {
        QFETCH(bool, right);
        QFETCH(bool, hasFile);
        QFETCH(bool, modified);
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, steps);
        QFETCH(QString, text);
        QFETCH(bool, modifiedAfter);
        QFETCH(QString, panel);
        QFETCH(QString, savedFile);
        QFETCH(QString, savedBytes);

        TPane &pane = side(right);
        if (hasFile) pane.LoadMemo(str(path("current.txt")));
        if (modified) typeInto(pane.Memo(), "typed");
        side(!right).Memo()->SetFocus();

        const QString word = QString::fromStdString(pane.SideWord());
        ModalScript s;
        for (const QString &step : steps) {
            const QString kind = step.section(':', 0, 0), arg = step.section(':', 1);
            if (kind == "ask") {
                int button = arg == "Yes" ? QMessageBox::Yes : arg == "No" ? QMessageBox::No : QMessageBox::Cancel;
                s.message(word + " text not saved! Save it now?", button, "Attention!");
            } else if (kind == "save") {
                s.file("Save " + word.toLower() + " file", arg == "cancel" ? QString() : path(arg));
            } else {
                s.message(QString(arg).replace("%d", dir.path()), QMessageBox::Ok, "Pairpad 1.0");
            }
        }
        std::unique_ptr<QMimeData> data(files(dropped));
        QCOMPARE(drop(pane.Memo(), *data), Qt::CopyAction);
        // The file opens once the drop is over.
        QTRY_VERIFY2(s.done(), qPrintable(s.report()));
        QTRY_COMPARE(QString::fromStdString(pane.Memo()->Text()), text);

        QCOMPARE(pane.Memo()->Modified(), modifiedAfter);
        const QString shown = panel.isEmpty() ? QString() : path(panel);
        QCOMPARE(QString::fromStdString(pane.Panel()->Text()), shown);
        QCOMPARE(QString::fromStdString(pane.CurrentFile()), shown);
        if (!savedFile.isEmpty()) QCOMPARE(QString(fileBytes(path(savedFile))), savedBytes);
        QCOMPARE(QString::fromStdString(side(!right).Memo()->Text()), QString());
        // Typing goes where the file was opened, unless the question was cancelled.
        if (!modifiedAfter) QVERIFY(typingGoesTo(pane.Memo()));
    }

    // Dropped text goes into the text; a file is never taken as moved.
    void dropTextAndMoves()
    {
        typeInto(window->mmLeft, "ab");
        window->mmLeft->SetSelStart(1);
        QMimeData text;
        text.setText("dropped");
        QVERIFY(drop(window->mmLeft, text) != Qt::IgnoreAction);
        QTRY_VERIFY(window->mmLeft->Text().find("dropped") != std::string::npos);
        QCOMPARE(window->mmLeft->GetTextLen(), qint64(2 + 7));
        QCOMPARE(window->LeftPane->Panel()->Text(), std::string());

        std::unique_ptr<QMimeData> onlyMoved(files({"in.txt"}));
        QCOMPARE(drop(window->mmRight, *onlyMoved, Qt::MoveAction), Qt::IgnoreAction);
        QTest::qWait(50);
        QCOMPARE(window->mmRight->Text(), std::string());
        QVERIFY(QFile::exists(path("in.txt")));
    }

    // Ctrl+Tab and F6 go to the other pane, their Shift variants back; from
    // outside the panes forward leads to the left pane and back to the right.
    void keysBetweenPanes_data()
    {
        QTest::addColumn<QString>("from");  // left, right, button, bar
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<QString>("to");
        for (auto [key, name] : {std::pair{int(Qt::Key_Tab), "Ctrl+Tab"}, std::pair{int(Qt::Key_F6), "F6"}}) {
            for (bool shift : {false, true}) {
                const QString keys = QString(shift ? "Shift+" : "") + name;
                QTest::addRow("%s from the left pane", qPrintable(keys)) << "left" << key << shift << "right";
                QTest::addRow("%s from the right pane", qPrintable(keys)) << "right" << key << shift << "left";
                QTest::addRow("%s from a button", qPrintable(keys))
                    << "button" << key << shift << (shift ? "right" : "left");
                QTest::addRow("%s from the bar", qPrintable(keys))
                    << "bar" << key << shift << (shift ? "right" : "left");
            }
        }
    }

    void keysBetweenPanes()
    {
        QFETCH(QString, from);
        QFETCH(int, key);
        QFETCH(bool, shift);
        QFETCH(QString, to);
        if (from == "bar") choose(window->mViewSynchro);
        TControl *start = from == "left"     ? static_cast<TControl *>(window->mmLeft)
                          : from == "right"  ? static_cast<TControl *>(window->mmRight)
                          : from == "button" ? static_cast<TControl *>(window->bbROpen)
                                             : static_cast<TControl *>(window->sbM);
        start->SetFocus();
        QVERIFY(start->Focused());
        Qt::KeyboardModifiers modifiers = key == Qt::Key_Tab ? Qt::ControlModifier : Qt::NoModifier;
        if (shift) modifiers |= Qt::ShiftModifier;
        // The toolkit reports Shift+Tab as Backtab.
        const int pressed = key == Qt::Key_Tab && shift ? int(Qt::Key_Backtab) : key;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(pressed), modifiers);
        TMemo *expected = to == "left" ? window->mmLeft : window->mmRight;
        QVERIFY(expected->Focused());
        // The key moved the focus and typed nothing.
        QCOMPARE(window->mmLeft->Text() + window->mmRight->Text(), std::string());
    }

    // After Open the focus is in the pane that opened the file.
    void focusAfterOpen_data()
    {
        QTest::addColumn<bool>("right");
        QTest::addColumn<bool>("viaButton");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("File Right > Open... from the left pane") << true << false << true;
        QTest::newRow("File Left > Open... from the right pane") << false << false << true;
        QTest::newRow("the Open Right button") << true << true << true;
        QTest::newRow("cancelled: the focus stays") << true << false << false;
    }

    void focusAfterOpen()
    {
        QFETCH(bool, right);
        QFETCH(bool, viaButton);
        QFETCH(bool, confirmed);
        side(!right).Memo()->SetFocus();
        ModalScript s;
        s.file(right ? "Open right file" : "Open left file", confirmed ? path("in.txt") : QString());
        if (viaButton) (right ? window->bbROpen : window->bbLOpen)->Widget()->setFocus();
        if (viaButton) (right ? window->bbROpen : window->bbLOpen)->Click();
        else choose(right ? window->mFileROpen : window->mFileLOpen);
        QVERIFY2(s.done(), qPrintable(s.report()));
        QVERIFY(typingGoesTo(side(confirmed ? right : !right).Memo()));
    }

    // What an assistive technology reads: the panes and the bar by name, a
    // pane's file name as its description, as the status bar shows it.
    void accessibleNames()
    {
        QCOMPARE(accessible(window->mmLeft, QAccessible::Name), QString("Left pane"));
        QCOMPARE(accessible(window->mmRight, QAccessible::Name), QString("Right pane"));
        QCOMPARE(accessible(window->sbM, QAccessible::Name), QString("Synchronized position"));
        QCOMPARE(accessible(window->mmLeft, QAccessible::Description), QString());

        window->LeftPane->LoadMemo(str(path("in.txt")));
        QCOMPARE(accessible(window->mmLeft, QAccessible::Description), path("in.txt"));
        QCOMPARE(accessible(window->mmRight, QAccessible::Description), QString());

        ModalScript s;
        s.file("Save right file", path("saved.txt"));
        choose(window->nFileRSaveAs);
        QVERIFY2(s.done(), qPrintable(s.report()));
        QCOMPARE(accessible(window->mmRight, QAccessible::Description), path("saved.txt"));

        choose(window->mFileLNew);
        QCOMPARE(accessible(window->mmLeft, QAccessible::Description), QString());
    }

    // A pane's context menu names each command's key as the menu of a
    // QPlainTextEdit on the same desktop does (in a program of no shortcuts
    // of its own: Qt leaves out a key that one of them takes).
    void contextMenuKeys()
    {
        QString ours;
        QTimer::singleShot(100, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu) return;
            ours = keysOf(menu->actions());
            menu->close();
        });
        QWidget *surface = static_cast<QAbstractScrollArea *>(window->mmLeft->Widget())->viewport();
        QContextMenuEvent asked(QContextMenuEvent::Mouse, QPoint(5, 5), surface->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(surface, &asked);
        QCOMPARE(ours, plainTextEditMenuKeys);
    }

    // The status bar is as tall as its font needs, and 19 pixels at the
    // design font; the panes take what is left.
    void statusBarFollowsFont_data()
    {
        QTest::addColumn<int>("pixels");  // the system font's size; 0: the design font
        QTest::addColumn<bool>("atStart");  // set before the window is built, or while it shows
        QTest::newRow("design font") << 0 << true;
        QTest::newRow("large font") << 24 << true;
        QTest::newRow("very large font") << 40 << true;
        QTest::newRow("made large while shown") << 30 << false;
    }

    void statusBarFollowsFont()
    {
        QFETCH(int, pixels);
        QFETCH(bool, atStart);
        QFont font = systemFont;
        if (pixels) {
            font.setPixelSize(pixels);
        } else {
            // The design font: a text height of 13 pixels.
            for (int size = 20; size > 4 && (font.pixelSize() < 0 || QFontMetrics(font).height() > 13); --size)
                font.setPixelSize(size);
            QCOMPARE(QFontMetrics(font).height(), 13);
        }
        if (atStart) {
            closeWindow(window);
            QApplication::setFont(font);
            window = openWindow();
        } else {
            QApplication::setFont(font);
        }
        window->sbName->Panel(0).SetText(str(path("in.txt")));

        QLabel *label = window->sbName->Panel(0).Label();
        const int textHeight = QFontMetrics(label->font()).height();
        QCOMPARE(label->font().pixelSize(), font.pixelSize());
        if (!pixels) QCOMPARE(window->sbName->Height(), 19);
        QVERIFY2(label->contentsRect().height() >= textHeight,
                 qPrintable(QString("%1 pixels for text %2 tall").arg(label->contentsRect().height()).arg(textHeight)));
        QCOMPARE(window->sbName->Height(), std::max(19, textHeight + 2 * label->frameWidth()));
        QCOMPARE(window->sbName->Top() + window->sbName->Height(), window->ClientHeight());
        QCOMPARE(window->mmLeft->Top() + window->mmLeft->Height(), window->sbName->Top());
        // The panes keep the window's own font.
        QCOMPARE(window->mmLeft->Font(), TFont());
    }

    // A long name keeps its start and its file's name in sight at every
    // width the panel takes, the middle left out; the whole name stays the
    // panel's text, its tooltip and what a screen reader hears.
    void longNameInStatusPanel()
    {
        const QString name = "/tmp/" + QString("chapter/").repeated(8) + "final-draft.txt";
        TStatusPanel &panel = window->sbName->Panel(0);
        panel.SetText(str(name));
        QLabel *label = panel.Label();
        for (int outerWidth : {834, 500, 1400, 834}) {
            window->SetWidth(outerWidth);
            const QString shown = label->text();
            const int room = label->contentsRect().width();
            QVERIFY2(label->fontMetrics().horizontalAdvance(shown) <= room,
                     qPrintable(QString("'%1' in %2 pixels").arg(shown).arg(room)));
            if (label->fontMetrics().horizontalAdvance(name) <= room) {
                QCOMPARE(shown, name);
            } else {
                QVERIFY2(shown.startsWith("/tmp/") && shown.endsWith("/final-draft.txt") && shown.contains(u'\u2026'),
                         qPrintable(QString("at width %1: '%2'").arg(outerWidth).arg(shown)));
            }
            QCOMPARE(panel.Text(), str(name));
            QCOMPARE(label->toolTip(), name);
            QCOMPARE(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name), name);
        }
        QVERIFY(label->text() != name);  // the design width is too narrow for it
    }

    // The window shows at its designed place and size where they fit the
    // screen; otherwise it is moved, and if need be shrunk, into the
    // screen's free area, frame and all.
    void fitsTheScreen_data()
    {
        QTest::addColumn<QPoint>("place");
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QRect>("expected");  // the client area's bounds; empty: inside the screen
        QTest::newRow("design bounds") << QPoint(119, 107) << QSize(826, 563) << QRect(119, 107, 826, 563);
        QTest::newRow("standing out below and right") << QPoint(900, 800) << QSize(826, 563) << QRect();
        QTest::newRow("above and left of the screen") << QPoint(-300, -200) << QSize(826, 563) << QRect();
        QTest::newRow("larger than the screen") << QPoint(119, 107) << QSize(2000, 1500) << QRect();
    }
    void fitsTheScreen()
    {
        QFETCH(QPoint, place);
        QFETCH(QSize, client);
        QFETCH(QRect, expected);
        closeWindow(window);
        window = new TfmMain();
        window->SetPosition(place.x(), place.y());
        window->SetClientSize(client.width(), client.height());
        QWidget *shown = window->Widget();
        window->Show();
        shown->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shown));
        const QRect area = shown->screen()->availableGeometry();
        QVERIFY2(area.contains(shown->frameGeometry()), qPrintable(QString("frame %1,%2 %3x%4")
                                                                       .arg(shown->frameGeometry().x())
                                                                       .arg(shown->frameGeometry().y())
                                                                       .arg(shown->frameGeometry().width())
                                                                       .arg(shown->frameGeometry().height())));
        if (!expected.isEmpty()) {
            QCOMPARE(shown->pos(), expected.topLeft());
            QCOMPARE(QSize(window->ClientWidth(), window->ClientHeight()), expected.size());
        }
        // The width rule holds at the fitted size too.
        QCOMPARE(window->mmRight->Width(), window->Width() / 2);
        QCOMPARE(window->mmRight->Left() + window->mmRight->Width(), window->ClientWidth());
    }

    // However small the window is made, both toolbars' buttons stay whole,
    // inside the window and clear of each other, also once the synchronising
    // bar has narrowed the left pane and the left toolbar followed.
    void minimumSize_data()
    {
        QTest::addColumn<bool>("synchronized");
        QTest::newRow("panes side by side") << false;
        QTest::newRow("bar between the panes") << true;
    }
    void minimumSize()
    {
        QFETCH(bool, synchronized);
        if (synchronized) window->mViewSynchro->Click();
        window->SetWidth(200 + 2);
        window->SetWidth(200);
        window->SetClientSize(192, 100);
        QVERIFY2(window->ClientWidth() > 192 && window->ClientHeight() > 100,
                 qPrintable(QString("%1 x %2").arg(window->ClientWidth()).arg(window->ClientHeight())));
        QCOMPARE(window->mmRight->Width(), window->Width() / 2);
        TBitBtn *buttons[] = {window->bbLNew, window->bbLOpen, window->bbLSave,
                              window->bbRNew, window->bbROpen, window->bbRSave};
        QWidget *client = window->mmLeft->Widget()->parentWidget();
        QList<QRect> places;
        for (TBitBtn *button : buttons) {
            QWidget *w = button->Widget();
            const QRect place(w->mapTo(client, QPoint(0, 0)), w->size());
            QVERIFY2(client->rect().contains(place) && w->isVisibleTo(client), qPrintable(w->objectName()));
            // A button stands where the toolbar holding it shows it.
            QVERIFY2(w->parentWidget()->rect().contains(w->geometry()), qPrintable(w->objectName()));
            for (const QRect &other : places)
                QVERIFY2(!place.intersects(other), qPrintable(w->objectName() + " overlaps another button"));
            places << place;
        }
        // Each pane keeps room for a few characters of its text.
        for (TMemo *memo : {window->mmLeft, window->mmRight}) {
            auto *area = static_cast<QAbstractScrollArea *>(memo->Widget());
            QVERIFY(area->viewport()->width() >= 8 * QFontMetrics(area->font()).averageCharWidth());
            QVERIFY(area->viewport()->height() >= 3 * QFontMetrics(area->font()).height());
        }
    }
};

PAIRPAD_TEST_MAIN(TestDesktop)
#include "test_desktop.moc"
