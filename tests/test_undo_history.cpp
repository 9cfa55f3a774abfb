// Undo and redo over the text storage: which edits merge into one step, the
// save point, and seeded random scripts in which every undo and redo must
// bring back a text the pane really had, never stepping over a boundary.
#include "failing_allocations.h"
#include "text_storage.h"
#include "text_storage_check.h"
#include "undo_history.h"

#include <QTest>

#include <cstdlib>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

using failing::allocations;
using failing::failFrom;

namespace {

struct Pane {
    TextStorage text;
    UndoHistory history;
    explicit Pane(const std::string &loaded = {}) { text.Append(loaded.data(), loaded.size()); }
    void type(size_t at, const std::string &bytes)
    {
        history.Insert(text, at, bytes.data(), bytes.size(), EditKind::Typing);
    }
    std::string now() const { return text.Copy(0, text.LengthBytes()); }
    std::string undo()
    {
        history.Undo(text);
        return now();
    }
    std::string redo()
    {
        history.Redo(text);
        return now();
    }
};

}  // namespace

class TestUndoHistory : public QObject {
    Q_OBJECT

private slots:
    // A paste over a selection is one step: no undo shows the text with the
    // selection gone and nothing in its place.
    void replacingIsOneStep()
    {
        for (EditKind kind : {EditKind::Other, EditKind::Typing}) {
            Pane p("keep this text");
            p.history.Replace(p.text, 5, 4, "that", 4, kind);
            QCOMPARE(p.now(), std::string("keep that text"));
            p.history.Replace(p.text, 0, 4, "", 0, kind);
            QCOMPARE(p.now(), std::string(" that text"));
            QCOMPARE(p.undo(), std::string("keep that text"));
            QCOMPARE(p.undo(), std::string("keep this text"));
            QVERIFY(!p.history.CanUndo());
            QCOMPARE(p.redo(), std::string("keep that text"));
        }
    }

    void typingMergesUntilTheCaretMoves()
    {
        Pane p;
        p.type(0, "a");
        p.type(1, "b");
        p.type(2, "c");
        p.history.EndStep();  // a click elsewhere
        p.type(3, "d");
        p.type(0, ">");  // typed somewhere else: a new step
        QCOMPARE(p.now(), std::string(">abcd"));
        QCOMPARE(p.undo(), std::string("abcd"));
        QCOMPARE(p.undo(), std::string("abc"));
        QCOMPARE(p.undo(), std::string());
        QVERIFY(!p.history.CanUndo());
        QCOMPARE(p.redo(), std::string("abc"));
        QCOMPARE(p.redo(), std::string("abcd"));
        QCOMPARE(p.redo(), std::string(">abcd"));
        QVERIFY(!p.history.CanRedo());
    }

    void backspaceAndDeleteMerge()
    {
        Pane p("one two");
        for (size_t at : {7, 6, 5}) p.history.Erase(p.text, at - 1, 1, EditKind::Backspace);
        QCOMPARE(p.now(), std::string("one "));
        p.history.Erase(p.text, 0, 1, EditKind::Delete);
        p.history.Erase(p.text, 0, 1, EditKind::Delete);
        QCOMPARE(p.now(), std::string("e "));
        QCOMPARE(p.undo(), std::string("one "));
        QCOMPARE(p.undo(), std::string("one two"));
        QCOMPARE(p.redo(), std::string("one "));
        QCOMPARE(p.redo(), std::string("e "));
        // Backspace, then typing: two steps; typing, then Backspace: two.
        p.type(2, "x");
        p.history.Erase(p.text, 2, 1, EditKind::Backspace);
        QCOMPARE(p.undo(), std::string("e x"));
        QCOMPARE(p.undo(), std::string("e "));
    }

    // Typing over a selection takes it away in the same step; a paste is a
    // step of its own, and so is what is typed after it.
    void selectionsAndPastes()
    {
        Pane p("abc\r\ndef");
        p.history.Erase(p.text, 1, 4, EditKind::Typing);
        p.type(1, "X");
        p.type(2, "Y");
        QCOMPARE(p.now(), std::string("aXYdef"));
        const std::string pasted(3 << 20, 'p');
        p.history.Insert(p.text, 3, pasted.data(), pasted.size(), EditKind::Other);
        p.type(3 + pasted.size(), "!");
        QCOMPARE(p.undo(), "aXY" + pasted + "def");
        QCOMPARE(p.undo(), std::string("aXYdef"));
        QCOMPARE(p.undo(), std::string("abc\r\ndef"));
        QCOMPARE(p.text.LineCount(), size_t(2));
        // A large paste comes back as the pieces it was, nothing copied.
        QCOMPARE(p.redo(), std::string("aXYdef"));
        const size_t pieces = p.text.Pieces();
        QCOMPARE(p.redo(), "aXY" + pasted + "def");
        QVERIFY(p.text.Pieces() <= pieces + 2);
        // An edit after an undo leaves nothing to redo.
        p.undo();
        p.type(0, "z");
        QVERIFY(!p.history.CanRedo());
    }

    // Text moved (taken from one place, put at another, the selection moved
    // between) is one step to undo and to redo; typing before and after it
    // is a step of its own.
    void groupIsOneStep()
    {
        Pane p("one two three");
        p.type(13, "!");
        p.history.BeginGroup();
        p.history.Erase(p.text, 4, 4, EditKind::Other);
        p.history.EndStep();
        p.history.Insert(p.text, 10, "two ", 4, EditKind::Other);
        p.history.EndGroup();
        p.type(14, "?");
        QCOMPARE(p.now(), std::string("one three!two ?"));
        QCOMPARE(p.undo(), std::string("one three!two "));
        QCOMPARE(p.undo(), std::string("one two three!"));
        QCOMPARE(p.redo(), std::string("one three!two "));
        QCOMPARE(p.undo(), std::string("one two three!"));
        QCOMPARE(p.undo(), std::string("one two three"));
        QVERIFY(!p.history.CanUndo());
    }

    void savePoint()
    {
        Pane p("saved");
        QVERIFY(p.history.AtSavePoint());
        p.type(5, "!");
        p.history.SetSavePoint();
        p.type(6, "?");  // typed after the save: a step of its own
        QVERIFY(!p.history.AtSavePoint());
        QCOMPARE(p.undo(), std::string("saved!"));
        QVERIFY(p.history.AtSavePoint());
        p.undo();
        QVERIFY(!p.history.AtSavePoint());
        p.redo();
        QVERIFY(p.history.AtSavePoint());
        // The saved step undone and replaced: the saved text is gone.
        p.undo();
        p.type(0, "#");
        QVERIFY(!p.history.AtSavePoint());
        p.undo();
        QVERIFY(!p.history.AtSavePoint());
        p.history.Clear();
        QVERIFY(p.history.AtSavePoint() && !p.history.CanUndo());
    }

    // An allocation that fails inside an edit, an undo or a redo, wherever
    // it falls, leaves the text as it was and the history in step with it:
    // undoing everything gives the first text, and redoing comes back. A
    // replacement may stop after its removal, which is then a step done.
    void aFailedAllocationLeavesTheHistoryInStep()
    {
        struct Action {
            const char *name;
            std::function<void(Pane &)> act;
            bool whole;  // all of it or nothing
        };
        const Action actions[] = {
            {"typing", [](Pane &p) { p.type(p.text.LengthBytes(), "more"); }, true},
            {"typing on", [](Pane &p) { p.type(p.text.LengthBytes(), "\r\nand"); }, true},
            {"paste", [](Pane &p) { p.history.Insert(p.text, 3, "pasted", 6, EditKind::Other); }, true},
            {"backspace",
             [](Pane &p) { p.history.Erase(p.text, p.text.LengthBytes() - 1, 1, EditKind::Backspace); }, true},
            {"delete", [](Pane &p) { p.history.Erase(p.text, 2, 3, EditKind::Delete); }, true},
            {"replace", [](Pane &p) { p.history.Replace(p.text, 1, 4, "over", 4, EditKind::Typing); }, false},
            {"undo", [](Pane &p) { p.history.Undo(p.text); }, true},
            {"redo", [](Pane &p) { p.history.Redo(p.text); }, true},
        };
        const std::string first = "first line\r\nsecond\r\n";
        Pane p(first);
        for (const Action &action : actions) {
            for (long n = 0;; ++n) {
                const std::string before = p.now();
                allocations = 0;
                failFrom = n;
                bool failed = false;
                try {
                    action.act(p);
                } catch (const std::bad_alloc &) {
                    failed = true;
                }
                failFrom = -1;
                const QString where = QString("%1, allocation %2").arg(action.name).arg(n);
                if (failed && action.whole) QVERIFY2(p.now() == before, qPrintable(where + ": the text changed"));
                const std::string now = p.now();
                QVERIFY2(StorageDifference(p.text, now, true).empty(), qPrintable(where));
                size_t undone = 0;
                for (; p.history.CanUndo(); ++undone) p.history.Undo(p.text);
                QVERIFY2(p.now() == first, qPrintable(where + ": undo did not lead back"));
                for (; undone; --undone) p.history.Redo(p.text);
                QVERIFY2(p.now() == now, qPrintable(where + ": redo did not lead back"));
                if (!failed) break;
            }
            p.history.EndStep();
        }
    }

    // Random edits of every kind, caret moves, undos and redos. Every text
    // the pane had is recorded: an undo must bring back an earlier one, never
    // one across a place where a step had to end (a caret move, a paste, an
    // undo or redo), a redo exactly the one it came from, and the storage
    // must agree with the text in bytes and lines after every action.
    void randomScripts()
    {
        std::mt19937 random(20261217);
        const std::string nul(1, '\0');
        const std::string typed[] = {"a", "\r\n", "\r", "\n", "word ", "\xC3\xA9", nul};
        for (int round = 0; round < 40; ++round) {
            Pane p("first line\r\nsecond\r\n");
            std::vector<std::string> texts{p.now()};
            std::vector<bool> stepEnds{true};  // no step may run across texts[i]
            size_t at = 0;  // the pane holds texts[at]
            std::vector<size_t> redoTo;
            size_t lastEnd = 0;
            auto edited = [&](bool ownStep) {
                texts.resize(at + 1);
                stepEnds.resize(at + 1);
                if (ownStep) stepEnds[at] = true;
                texts.push_back(p.now());
                stepEnds.push_back(ownStep);
                ++at;
                redoTo.clear();
            };
            for (int action = 0; action < 300; ++action) {
                const QString where = QString("round %1, action %2").arg(round).arg(action);
                const size_t length = p.text.LengthBytes();
                // Half the time where the last edit ended, as typing goes on.
                const size_t position = random() % 2 ? std::min(lastEnd, length) : random() % (length + 1);
                const int what = int(random() % 12);
                if (what < 4) {
                    const bool paste = what == 3;
                    const std::string bytes = paste ? std::string(random() % 5000, 'q') : typed[random() % 7];
                    p.history.Insert(p.text, position, bytes.data(), bytes.size(),
                                     paste ? EditKind::Other : EditKind::Typing);
                    lastEnd = position + bytes.size();
                    edited(paste);
                } else if (what < 7 && length) {
                    const EditKind kinds[] = {EditKind::Backspace, EditKind::Delete, EditKind::Typing};
                    const size_t from = std::min(position, length - 1);
                    const size_t bytes = 1 + random() % std::min<size_t>(length - from, 3);
                    // Backspace ends where it removes, the others where they stand.
                    const size_t start = kinds[what - 4] == EditKind::Backspace && from >= bytes ? from - bytes : from;
                    p.history.Erase(p.text, start, bytes, kinds[what - 4]);
                    lastEnd = start;
                    edited(false);
                } else if (what == 7) {
                    p.history.EndStep();
                    stepEnds[at] = true;
                } else if (what < 10) {
                    QCOMPARE(p.history.CanUndo(), at > 0);
                    if (at == 0) continue;
                    p.history.Undo(p.text);
                    size_t back = at;
                    while (back > 0 && texts[--back] != p.now()) {}
                    QVERIFY2(texts[back] == p.now(), qPrintable(where + ": undo gave a text the pane never had"));
                    for (size_t i = back + 1; i < at; ++i)
                        QVERIFY2(!stepEnds[i], qPrintable(where + ": undo went past the end of a step"));
                    redoTo.push_back(at);
                    at = back;
                    stepEnds[at] = true;
                } else {
                    QCOMPARE(p.history.CanRedo(), !redoTo.empty());
                    if (redoTo.empty()) continue;
                    p.history.Redo(p.text);
                    at = redoTo.back();
                    redoTo.pop_back();
                    stepEnds[at] = true;
                }
                const std::string difference = StorageDifference(p.text, texts[at], false);
                QVERIFY2(difference.empty(), qPrintable(where + ": " + QString::fromStdString(difference)));
            }
            while (p.history.CanUndo()) p.history.Undo(p.text);
            QCOMPARE(p.now(), texts[0]);
        }
    }
};

QTEST_GUILESS_MAIN(TestUndoHistory)
#include "test_undo_history.moc"
