// Unsaved text through a crash: a pane's edits kept in its journal, the
// pane destroyed as a killed program leaves it, and the next start's
// question answered. What comes back, as which file, and when the journal
// goes.
#include "disk.h"
#include "exceptions.h"
#include "modal.h"
#include "pane_fixture.h"
#include "testmain.h"
#include "textfile.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <memory>
#include <pthread.h>

// Threads that cannot start, while set: a journal's writer is refused its
// thread as on a system out of them (the sanitizers keep pthread_create).
std::atomic<bool> threadsRefused{false};
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define THREADS_CAN_BE_REFUSED 1
extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*start)(void *),
                              void *argument)
{
    if (threadsRefused) return EAGAIN;
    using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    static const auto create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    return create(thread, attributes, start, argument);
}
#endif

namespace {

// What README promises a journal keeps of a file it cannot clone.
constexpr size_t keptBaseBytes = size_t(256) << 20;

// The journals in the folder, waited for a while: the writer's thread makes
// and removes them.
std::set<std::string> journalsIn(const std::string &folder, size_t expected)
{
    QElapsedTimer waited;
    waited.start();
    std::set<std::string> names;
    do {
        names.clear();
        for (const std::string &name : listing(folder))
            if (name.size() > 8 && name.compare(name.size() - 8, 8, ".journal") == 0) names.insert(name);
        if (names.size() == expected) break;
        QTest::qWait(20);
    } while (waited.elapsed() < 5000);
    return names;
}

void typeInto(TMemo *memo, const char *keys) { QTest::keyClicks(memo->Widget(), keys); }

// Answers the recovery question of a side about a file (empty: untitled),
// a text left by a crash or, with `atExit`, by Exit.
void answerLost(ModalScript &script, const std::string &file, QMessageBox::StandardButton button,
                const QString &whatYesGives = {}, bool atExit = false)
{
    const QString start = QString::fromStdString(
        std::string("Left text ") + (atExit ? "not saved at Exit: " : "not saved when Pairpad last ended: ") +
        (file.empty() ? std::string("an untitled text") : file) + ", last changed ");
    script.step("recovery question", [=](QWidget *dialog, QStringList &errors) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        if (!box) {
            errors << "expected the recovery question";
            dialog->close();
            return;
        }
        if (!box->text().startsWith(start) ||
            !box->text().endsWith("Recover it?\n\n" + whatYesGives +
                                  "No deletes the kept text; Cancel asks again at the next start."))
            errors << "question \"" + box->text() + "\"";
        if (box->windowTitle() != "Recover text") errors << "caption \"" + box->windowTitle() + "\"";
        if (box->icon() != QMessageBox::Question) errors << "not the icon of a question";
        box->button(button)->click();
    });
}

}  // namespace

class TestRecovery : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    std::string path(const char *name) const { return dir.filePath(name).toStdString(); }
    std::string folder() const { return path("state/pairpad"); }

private slots:
    void init()
    {
        QDir(dir.filePath("state")).removeRecursively();
        TMemo::SetJournalFolder(folder());
    }
    void cleanupTestCase() { TMemo::SetJournalFolder(""); }

    // Typing, a paste-sized insertion, Backspace and an undo; then the pane
    // goes as a crash leaves it, the file is changed or not, and Yes.
    void lostTextComesBack_data()
    {
        QTest::addColumn<QByteArray>("onDisk");  // empty: an untitled text
        QTest::addColumn<QByteArray>("changedTo");  // "-": removed; empty: left alone
        QTest::addColumn<bool>("ontoFile");
        QTest::addColumn<QByteArray>("expected");  // the text after recovery
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("baseKept");  // false: the base is beyond what a journal keeps
        const QByteArray edited = "Aone\r\ntwoxyz\r\n1", typed = "A\r\nxyz\r\n1";
        const QByteArray changed = "has changed since Pairpad opened it";
        QTest::newRow("untitled") << QByteArray() << QByteArray() << false << QByteArray("Axyz\r\n1") << QByteArray()
                                  << true;
        QTest::newRow("file as it was") << QByteArray("one\r\ntwo") << QByteArray() << true << edited << QByteArray()
                                        << true;
        QTest::newRow("LF file as it was") << QByteArray("one\ntwo") << QByteArray() << true << edited << QByteArray()
                                           << true;
        // Whatever became of the file, the whole text comes back from the
        // base kept beside the journal.
        QTest::newRow("file changed") << QByteArray("one\r\ntwo") << QByteArray("one\r\nTWO") << false << edited
                                      << changed << true;
        QTest::newRow("LF file changed") << QByteArray("one\ntwo") << QByteArray("one\nTWO") << false << edited
                                         << changed << true;
        QTest::newRow("file changed, same size and time")
            << QByteArray("one\r\ntwo") << QByteArray("=") << false << edited << changed << true;
        QTest::newRow("file truncated") << QByteArray("one\r\ntwo") << QByteArray("0") << false << edited << changed
                                        << true;
        QTest::newRow("file replaced") << QByteArray("one\r\ntwo") << QByteArray("~") << false << edited << changed
                                       << true;
        QTest::newRow("file gone") << QByteArray("one\r\ntwo") << QByteArray("-") << false << edited
                                   << QByteArray("is no longer there") << true;
        // Past the bound, only what was typed.
        QTest::newRow("file changed, too large to keep")
            << QByteArray("one\r\ntwo") << QByteArray("one\r\nTWO") << false << typed << changed << false;
    }
    void lostTextComesBack()
    {
        QFETCH(QByteArray, onDisk);
        QFETCH(QByteArray, changedTo);
        QFETCH(bool, ontoFile);
        QFETCH(QByteArray, expected);
        QFETCH(QByteArray, message);
        QFETCH(bool, baseKept);
        const std::string file = onDisk.isEmpty() ? std::string() : path("notes.txt");
        TMemo::SetJournalBaseCopyLimit(baseKept ? keptBaseBytes : 4);
        {
            PaneFixture run;
            if (!file.empty()) {
                writeBytes(file, onDisk.toStdString());
                run.pane->LoadMemo(file);
            }
            QCOMPARE(journalsIn(folder(), 0).size(), size_t(0));  // loading writes nothing
            typeInto(run.memo, "A");
            run.memo->SetSelStart(run.memo->GetTextLen());
            typeInto(run.memo, "xyz");
            QTest::keyClick(run.memo->Widget(), Qt::Key_Return);
            typeInto(run.memo, "12");
            QTest::keyClick(run.memo->Widget(), Qt::Key_Backspace);
            run.memo->SetSelStart(run.memo->GetTextLen());
            typeInto(run.memo, "!");
            QTest::keyClick(run.memo->Widget(), Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(QByteArray::fromStdString(run.memo->Text()),
                     onDisk.isEmpty() ? expected : QByteArray("Aone\r\ntwoxyz\r\n1"));
            QCOMPARE(journalsIn(folder(), 1).size(), size_t(1));
        }  // the program ends without a word, as a kill leaves it
        if (changedTo == "-") QVERIFY(::unlink(file.c_str()) == 0);
        else if (changedTo == "=") {
            // Another program's write that keeps the size and the time.
            struct stat before;
            QVERIFY(::stat(file.c_str(), &before) == 0);
            writeBytes(file, std::string("one\r\nTWO"));
            const timespec times[2] = {before.st_atim, before.st_mtim};
            QVERIFY(::utimensat(AT_FDCWD, file.c_str(), times, 0) == 0);
        } else if (changedTo == "0") {
            QVERIFY(::truncate(file.c_str(), 0) == 0);
        } else if (changedTo == "~") {
            // Another file renamed over it, as editors save.
            writeBytes(file + ".new", "another text");
            QVERIFY(::rename((file + ".new").c_str(), file.c_str()) == 0);
        } else if (!changedTo.isEmpty()) writeBytes(file, changedTo.toStdString());
        TMemo::SetJournalBaseCopyLimit(keptBaseBytes);

        PaneFixture next;
        ModalScript script;
        QString whatYesGives;
        // Before the file is read, only its size and time tell that it changed.
        if (!message.isEmpty() && changedTo != "=")
            whatYesGives = QString::fromStdString(file) + " " + QString::fromUtf8(message) +
                           (baseKept ? ": Yes gives back the whole text as it was when Pairpad ended, without a file.\n\n"
                                     : ", and it was too large to keep a copy of: Yes gives back only what was typed or "
                                       "pasted, without the rest of the file.\n\n");
        answerLost(script, file, QMessageBox::Yes, whatYesGives);
        if (!message.isEmpty())
            script.step("why the file was left alone", [=](QWidget *dialog, QStringList &errors) {
                auto *box = qobject_cast<QMessageBox *>(dialog);
                if (!box || !box->text().contains(QString::fromUtf8(message)))
                    errors << "message \"" + (box ? box->text() : QString()) + "\"";
                if (dialog) dialog->close();
            });
        QVERIFY(next.pane->OfferLostText());
        QVERIFY2(script.done(), qPrintable(script.report()));
        QCOMPARE(QByteArray::fromStdString(next.memo->Text()), expected);
        QVERIFY(next.memo->Modified());
        QCOMPARE(next.pane->CurrentFile(), ontoFile ? file : std::string());
        // Still kept: one journal, for the text as it is now.
        QCOMPARE(journalsIn(folder(), 1).size(), size_t(1));
        if (ontoFile) {
            // Save writes the recovered text over the file, with its breaks.
            next.pane->Save();
            QCOMPARE(QByteArray::fromStdString(readBytes(file)),
                     onDisk.contains("\r\n") ? expected : QByteArray(expected).replace("\r\n", "\n"));
            QCOMPARE(journalsIn(folder(), 0).size(), size_t(0));
        }
    }

    // A recovered text goes on being kept: edits after it, then another crash.
    void recoveredTextIsKeptAgain()
    {
        const std::string file = path("again.txt");
        writeBytes(file, "base");
        {
            PaneFixture run;
            run.pane->LoadMemo(file);
            typeInto(run.memo, "1");
        }
        {
            PaneFixture run;
            ModalScript script;
            answerLost(script, file, QMessageBox::Yes);
            QVERIFY(run.pane->OfferLostText());
            run.memo->SetSelStart(run.memo->GetTextLen());
            typeInto(run.memo, "2");
        }
        PaneFixture last;
        ModalScript script;
        answerLost(script, file, QMessageBox::Yes);
        QVERIFY(last.pane->OfferLostText());
        QCOMPARE(last.memo->Text(), std::string("1base2"));
        QCOMPARE(journalsIn(folder(), 1).size(), size_t(1));
    }

    // No deletes; Cancel leaves it for the next start; a journal that a
    // living pane holds is never offered to another.
    void answersAndOwners()
    {
        {
            PaneFixture run;
            typeInto(run.memo, "kept");
        }
        {
            PaneFixture next;
            ModalScript script;
            answerLost(script, "", QMessageBox::Cancel);
            QVERIFY(!next.pane->OfferLostText());
            QVERIFY2(script.done(), qPrintable(script.report()));
            QCOMPARE(next.memo->Text(), std::string());
        }
        PaneFixture living;
        typeInto(living.memo, "mine");
        QCOMPARE(journalsIn(folder(), 2).size(), size_t(2));
        {
            // The living pane's journal is not asked about: only the old one.
            PaneFixture other;
            ModalScript script;
            answerLost(script, "", QMessageBox::No);
            QVERIFY(!other.pane->OfferLostText());
            QVERIFY2(script.done(), qPrintable(script.report()));
        }
        QCOMPARE(journalsIn(folder(), 1).size(), size_t(1));
        living.memo->DropJournal();
        QCOMPARE(journalsIn(folder(), 0).size(), size_t(0));
    }

    // The journal goes once the text is safe or replaced, or given up.
    void journalGoes_data()
    {
        QTest::addColumn<QString>("action");
        for (const char *action : {"save", "save as", "new", "open another", "undo to the saved text", "dropped"})
            QTest::newRow(action) << QString(action);
    }
    void journalGoes()
    {
        QFETCH(QString, action);
        const std::string file = path("goes.txt");
        writeBytes(file, "text");
        writeBytes(path("other.txt"), "other");
        PaneFixture run;
        run.pane->LoadMemo(file);
        typeInto(run.memo, "x");
        QCOMPARE(journalsIn(folder(), 1).size(), size_t(1));
        ModalScript script;
        if (action == "save") run.pane->Save();
        else if (action == "save as") {
            script.file("Save left file", QString::fromStdString(path("copy.txt")));
            run.pane->SaveAs();
        } else if (action == "new") run.pane->New();
        else if (action == "open another") run.pane->LoadMemo(path("other.txt"));
        else if (action == "undo to the saved text")
            QTest::keyClick(run.memo->Widget(), Qt::Key_Z, Qt::ControlModifier);
        else run.memo->DropJournal();
        QVERIFY2(script.done(), qPrintable(script.report()));
        QCOMPARE(journalsIn(folder(), 0).size(), size_t(0));
        // The next change starts a journal again.
        typeInto(run.memo, "y");
        QCOMPARE(journalsIn(folder(), 1).size(), size_t(1));
    }

    // Each step of the journal comes back as an undo step: Undo walks back
    // through texts the pane held, to the file's (or the empty text), where
    // the text is saved and the journal goes. The caret is at the last edit.
    void recoveredTextUndoes_data()
    {
        QTest::addColumn<QByteArray>("onDisk");  // empty: an untitled text
        QTest::newRow("file") << QByteArray("one\r\ntwo\r\nthree");
        QTest::newRow("untitled") << QByteArray();
    }
    void recoveredTextUndoes()
    {
        QFETCH(QByteArray, onDisk);
        const std::string file = onDisk.isEmpty() ? std::string() : path("undo.txt");
        std::set<std::string> held;  // every text the pane held
        std::string last;
        long long caret = 0;
        {
            PaneFixture run;
            if (!file.empty()) {
                writeBytes(file, onDisk.toStdString());
                run.pane->LoadMemo(file);
            }
            auto note = [&] { held.insert(run.memo->Text()); };
            note();
            run.memo->SetSelStart(5);
            typeInto(run.memo, "ab");
            note();
            QTest::keyClick(run.memo->Widget(), Qt::Key_Return);
            note();
            run.memo->SetSelStart(1);
            run.memo->SetSelLength(2);
            typeInto(run.memo, "Z");
            note();
            QTest::keyClick(run.memo->Widget(), Qt::Key_Backspace);
            note();
            run.memo->SetSelStart(run.memo->GetTextLen() - 1);
            QTest::keyClick(run.memo->Widget(), Qt::Key_Delete);
            note();
            run.memo->SetSelStart(3);
            typeInto(run.memo, "cd");
            note();
            last = run.memo->Text();
            caret = run.memo->SelStart();
        }
        PaneFixture next;
        ModalScript script;
        answerLost(script, file, QMessageBox::Yes);
        QVERIFY(next.pane->OfferLostText());
        QVERIFY2(script.done(), qPrintable(script.report()));
        QCOMPARE(next.memo->Text(), last);
        QCOMPARE(next.memo->SelStart(), caret);
        QVERIFY(next.memo->Modified());
        for (int undo = 0; next.memo->Text() != onDisk.toStdString(); ++undo) {
            QVERIFY2(undo < 20, "Undo does not come back to the text as it was");
            const std::string before = next.memo->Text();
            QTest::keyClick(next.memo->Widget(), Qt::Key_Z, Qt::ControlModifier);
            QVERIFY2(next.memo->Text() != before, "Undo did nothing");
            QVERIFY2(held.count(next.memo->Text()), next.memo->Text().c_str());
        }
        QVERIFY(!next.memo->Modified());
        QCOMPARE(journalsIn(folder(), 0).size(), size_t(0));
        QTest::keyClick(next.memo->Widget(), Qt::Key_Y, Qt::ControlModifier);
        QVERIFY(next.memo->Modified());
    }

    // A save whose file or folder cannot be synchronized: once the file
    // holds the text, it is saved, and nothing is offered at the next start;
    // a file that does not hold it keeps the text unsaved and its journal,
    // which the next start puts back onto the file.
    void saveThatIsNotDurable_data()
    {
        QTest::addColumn<bool>("folderFails");  // else the file's own sync
        QTest::newRow("folder sync fails") << true;
        QTest::newRow("file sync fails") << false;
    }
    void saveThatIsNotDurable()
    {
        QFETCH(bool, folderFails);
        static bool failFolder;
        failFolder = folderFails;
        const std::string file = path("durable.txt");
        writeBytes(file, "text");
        {
            PaneFixture run;
            run.pane->LoadMemo(file);
            typeInto(run.memo, "x");
            QCOMPARE(journalsIn(folder(), 1).size(), size_t(1));
            fileSystemCalls.fsync = [](int fd) {
                struct stat st;
                if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) == failFolder) {
                    errno = EIO;
                    return -1;
                }
                return realFileSystemCalls().fsync(fd);
            };
            bool raised = false;
            try {
                run.pane->Save();
            } catch (const Exception &error) {
                raised = true;
                QCOMPARE(error.Kind(), folderFails ? ErrorKind::NotDurable : ErrorKind::Write);
            }
            fileSystemCalls = realFileSystemCalls();
            QVERIFY(raised);
            QCOMPARE(readBytes(file), std::string(folderFails ? "xtext" : "text"));
            QCOMPARE(run.memo->Modified(), !folderFails);
            QCOMPARE(run.pane->Unsaved(), !folderFails);
            QCOMPARE(journalsIn(folder(), folderFails ? 0 : 1).size(), size_t(folderFails ? 0 : 1));
        }
        PaneFixture next;
        ModalScript script;
        if (!folderFails) answerLost(script, file, QMessageBox::Yes);
        QCOMPARE(next.pane->OfferLostText(), !folderFails);
        QVERIFY2(script.done(), qPrintable(script.report()));
        QCOMPARE(next.memo->Text(), std::string(folderFails ? "" : "xtext"));
        QCOMPARE(next.pane->CurrentFile(), folderFails ? std::string() : file);
    }

    // Exit keeps the text as a crash does, and the next start says it was
    // left at Exit; No deletes it, mark and all. Taken back, it is this
    // run's: a crash after says so.
    void exitKeepsTheText()
    {
        for (QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
            {
                PaneFixture run;
                typeInto(run.memo, "left");
                run.memo->LeaveJournalAtExit();
            }
            QCOMPARE(listing(folder()).size(), size_t(2));  // the journal and its mark
            PaneFixture next;
            ModalScript script;
            answerLost(script, "", answer, {}, true);
            QCOMPARE(next.pane->OfferLostText(), answer == QMessageBox::Yes);
            QVERIFY2(script.done(), qPrintable(script.report()));
            QCOMPARE(listing(folder()).size(), size_t(answer == QMessageBox::Yes ? 1 : 0));
        }
        PaneFixture last;
        ModalScript script;
        answerLost(script, "", QMessageBox::Yes);
        QVERIFY(last.pane->OfferLostText());
        QVERIFY2(script.done(), qPrintable(script.report()));
        QCOMPARE(last.memo->Text(), std::string("left"));
    }

    // A folder that takes no journal: told once, and typing goes on.
    void unwritableFolderIsToldOnce()
    {
        writeBytes(path("plain"), "a file, not a folder");
        TMemo::SetJournalFolder(path("plain/pairpad"));
        int told = 0;
        TMemo::SetJournalFailureHandler([&told](const std::string &) { ++told; });
        {
            PaneFixture run;
            typeInto(run.memo, "abc");
            QTRY_COMPARE(told, 1);
            PaneFixture second;
            typeInto(second.memo, "def");
            QTest::qWait(200);
            QCOMPARE(run.memo->Text(), std::string("abc"));
            QCOMPARE(second.memo->Text(), std::string("def"));
        }
        QCOMPARE(told, 1);
        TMemo::SetJournalFailureHandler(nullptr);
    }

    // A journal whose thread cannot start raises nothing into the edit, and
    // once a thread starts, a snapshot keeps what the journal missed.
    void aJournalWithoutAThreadCatchesUp()
    {
#ifndef THREADS_CAN_BE_REFUSED
        QSKIP("the sanitizers keep pthread_create to themselves");
#else
        {
            PaneFixture run;
            threadsRefused = true;
            typeInto(run.memo, "abc");
            threadsRefused = false;
            QCOMPARE(run.memo->Text(), std::string("abc"));
            QCOMPARE(journalsIn(folder(), 0).size(), size_t(0));
            typeInto(run.memo, "d");
            QCOMPARE(journalsIn(folder(), 1).size(), size_t(1));
        }
        PaneFixture next;
        ModalScript script;
        answerLost(script, "", QMessageBox::Yes);
        QVERIFY(next.pane->OfferLostText());
        QVERIFY2(script.done(), qPrintable(script.report()));
        QCOMPARE(next.memo->Text(), std::string("abcd"));
#endif
    }
};

PAIRPAD_TEST_MAIN(TestRecovery)
#include "test_recovery.moc"
