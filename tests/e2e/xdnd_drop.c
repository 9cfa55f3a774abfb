/* Drops data on the window under a point of the screen as a file manager or
 * another program does, through the XDND protocol (version 5): enter,
 * position, drop, the data handed over as a selection, finished.
 * Usage: xdnd_drop X Y copy|move MIME-TYPE DATA (on $DISPLAY)
 * Prints what the target answered: "finished copy", "finished move",
 * "finished none" or "refused"; fails when the target never answers. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

/* Every helper below uses this connection and these atoms, so main opens the display and interns
   all atoms before it calls any helper. */
static Display *display;
static Atom xdndAware, xdndEnter, xdndPosition, xdndStatus, xdndDrop, xdndFinished, xdndLeave, xdndSelection;
static Atom actionCopy, actionMove, targets;

/* The top-most window at the point, from the root down, that takes drops. */
static Window findTarget(Window root, int x, int y)
{
    Window from = root, child = None;
    int fromX, fromY;
    /* XTranslateCoordinates gives the child of `from` under the point, so each turn goes one level
       deeper, and the loop ends when the point has no child there. */
    while (XTranslateCoordinates(display, root, from, x, y, &fromX, &fromY, &child) && child != None) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char *value = NULL;
        /* Only one long is read and nothing is deleted; a window counts as taking drops when
           XdndAware holds exactly one atom, whatever version that atom names. */
        int aware = XGetWindowProperty(display, child, xdndAware, 0, 1, False, XA_ATOM, &type, &format, &count, &after,
                                       &value) == Success &&
                    type == XA_ATOM && count == 1;
        /* The value is freed whether or not the window qualifies, because the call may have
           allocated it either way. */
        if (value) XFree(value);
        if (aware) return child;
        from = child;
    }
    return None;
}

/* Format 32 carries the five longs; the flush sends the message before the caller starts waiting
   for a reply. */
static void sendMessage(Window target, Atom type, long l0, long l1, long l2, long l3, long l4)
{
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

/* The next event within the seconds left, or 0 at the end of them. */
static int nextEvent(XEvent *event, time_t deadline)
{
    /* With nothing queued, select waits at most one second on the connection, so the deadline is
       checked again at least once a second. */
    while (!XPending(display)) {
        time_t now = time(NULL);
        if (now >= deadline) return 0;
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(ConnectionNumber(display), &fds);
        struct timeval wait = {1, 0};
        select(ConnectionNumber(display) + 1, &fds, NULL, NULL, &wait);
    }
    XNextEvent(display, event);
    return 1;
}

static void answerSelectionRequest(XSelectionRequestEvent *request, Atom mime, const char *data)
{
    XEvent reply;
    memset(&reply, 0, sizeof reply);
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request->requestor;
    reply.xselection.selection = request->selection;
    reply.xselection.target = request->target;
    reply.xselection.time = request->time;
    /* A requestor that names no property gets the data in a property named after the target atom. */
    reply.xselection.property = request->property != None ? request->property : request->target;
    /* The data goes out as 8-bit items of the dropped type, strlen bytes long, without the
       terminating NUL. */
    if (request->target == mime) {
        XChangeProperty(display, request->requestor, reply.xselection.property, mime, 8, PropModeReplace,
                        (const unsigned char *)data, (int)strlen(data));
    } else if (request->target == targets) {
        /* A TARGETS request is answered with two atoms: TARGETS itself and the one offered type. */
        Atom offered[] = {targets, mime};
        XChangeProperty(display, request->requestor, reply.xselection.property, XA_ATOM, 32, PropModeReplace,
                        (const unsigned char *)offered, 2);
    } else {
        /* Any other target is refused by answering with property None. */
        reply.xselection.property = None;
    }
    XSendEvent(display, request->requestor, False, NoEventMask, &reply);
    XFlush(display);
}

/* Any action atom other than copy or move, None included, prints as "none". */
static const char *actionName(Atom action)
{
    if (action == actionCopy) return "copy";
    if (action == actionMove) return "move";
    return "none";
}

int main(int argc, char **argv)
{
    /* Both strcmp calls must be nonzero to reject, so only "copy" or "move" is accepted. */
    if (argc != 6 || (strcmp(argv[3], "copy") && strcmp(argv[3], "move"))) {
        fprintf(stderr, "usage: %s X Y copy|move MIME-TYPE DATA\n", argv[0]);
        return 2;
    }
    const int x = atoi(argv[1]), y = atoi(argv[2]);
    const char *data = argv[5];
    display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "xdnd_drop: cannot open display\n");
        return 1;
    }
    xdndAware = XInternAtom(display, "XdndAware", False);
    xdndEnter = XInternAtom(display, "XdndEnter", False);
    xdndPosition = XInternAtom(display, "XdndPosition", False);
    xdndStatus = XInternAtom(display, "XdndStatus", False);
    xdndDrop = XInternAtom(display, "XdndDrop", False);
    xdndFinished = XInternAtom(display, "XdndFinished", False);
    xdndLeave = XInternAtom(display, "XdndLeave", False);
    xdndSelection = XInternAtom(display, "XdndSelection", False);
    actionCopy = XInternAtom(display, "XdndActionCopy", False);
    actionMove = XInternAtom(display, "XdndActionMove", False);
    targets = XInternAtom(display, "TARGETS", False);
    const Atom mime = XInternAtom(display, argv[4], False);
    const Atom proposed = strcmp(argv[3], "copy") == 0 ? actionCopy : actionMove;

    Window root = DefaultRootWindow(display);
    Window target = findTarget(root, x, y);
    if (target == None) {
        fprintf(stderr, "xdnd_drop: no window that takes drops at %d,%d\n", x, y);
        return 1;
    }
    /* The unmapped 1x1 window identifies the source in every message and owns XdndSelection, whose
       requests the main loop answers. */
    Window source = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, xdndSelection, source, CurrentTime);

    /* The ten seconds cover the whole exchange, not each reply. */
    const time_t deadline = time(NULL) + 10;
    /* Version 5 sits in bits 24 to 31 of l[1]; bit 0 stays clear because at most three types are
       offered, here only one in l[2]. */
    sendMessage(target, xdndEnter, (long)source, 5L << 24, (long)mime, None, None);
    /* The point packs x into the high 16 bits and y into the low: x=100, y=20 gives 6553600+20 =
       6553620. */
    sendMessage(target, xdndPosition, (long)source, 0, ((long)x << 16) | y, CurrentTime, (long)proposed);

    XEvent event;
    int dropped = 0;
    /* Selection requests are served at any point because the target fetches the data after the
       drop and before it sends XdndFinished. */
    while (nextEvent(&event, deadline)) {
        if (event.type == SelectionRequest && event.xselectionrequest.selection == xdndSelection) {
            answerSelectionRequest(&event.xselectionrequest, mime, data);
        } else if (event.type == ClientMessage && event.xclient.message_type == xdndStatus && !dropped) {
            /* Bit 0 of l[1] is clear when the target will not take the drop, so the source leaves
               and the refusal still exits 0. */
            if (!(event.xclient.data.l[1] & 1)) {
                sendMessage(target, xdndLeave, (long)source, 0, 0, 0, 0);
                printf("refused\n");
                return 0;
            }
            sendMessage(target, xdndDrop, (long)source, 0, CurrentTime, 0, 0);
            dropped = 1;
        } else if (event.type == ClientMessage && event.xclient.message_type == xdndFinished) {
            /* Bit 0 of l[1] says the drop was accepted, and l[2] carries the action the target
               performed. */
            int accepted = (event.xclient.data.l[1] & 1) != 0;
            printf("finished %s\n", accepted ? actionName((Atom)event.xclient.data.l[2]) : "none");
            return 0;
        }
    }
    fprintf(stderr, "xdnd_drop: the target did not answer within 10 s (%s)\n",
            dropped ? "after the drop" : "no status");
    return 1;
}
