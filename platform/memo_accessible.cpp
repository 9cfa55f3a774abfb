#include "memo_editor.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <set>

namespace {

// The text controls of all memos.
std::set<const QObject *> &textControls()
{
    static std::set<const QObject *> controls;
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
// QScintilla's full one.
bool assistiveTechnologyStarted = false;

QAccessibleInterface *plainAccessibleWhileUnused(const QString &className, QObject *object)
{
    if (QAccessible::isActive() || assistiveTechnologyStarted || className != QLatin1String("QsciScintillaBase") ||
        !textControls().count(object))
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::EditableText);
}

class AccessibilityStart : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override
    {
        if (!active) return;
        assistiveTechnologyStarted = true;
        for (const QObject *control : textControls()) {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(const_cast<QObject *>(control));
            if (iface && !iface->textInterface()) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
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

} // namespace

void RegisterTextControl(const QObject *control)
{
    textControls().insert(control);
    installPlainAccessible();
}

void UnregisterTextControl(const QObject *control) { textControls().erase(control); }
