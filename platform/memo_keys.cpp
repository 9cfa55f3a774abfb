/*
 * Gives a Scintilla-based memo the keyboard of a plain text box. AssignPlainKeys wipes every
 * command key Scintilla has and installs only the table below. Key events then pass through the
 * editor in a fixed order. A ShortcutOverride for a menu shortcut is refused, so the menu's action
 * gets the key. A key press goes first to the tab rule, then to RunEditKey. If it carries Ctrl,
 * Alt or Meta it goes to Scintilla without its text, so only a bound command can run; otherwise it
 * goes to Scintilla unchanged.
 */
#include "memo_editor.h"

#include "memo_common.h"

#include "application.h"
#include "menus.h"

#include <QKeyEvent>

namespace {

// Keys of a plain text box; everything else Scintilla would bind is left out.
struct KeyBinding {
    // A Scintilla key code, or for a letter its uppercase character.
    int key;
    // SCMOD flags, shifted into the upper 16 bits when assigned.
    int modifiers;
    // The Scintilla message the key combination runs.
    int command;
};
// Shift+Backspace and Shift+Return do what their unshifted keys do, Alt+Backspace undoes, and both
// Ctrl+Y and Ctrl+Shift+Z redo; a combination not listed runs no command.
const KeyBinding plainKeys[] = {
    {QsciScintillaBase::SCK_DOWN, 0, QsciScintillaBase::SCI_LINEDOWN},
    {QsciScintillaBase::SCK_DOWN, QsciScintillaBase::SCMOD_SHIFT, QsciScintillaBase::SCI_LINEDOWNEXTEND},
    {QsciScintillaBase::SCK_DOWN, QsciScintillaBase::SCMOD_CTRL, QsciScintillaBase::SCI_LINESCROLLDOWN},
    {QsciScintillaBase::SCK_UP, 0, QsciScintillaBase::SCI_LINEUP},
    {QsciScintillaBase::SCK_UP, QsciScintillaBase::SCMOD_SHIFT, QsciScintillaBase::SCI_LINEUPEXTEND},
    {QsciScintillaBase::SCK_UP, QsciScintillaBase::SCMOD_CTRL, QsciScintillaBase::SCI_LINESCROLLUP},
    {QsciScintillaBase::SCK_LEFT, 0, QsciScintillaBase::SCI_CHARLEFT},
    {QsciScintillaBase::SCK_LEFT, QsciScintillaBase::SCMOD_SHIFT, QsciScintillaBase::SCI_CHARLEFTEXTEND},
    {QsciScintillaBase::SCK_LEFT, QsciScintillaBase::SCMOD_CTRL, QsciScintillaBase::SCI_WORDLEFT},
    {QsciScintillaBase::SCK_LEFT, QsciScintillaBase::SCMOD_CTRL | QsciScintillaBase::SCMOD_SHIFT,
     QsciScintillaBase::SCI_WORDLEFTEXTEND},
    {QsciScintillaBase::SCK_RIGHT, 0, QsciScintillaBase::SCI_CHARRIGHT},
    {QsciScintillaBase::SCK_RIGHT, QsciScintillaBase::SCMOD_SHIFT, QsciScintillaBase::SCI_CHARRIGHTEXTEND},
    {QsciScintillaBase::SCK_RIGHT, QsciScintillaBase::SCMOD_CTRL, QsciScintillaBase::SCI_WORDRIGHT},
    {QsciScintillaBase::SCK_RIGHT, QsciScintillaBase::SCMOD_CTRL | QsciScintillaBase::SCMOD_SHIFT,
     QsciScintillaBase::SCI_WORDRIGHTEXTEND},
    {QsciScintillaBase::SCK_HOME, 0, QsciScintillaBase::SCI_HOMEDISPLAY},
    {QsciScintillaBase::SCK_HOME, QsciScintillaBase::SCMOD_SHIFT, QsciScintillaBase::SCI_HOMEDISPLAYEXTEND},
    {QsciScintillaBase::SCK_HOME, QsciScintillaBase::SCMOD_CTRL, QsciScintillaBase::SCI_DOCUMENTSTART},
    {QsciScintillaBase::SCK_HOME, QsciScintillaBase::SCMOD_CTRL | QsciScintillaBase::SCMOD_SHIFT,
     QsciScintillaBase::SCI_DOCUMENTSTARTEXTEND},
    {QsciScintillaBase::SCK_END, 0, QsciScintillaBase::SCI_LINEENDDISPLAY},
    {QsciScintillaBase::SCK_END, QsciScintillaBase::SCMOD_SHIFT, QsciScintillaBase::SCI_LINEENDDISPLAYEXTEND},
    {QsciScintillaBase::SCK_END, QsciScintillaBase::SCMOD_CTRL, QsciScintillaBase::SCI_DOCUMENTEND},
    {QsciScintillaBase::SCK_END, QsciScintillaBase::SCMOD_CTRL | QsciScintillaBase::SCMOD_SHIFT,
     QsciScintillaBase::SCI_DOCUMENTENDEXTEND},
    {QsciScintillaBase::SCK_PRIOR, 0, QsciScintillaBase::SCI_PAGEUP},
    {QsciScintillaBase::SCK_PRIOR, QsciScintillaBase::SCMOD_SHIFT, QsciScintillaBase::SCI_PAGEUPEXTEND},
    {QsciScintillaBase::SCK_NEXT, 0, QsciScintillaBase::SCI_PAGEDOWN},
    {QsciScintillaBase::SCK_NEXT, QsciScintillaBase::SCMOD_SHIFT, QsciScintillaBase::SCI_PAGEDOWNEXTEND},
    {QsciScintillaBase::SCK_DELETE, 0, QsciScintillaBase::SCI_CLEAR},
    {QsciScintillaBase::SCK_DELETE, QsciScintillaBase::SCMOD_CTRL, QsciScintillaBase::SCI_DELWORDRIGHT},
    {QsciScintillaBase::SCK_BACK, 0, QsciScintillaBase::SCI_DELETEBACK},
    {QsciScintillaBase::SCK_BACK, QsciScintillaBase::SCMOD_SHIFT, QsciScintillaBase::SCI_DELETEBACK},
    {QsciScintillaBase::SCK_BACK, QsciScintillaBase::SCMOD_CTRL, QsciScintillaBase::SCI_DELWORDLEFT},
    {QsciScintillaBase::SCK_BACK, QsciScintillaBase::SCMOD_ALT, QsciScintillaBase::SCI_UNDO},
    {QsciScintillaBase::SCK_RETURN, 0, QsciScintillaBase::SCI_NEWLINE},
    {QsciScintillaBase::SCK_RETURN, QsciScintillaBase::SCMOD_SHIFT, QsciScintillaBase::SCI_NEWLINE},
    {'A', QsciScintillaBase::SCMOD_CTRL, QsciScintillaBase::SCI_SELECTALL},
    {'Z', QsciScintillaBase::SCMOD_CTRL, QsciScintillaBase::SCI_UNDO},
    {'Y', QsciScintillaBase::SCMOD_CTRL, QsciScintillaBase::SCI_REDO},
    {'Z', QsciScintillaBase::SCMOD_CTRL | QsciScintillaBase::SCMOD_SHIFT, QsciScintillaBase::SCI_REDO},
};

}  // namespace

void AssignPlainKeys(const QsciScintillaBase &e)
{
    // Clearing first leaves no default binding behind, so the table is the whole key map.
    e.SendScintilla(QsciScintillaBase::SCI_CLEARALLCMDKEYS);
    for (const KeyBinding &k : plainKeys)
        e.SendScintilla(QsciScintillaBase::SCI_ASSIGNCMDKEY, k.key + (k.modifiers << 16), k.command);
}

bool TMemo::Editor::event(QEvent *e)
{
    // Menu shortcuts are served before the text control sees the key.
    if (e->type() == QEvent::ShortcutOverride && IsMenuShortcutKey(*static_cast<QKeyEvent *>(e))) {
        // Ignoring the override leaves the key to Qt's shortcut handling, so the menu action
        // fires; returning true keeps the base class from seeing the event.
        e->ignore();
        return true;
    }
    return QsciScintillaBase::event(e);
}

void TMemo::Editor::keyPressEvent(QKeyEvent *e)
{
    Guarded([&] {
        // Tab inserts a tab character, also over a selection.
        if (e->key() == Qt::Key_Tab && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            sendText(SCI_REPLACESEL, 0, "\t");
            e->accept();
            return;
        }
        // RunEditKey is asked before Scintilla, so a key it takes never reaches the binding table.
        if (RunEditKey(*memo_, *e)) {
            e->accept();
            return;
        }
        // A key with Ctrl or Alt runs its command, if it has one, and
        // never types its letter.
        if ((e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && !e->text().isEmpty()) {
            // The copy has an empty text, so Scintilla has nothing to type and can only run a
            // bound command.
            QKeyEvent command(e->type(), e->key(), e->modifiers(), QString(), e->isAutoRepeat(), ushort(e->count()));
            QsciScintillaBase::keyPressEvent(&command);
            // The original takes the copy's result, so an unbound combination stays unaccepted and
            // Qt passes it on to the parent widget.
            e->setAccepted(command.isAccepted());
            return;
        }
        QsciScintillaBase::keyPressEvent(e);
    });
}
