#include "memo_editor.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <set>

namespace {

// The text controls of all memos.
std::set<const QsciScintillaBase *> &textControls()
{
    static std::set<const QsciScintillaBase *> controls;
    return controls;
}

// QScintilla's accessible object for a text control counts the characters
// from the start of the text to the caret each time the caret moves, the
// control paints or it wraps in idle time, for as long as the object exists.
// The toolkit makes that object at the first focus change even when no
// assistive technology listens, so a caret far into a large text made every
// keystroke and every scroll slow. While none listens, the memo's control
// therefore has a plain accessible object with the same role; once one starts
// listening, the plain objects are dropped and the next request gets
// QScintilla's full one, and the other way round when it stops.
bool assistiveTechnologyListens = false;

// Also where the platform has no bridge of its own, which then never reports
// itself active.
bool listening() { return QAccessible::isActive() || assistiveTechnologyListens; }

QAccessibleInterface *plainAccessibleWhileUnused(const QString &className, QObject *object)
{
    if (listening() || className != QLatin1String("QsciScintillaBase") ||
        !textControls().count(static_cast<QsciScintillaBase *>(object)))
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::EditableText);
}

// The notifications of change the memo itself needs: the toolkit's default
// mask makes every edit of a large text slow.
constexpr long memoModifications = QsciScintillaBase::SC_MOD_INSERTCHECK | QsciScintillaBase::SC_MOD_BEFOREINSERT |
                                   QsciScintillaBase::SC_MOD_BEFOREDELETE;
// Those from which QScintilla's accessible object tells an assistive
// technology of every insertion and deletion.
constexpr long spokenModifications = QsciScintillaBase::SC_MOD_INSERTTEXT | QsciScintillaBase::SC_MOD_DELETETEXT;

class AccessibilityStart : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override
    {
        assistiveTechnologyListens = active;
        for (const QsciScintillaBase *control : textControls()) {
            auto *object = const_cast<QsciScintillaBase *>(control);
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
            // The request above already made the kind that fits when there was none.
            if (iface && bool(iface->textInterface()) != listening())
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
            ApplyModificationMask(*control);
        }
    }
};

// After QScintilla's own factory, so that this one is asked first.
void installPlainAccessible()
{
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(plainAccessibleWhileUnused);
    static AccessibilityStart start;
    QAccessible::installActivationObserver(&start);
}

}  // namespace

void RegisterTextControl(const QsciScintillaBase *control)
{
    textControls().insert(control);
    installPlainAccessible();
    ApplyModificationMask(*control);
}

void UnregisterTextControl(const QsciScintillaBase *control) { textControls().erase(control); }

void ApplyModificationMask(const QsciScintillaBase &control)
{
    control.SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK,
                          listening() ? memoModifications | spokenModifications : memoModifications);
}

void NarrowModificationMask(const QsciScintillaBase &control)
{
    control.SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, memoModifications);
}
