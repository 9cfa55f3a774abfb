#!/usr/bin/python3
"""The real program on a desktop of its own, as a screen reader and a file
manager meet it: an X server, a session bus with the accessibility bus
(AT-SPI) switched on, and Pairpad. A listener hears what is typed and deleted
in the panes and reads their names; the keyboard moves between the panes;
files and text are dropped on the panes through XDND as another program
drops them.

Usage: desktop_session.py PAIRPAD XDND_DROP ARTIFACT_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

PATIENCE = 10  # seconds for anything to happen: generous, the machine is shared


class Failure(Exception):
    pass


class Desktop:
    """Xvfb, a session bus of its own with AT-SPI enabled, and Pairpad."""

    def __init__(self, pairpad, artifacts):
        self.pairpad = pairpad
        self.artifacts = artifacts
        self.work = tempfile.mkdtemp(prefix="pairpad-desktop.")
        self.processes = []
        self.app = None

    def start_process(self, argv, **kwargs):
        process = subprocess.Popen(argv, **kwargs)
        self.processes.append(process)
        return process

    def read_announced(self, argv, what):
        """Starts a server that writes its address to a pipe; answers it."""
        read_end, write_end = os.pipe()
        self.start_process([a.replace("FD", str(write_end)) for a in argv], pass_fds=[write_end],
                           stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.work, what + ".log"), "w"))
        os.close(write_end)
        with os.fdopen(read_end) as announced:
            line = announced.readline().strip()
        if not line:
            raise Failure(what + " did not start")
        return line

    def __enter__(self):
        runtime = os.path.join(self.work, "run")
        os.mkdir(runtime, 0o700)
        os.environ.update(XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(self.work, "config"),
                          XDG_STATE_HOME=os.path.join(self.work, "state"),
                          GSETTINGS_BACKEND="memory", QT_QPA_PLATFORM="xcb")
        # The program must find accessibility switched on as a screen reader switches it on.
        os.environ.pop("QT_ACCESSIBILITY", None)
        os.environ.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)
        display = self.read_announced(["Xvfb", "-displayfd", "FD", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                      "xvfb")
        os.environ["DISPLAY"] = ":" + display
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.read_announced(
            ["dbus-daemon", "--session", "--nofork", "--print-address=FD"], "dbus")
        # What a screen reader does when it starts: switch the accessibility bus on.
        run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
             "variant:boolean:true"])
        return self

    def start_pairpad(self):
        self.log = open(os.path.join(self.work, "pairpad.log"), "w")
        self.app = self.start_process([self.pairpad], cwd=self.work, stdout=self.log, stderr=subprocess.STDOUT)

    def __exit__(self, kind, error, trace):
        if error is not None:
            shot = os.path.join(self.artifacts, "desktop-failure.png")
            if subprocess.call(["import", "-window", "root", shot], stderr=subprocess.DEVNULL) == 0:
                print("desktop: the screen at the failure:", shot, file=sys.stderr)
            log = os.path.join(self.work, "pairpad.log")
            if os.path.exists(log) and os.path.getsize(log):
                print("desktop: pairpad's output:", file=sys.stderr)
                sys.stderr.write("".join("  " + line for line in open(log)))
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(self.work, ignore_errors=True)


def run(argv):
    result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=PATIENCE)
    if result.returncode != 0:
        raise Failure("%s failed: %s" % (" ".join(argv), result.stderr.strip()))
    return result.stdout


class Listener:
    """What a screen reader hears of Pairpad, through AT-SPI."""

    def __init__(self, desktop):
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import GLib
        import pyatspi
        self.pyatspi = pyatspi
        self.context = GLib.MainContext.default()
        self.desktop = desktop
        self.heard = []
        pyatspi.Registry.registerEventListener(self.hear, "object:text-changed", "object:state-changed:focused")

    def hear(self, event):
        try:
            source = event.source.name
        except Exception:
            source = None
        self.heard.append((event.type, source, event.detail1, event.any_data))

    def pump(self):
        while self.context.pending():
            self.context.iteration(False)

    def wait_for(self, what, condition):
        deadline = time.time() + PATIENCE
        while True:
            self.pump()
            answer = condition()
            if answer:
                return answer
            if self.desktop.app.poll() is not None:
                raise Failure("pairpad ended while waiting for " + what)
            if time.time() > deadline:
                raise Failure("waited %ds for %s; heard %s" % (PATIENCE, what, self.heard[-12:]))
            time.sleep(0.05)

    def application(self):
        for app in self.pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "pairpad":
                return app
        return None

    def find(self, app, role, name):
        return self.pyatspi.findDescendant(app, lambda a: a is not None and a.getRoleName() == role and a.name == name)

    def hears(self, kind, source, text):
        """Waits for a text change (insert or delete) of these characters."""
        self.wait_for('"%s" %s in the %s' % (text, kind, source),
                      lambda: any(h[0] == "object:text-changed:" + kind and h[1] == source and h[3] == text
                                  for h in self.heard))

    def focused(self):
        """The control that took the focus last."""
        gains = [h[1] for h in self.heard if h[0] == "object:state-changed:focused" and h[2] == 1]
        return gains[-1] if gains else None

    def hears_focus(self, source):
        self.wait_for("the focus in the " + source, lambda: self.focused() == source)

    def text_of(self, pane):
        return pane.queryText().getText(0, -1)

    def centre_of(self, control):
        extents = control.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        return extents.x + extents.width // 2, extents.y + extents.height // 2


def window_named(title):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout.split()
    return found[0] if found else None


def focus(window):
    run(["xdotool", "windowfocus", "--sync", window])


def keys(*names):
    run(["xdotool", "key", "--delay", "50"] + list(names))


def type_text(text):
    run(["xdotool", "type", "--delay", "30", text])


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    pairpad, xdnd_drop, artifacts = sys.argv[1:]
    os.makedirs(artifacts, exist_ok=True)
    with Desktop(pairpad, artifacts) as desktop:
        listener = Listener(desktop)
        desktop.start_pairpad()
        app = listener.wait_for("pairpad on the accessibility bus", listener.application)
        left = listener.wait_for("the left pane", lambda: listener.find(app, "text", "Left pane"))
        right = listener.wait_for("the right pane", lambda: listener.find(app, "text", "Right pane"))
        listener.wait_for("the synchronising bar", lambda: listener.find(app, "scroll bar", "Synchronized position"))
        window = listener.wait_for("the main window", lambda: window_named("Pairpad 1.0"))
        focus(window)

        wait_until = listener.wait_for

        def answer_file_dialog(title, path):
            dialog = wait_until('the dialog "%s"' % title, lambda: window_named(title))
            focus(dialog)
            type_text(path)
            keys("Return")
            wait_until('the dialog "%s" to close' % title, lambda: window_named(title) is None)
            focus(window)

        def file(name, content):
            path = os.path.join(desktop.work, name)
            with open(path, "wb") as f:
                f.write(content)
            return path

        def drop(control, action, mime, data):
            x, y = listener.centre_of(control)
            return run([xdnd_drop, str(x), str(y), action, mime, data]).strip()

        def uri(path):
            return "file://" + path

        # Typing and deleting are heard, from the pane where they happen.
        type_text("abc")
        keys("BackSpace")
        for character in "abc":
            listener.hears("insert", "Left pane", character)
        listener.hears("delete", "Left pane", "c")

        # Between the panes: Ctrl+Tab and F6 forward, their Shift variants back.
        for key, pane, character in [("ctrl+Tab", "Right pane", "1"), ("F6", "Left pane", "2"),
                                     ("shift+F6", "Right pane", "3"), ("ctrl+shift+Tab", "Left pane", "4")]:
            keys(key)
            listener.hears_focus(pane)
            type_text(character)
            listener.hears("insert", pane, character)
        if listener.text_of(left) != "ab24" or listener.text_of(right) != "13":
            raise Failure("typed into the panes: %r and %r" % (listener.text_of(left), listener.text_of(right)))

        # From the left pane, File Right > Open... leaves the focus in the right pane, whose
        # description is now the file's name.
        opened = file("opened.txt", b"opened\r\n")
        keys("alt+r", "n", "alt+r", "o")
        answer_file_dialog("Open right file", opened)
        listener.hears_focus("Right pane")
        wait_until("the opened file in the right pane", lambda: listener.text_of(right) == "opened\n")
        wait_until("the file's name as the right pane's description", lambda: right.description == opened)

        # A file dropped on each pane opens there, taken as a copy.
        keys("alt+l", "n")
        dropped_left = file("dropped left.txt", b"left\nfrom a drop\n")
        answer = drop(left, "copy", "text/uri-list", uri(dropped_left) + "\r\n")
        if answer != "finished copy":
            raise Failure("dropping a file on the left pane: " + answer)
        wait_until("the dropped file in the left pane", lambda: listener.text_of(left) == "left\nfrom a drop\n")
        wait_until("its name as the left pane's description", lambda: left.description == dropped_left)
        dropped_right = file("dropped-right.txt", b"right")
        answer = drop(right, "copy", "text/uri-list", uri(dropped_right) + "\r\n")
        if answer != "finished copy":
            raise Failure("dropping a file on the right pane: " + answer)
        wait_until("the dropped file in the right pane", lambda: listener.text_of(right) == "right")

        # A modified pane asks first; Yes saves the typed text to its file.
        focus(window)
        listener.hears_focus("Right pane")
        type_text("typed ")
        listener.hears("insert", "Right pane", " ")
        several = [file("first.txt", b"first"), file("second.txt", b"second")]
        answer = drop(right, "copy", "text/uri-list", "".join(uri(p) + "\r\n" for p in several))
        if answer != "finished copy":
            raise Failure("dropping two files on the modified right pane: " + answer)
        question = wait_until('the question "Attention!"', lambda: window_named("Attention!"))
        focus(question)
        keys("Return")
        wait_until("the first dropped file in the right pane", lambda: listener.text_of(right) == "first")
        with open(dropped_right, "rb") as f:
            saved = f.read()
        if saved != b"typed right":
            raise Failure("Yes to the question before a drop saved %r" % saved)

        # Dropped text is inserted as text; a file offered only as a move is refused.
        focus(window)
        before = listener.text_of(left)
        answer = drop(left, "copy", "text/plain", "dropped words")
        if answer != "finished copy":
            raise Failure("dropping text on the left pane: " + answer)
        wait_until("the dropped text in the left pane", lambda: "dropped words" in listener.text_of(left))
        if listener.text_of(left).replace("dropped words", "", 1) != before:
            raise Failure("dropped text gave %r" % listener.text_of(left))
        moved = file("moved.txt", b"moved")
        answer = drop(left, "move", "text/uri-list", uri(moved) + "\r\n")
        if answer != "refused" or not os.path.exists(moved):
            raise Failure("a file offered only as a move: %s" % answer)

        import_path = os.path.join(artifacts, "desktop.png")
        subprocess.call(["import", "-window", window, import_path])
        print("desktop: screenshot at the end:", import_path)
    print("desktop: passed")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as failure:
        print("desktop: FAIL:", failure, file=sys.stderr)
        sys.exit(1)
