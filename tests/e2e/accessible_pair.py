#!/usr/bin/python3
"""What a screen reader hears of the text view, held against what it hears of
a QPlainTextEdit beside it: the same text in both, the same keys and clicks
to each in turn, through AT-SPI on a session bus of its own. The events
(caret moves, selection changes, text changes) and the answers of the text
interface (text, caret, selection, count, lines, character extents) must agree.

Usage: accessible_pair.py ACCESSIBLE_PAIR ARTIFACT_DIR
"""
import os
import sys
import time

from desktop_session import Desktop, Failure, Listener, PATIENCE, keys, run, type_text

TEXT = "ab cd\nx\u00e9\U0001F600z ef\n\nend of it\n"

# Each scenario starts with the caret at the text's start. What is compared:
# "all", the events and the answers after; "answers" alone (Ctrl+A: the view
# also tells the caret's move to the end, which QPlainTextEdit leaves
# untold); "kinds", the kinds of events each step told, not their offsets
# (a click's word or line is the mouse's own rule, tested elsewhere).
SCENARIOS = [
    ("Shift+arrows", "all", ["shift+Right", "shift+Right", "Right", "shift+Down", "shift+End", "shift+Left", "Left"]),
    ("words and lines", "all", ["ctrl+shift+Right", "shift+Down", "shift+Down", "Down", "End", "shift+Home", "Home"]),
    ("past the emoji", "all", ["Down", "Right", "Right", "shift+Right", "shift+Right", "Right"]),
    ("typing and deleting", "all", ["End", "type:q", "Return", "BackSpace", "shift+Left", "shift+Left", "type:Z",
                                    "Delete", "Down", "BackSpace"]),
    ("undo", "all", ["End", "type:qr", "shift+Home", "type:W", "ctrl+z", "ctrl+z", "ctrl+shift+z"]),
    ("select all", "answers", ["ctrl+a", "Right"]),
    ("double and triple clicks", "kinds", ["click2:1:1", "click1:0:0", "click3:3:2", "click1:0:0"]),
    ("a drag", "kinds", ["drag:0:1:3:4"]),
]


class Ear(Listener):
    """The events of one text control and the answers of its text interface."""

    def __init__(self, desktop):
        super().__init__(desktop)
        self.pyatspi.Registry.registerEventListener(self.hear, "object:text-caret-moved",
                                                    "object:text-selection-changed")

    def hear(self, event):
        try:
            source = event.source.name
        except Exception:
            source = None
        self.heard.append((source, event.type, event.detail1, event.detail2, event.any_data))

    def listen(self, seconds):
        deadline = time.time() + seconds
        while time.time() < deadline:
            self.pump()
            time.sleep(0.02)

    def control(self, name):
        def found():
            for app in self.pyatspi.Registry.getDesktop(0):
                if app is not None and app.name.startswith("pairpad_accessible"):
                    return self.pyatspi.findDescendant(app, lambda a: a is not None and a.name == name)
            return None
        return self.wait_for("the control " + name, found)

    def events_of(self, name):
        """The control's events, in a form both kinds of control share: a
        removed text by its length (QPlainTextEdit tells spaces for it), a
        paragraph separator as the line break it stands for, and a run of
        caret moves as its last (QPlainTextEdit passes an undo's start)."""
        told = []
        for source, kind, detail1, detail2, data in self.heard:
            if source != name or kind == "object:state-changed:focused":
                continue
            if kind == "object:text-changed:delete":
                data = len(data)
            elif kind == "object:text-changed:insert":
                data = data.replace("\u2029", "\n")
            elif kind == "object:text-selection-changed":
                detail1 = detail2 = data = None
            else:
                data = None
            if told and kind == "object:text-caret-moved" and told[-1][0] == kind:
                told.pop()
            # QPlainTextEdit tells a click's selection twice.
            if told and kind == "object:text-selection-changed" and told[-1][0] == kind:
                continue
            told.append((kind, detail1, detail2, data))
        return told

    def answers(self, control):
        """The text interface's answers at every offset; at an offset inside a
        surrogate pair, none (QPlainTextEdit answers half a character there),
        and no extents of such a pair (it measures the first half alone)."""
        text = control.queryText()
        count = text.characterCount
        whole = text.getText(0, -1)
        inside_pairs, pairs, offset = set(), set(), 0
        for character in whole:
            offset += 2 if ord(character) > 0xFFFF else 1
            if ord(character) > 0xFFFF:
                inside_pairs.add(offset - 1)
                pairs.add(offset - 2)
        first_x = text.getCharacterExtents(0, self.pyatspi.WINDOW_COORDS)[0]
        answers = {"text": whole, "count": count, "caret": text.caretOffset,
                   "selections": [tuple(text.getSelection(i)) for i in range(text.getNSelections())]}
        for offset in range(count + 1):
            if offset in inside_pairs:
                continue
            x, y, width, height = text.getCharacterExtents(offset, self.pyatspi.WINDOW_COORDS)
            answers[offset] = {
                "character": tuple(text.getTextAtOffset(offset, self.pyatspi.TEXT_BOUNDARY_CHAR)),
                "line": tuple(text.getTextAtOffset(offset, self.pyatspi.TEXT_BOUNDARY_LINE_START)),
                # From the first character's; QPlainTextEdit gives every line
                # its first row's y, so y is not compared.
                "extents": (x - first_x, width, height) if width or height else None,
            }
            if offset in pairs:
                del answers[offset]["extents"]
        return answers


def agree(key, view, reference):
    """Extents may differ by a pixel, where a fraction is rounded otherwise."""
    if not isinstance(reference, dict) or not isinstance(view, dict):
        return view == reference
    return all(view[k] == reference[k] if k != "extents" else
               view[k] is not None and reference[k] is not None and
               all(abs(a - b) <= 1 for a, b in zip(view[k], reference[k])) or view[k] == reference[k]
               for k in reference)


def click(control, step):
    """click<N>:<line>:<column>, drag:<line>:<column>:<line>:<column> in
    characters of the fixed-pitch font, through the extents of a character."""
    kind, *numbers = step.split(":")
    numbers = [int(n) for n in numbers]
    text = control.queryText()
    import pyatspi

    def point(line, column):
        offset = 0
        for _ in range(line):
            offset = text.getText(0, -1).index("\n", offset) + 1
        x = text.getCharacterExtents(offset + column, pyatspi.DESKTOP_COORDS)[0]
        # QPlainTextEdit gives every line its first row's y.
        _, y, _, height = text.getCharacterExtents(0, pyatspi.DESKTOP_COORDS)
        return str(x + 1), str(y + line * height + height // 2)

    if kind == "drag":
        run(["xdotool", "mousemove"] + list(point(*numbers[:2])) + ["mousedown", "1"])
        for fraction in (0.5, 1.0):
            x0, y0 = map(int, point(*numbers[:2]))
            x1, y1 = map(int, point(*numbers[2:]))
            run(["xdotool", "mousemove", str(int(x0 + (x1 - x0) * fraction)), str(int(y0 + (y1 - y0) * fraction))])
            time.sleep(0.2)
        run(["xdotool", "mouseup", "1"])
    else:
        run(["xdotool", "mousemove"] + list(point(*numbers)) +
            ["click", "--repeat", kind[len("click"):], "--delay", "80", "1"])
        # The next click must not count as a further one of these.
        time.sleep(0.8)


def play(ear, control, steps):
    for step in steps:
        if step.startswith("type:"):
            type_text(step[len("type:"):])
        elif step.startswith("click") or step.startswith("drag"):
            click(control, step)
        else:
            keys(step)
        ear.listen(0.3)
    ear.listen(0.6)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    pair, artifacts = sys.argv[1:]
    os.makedirs(artifacts, exist_ok=True)
    with Desktop(pair, artifacts) as desktop:
        ear = Ear(desktop)
        text_file = os.path.join(desktop.work, "text.txt")
        failures = []
        for title, compared, steps in SCENARIOS:
            with open(text_file, "w", encoding="utf-8") as f:
                f.write(TEXT)
            desktop.app = desktop.start_process([pair, text_file])
            heard = {}
            answers = {}
            for name in ("View", "Reference"):
                control = ear.control(name)
                x, y, width, height = control.queryComponent().getExtents(ear.pyatspi.DESKTOP_COORDS)
                run(["xdotool", "mousemove", str(x + width // 2), str(y + height - 8), "click", "1"])
                ear.wait_for("the focus in the " + name,
                             lambda: control.getState().contains(ear.pyatspi.STATE_FOCUSED))
                keys("ctrl+Home")
                ear.listen(0.6)
                del ear.heard[:]
                play(ear, control, steps)
                heard[name] = ear.events_of(name)
                if compared == "kinds":
                    heard[name] = [event[0] for event in heard[name]]
                answers[name] = ear.answers(control)
            if compared != "answers" and heard["View"] != heard["Reference"]:
                failures.append("%s: the view told %s\n  QPlainTextEdit told %s" %
                                (title, heard["View"], heard["Reference"]))
            for key in answers["Reference"] if compared != "kinds" else []:
                if not agree(key, answers["View"].get(key), answers["Reference"][key]):
                    failures.append("%s: %r is %r in the view, %r in QPlainTextEdit" %
                                    (title, key, answers["View"].get(key), answers["Reference"][key]))
            if not heard["View"]:
                failures.append("%s: nothing heard" % title)
            desktop.app.terminate()
            desktop.app.wait(PATIENCE)
        if failures:
            raise Failure("\n".join(failures))
    print("accessible pair: passed")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as failure:
        print("accessible pair: FAIL:", failure, file=sys.stderr)
        sys.exit(1)
