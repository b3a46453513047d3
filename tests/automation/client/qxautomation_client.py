#!/usr/bin/python3
"""Sample automation client of the receiver: drives a receiver started with
"qxreceiver -enableIceAutomation <file>" over Ice.

The receiver writes two lines into <file>:

    QxreceiverAutomation.Proxy="<proxy of the automation object>"
    QxreceiverAutomation.Token="<64 hex digits>"

The client trusts the file only when it belongs to the user running the
client, has mode 0600 and is not a symbolic link. It sets the token once in
its communicator's implicit context, so every request carries it, and talks
to the receiver over SSL on 127.0.0.1 with an anonymous cipher suite and
encoding 1.0.

Steps run in the order given, on one connection:

    version                 GetVersion, prints the version text
    get NAME                GetProperty (name without "Qxreceiver."), prints the value
    set KEY VALUE           SetProperty (full key, "Qxreceiver.Log.Level")
    load PATH | save PATH   LoadProperties / SaveProperties
    handler                 AddEventHandler with a call-back object of this client
    unhandler               RemoveEventHandler
    installed               IsEventHandlerInstalled, prints true or false
    nosplash                DisableSplash
    start | stop            Start / Stop; after stop it prints the order in which
                            OnExit and the reply to Stop arrived
    ping                    ice_ping on the automation object
    wait                    reads one line from standard input before going on
                            (lets a caller look at the receiver between two steps)

Session steps (one receiver session at a time):

    session                 CreateReceiverSession
    sessionhandler          AddEventHandler on the session with a call-back
                            object of this client that records every event
    hidedialogs | showdialogs   Hide/ShowAuthenticationDialogs
    answer USER PASSWORD    what the client answers to OnPromptUsernamePassword
                            (before it comes; without it the answer is "no")
    pamanswer TEXT          what it answers to OnPromptPamResponse
    holdprompts             never answers a credential prompt (a client that
                            hangs; end it from outside)
    connect HOST PORT       Connect
    waitevent NAME          waits (at most a minute) until the event NAME has
                            come, then prints the events so far
    connected               IsConnected, prints true or false
    display                 CreateVirtualDisplay
    getres | setres W H     GetResolution (prints WxH) / SetResolution
    disconnect | destroy    Disconnect / Destroy the session
    sessionevents           prints the session's events so far

Each step prints one line "<step>: <result>" or "<step>: raised <exception>".
A file name without "/" is looked up in $XDG_RUNTIME_DIR, else in the
per-user folder /tmp/qxreceiver-<uid> (0700, owned by the user).

Exit status: 0 every step succeeded, 1 the file was refused or the arguments
are wrong, 2 a step raised (the steps after it are skipped unless
--keep-going is given).
"""

import argparse
import os
import re
import stat
import sys
import threading

PROXY_KEY = "QxreceiverAutomation.Proxy"
TOKEN_KEY = "QxreceiverAutomation.Token"
# The endpoints file holds two short lines; anything much larger is not one.
MAX_FILE_SIZE = 64 * 1024
# Stop waits for the client's answer to OnExit, which the receiver bounds.
INVOCATION_TIMEOUT_MS = 60000

STEP_ARGUMENTS = {
    "version": 0, "get": 1, "set": 2, "load": 1, "save": 1, "handler": 0, "unhandler": 0,
    "installed": 0, "nosplash": 0, "start": 0, "stop": 0, "ping": 0, "wait": 0,
    "session": 0, "sessionhandler": 0, "hidedialogs": 0, "showdialogs": 0, "answer": 2, "pamanswer": 1,
    "connect": 2, "waitevent": 1, "connected": 0, "display": 0, "getres": 0, "setres": 2, "disconnect": 0,
    "destroy": 0, "sessionevents": 0, "holdprompts": 0,
}
# How long waitevent waits for an event.
EVENT_WAIT_SECONDS = 60


class Refused(Exception):
    """The endpoints file or the command line cannot be used."""


def default_slice_folder():
    here = os.path.dirname(os.path.abspath(__file__))
    return os.path.normpath(os.path.join(here, "..", "..", "..", "slice"))


def private_folder():
    """$XDG_RUNTIME_DIR, else /tmp/qxreceiver-<uid> when it is the user's own
    folder with mode 0700."""
    runtime = os.environ.get("XDG_RUNTIME_DIR", "")
    if runtime:
        return runtime
    folder = "/tmp/qxreceiver-%d" % os.geteuid()
    try:
        info = os.lstat(folder)
    except FileNotFoundError:
        raise Refused("%s does not exist; create it with mode 0700" % folder)
    if not stat.S_ISDIR(info.st_mode) or info.st_uid != os.geteuid() or stat.S_IMODE(info.st_mode) != 0o700:
        raise Refused("%s is not a folder of this user with mode 0700" % folder)
    return folder


def endpoints_path(name):
    return name if "/" in name else os.path.join(private_folder(), name)


def read_endpoints(path):
    """The proxy text and the token of the endpoints file, after checking that
    the file is the user's own, mode 0600 and not a link."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC | os.O_NONBLOCK)
    except OSError as error:
        raise Refused("cannot open %s: %s" % (path, error.strerror))
    try:
        info = os.fstat(fd)
        if not stat.S_ISREG(info.st_mode):
            raise Refused("%s is not a regular file" % path)
        if info.st_uid != os.geteuid():
            raise Refused("%s belongs to another user" % path)
        if stat.S_IMODE(info.st_mode) != 0o600:
            raise Refused("%s has mode %o, not 600" % (path, stat.S_IMODE(info.st_mode)))
        if info.st_size > MAX_FILE_SIZE:
            raise Refused("%s is too large for an endpoints file" % path)
        data = os.read(fd, MAX_FILE_SIZE + 1)
    finally:
        os.close(fd)
    values = {}
    for line in data.decode("utf-8", "replace").splitlines():
        match = re.fullmatch(r'\s*([A-Za-z.]+)="(.*)"\s*', line)
        if match:
            values[match.group(1)] = match.group(2)
    proxy = values.get(PROXY_KEY, "")
    token = values.get(TOKEN_KEY, "")
    if not proxy:
        raise Refused("%s names no proxy" % path)
    if not re.fullmatch(r"[0-9a-fA-F]{64}", token):
        raise Refused("%s holds no token of 64 hex digits" % path)
    return proxy, token


def parse_steps(words):
    steps = []
    index = 0
    while index < len(words):
        name = words[index]
        if name not in STEP_ARGUMENTS:
            raise Refused("unknown step %r" % name)
        count = STEP_ARGUMENTS[name]
        arguments = words[index + 1:index + 1 + count]
        if len(arguments) != count:
            raise Refused("step %r needs %d argument(s)" % (name, count))
        steps.append((name, arguments))
        index += 1 + count
    return steps


def communicator_properties(Ice):
    properties = Ice.createProperties()
    for key, value in (
        ("Ice.Plugin.IceSSL", "IceSSL:createIceSSL"),
        ("IceSSL.VerifyPeer", "0"),
        # Anonymous Diffie-Hellman: neither side needs a certificate. OpenSSL 3
        # offers it only at security level 0 and over TLS 1.2.
        ("IceSSL.Ciphers", "ADH:@SECLEVEL=0"),
        ("IceSSL.Protocols", "tls1_2"),
        ("Ice.Default.EncodingVersion", "1.0"),
        # The token goes into every request through the shared implicit context.
        ("Ice.ImplicitContext", "Shared"),
    ):
        properties.setProperty(key, value)
    return properties


def exception_name(error):
    kind = type(error)
    return "%s.%s" % (kind.__module__, kind.__name__)


def main(argv):
    parser = argparse.ArgumentParser(description="Drives the receiver's automation interface over Ice.",
                                     epilog="Steps: " + ", ".join(sorted(STEP_ARGUMENTS)))
    parser.add_argument("--endpoints", required=True,
                        help="the file named with -enableIceAutomation (a bare name: in $XDG_RUNTIME_DIR)")
    parser.add_argument("--slice-dir", default=os.environ.get("QX_SLICE_DIR", default_slice_folder()),
                        help="the folder that holds KvrQxreceiver/*.ice")
    parser.add_argument("--no-token", action="store_true",
                        help="send requests without the token (the receiver refuses them)")
    parser.add_argument("--keep-going", action="store_true", help="run the remaining steps after one raised")
    parser.add_argument("steps", nargs=argparse.REMAINDER)
    options = parser.parse_args(argv)

    try:
        steps = parse_steps(options.steps)
        proxy_text, token = read_endpoints(endpoints_path(options.endpoints))
    except Refused as refusal:
        print("refused: %s" % refusal, file=sys.stderr)
        return 1

    import Ice
    Ice.loadSlice("", ["--all", "-I" + options.slice_dir,
                       os.path.join(options.slice_dir, "KvrQxreceiver", "IIceApp.ice")])
    import KvrQxreceiver

    class AppEvents(KvrQxreceiver.IIceAppEvents):
        """Records the receiver's call-backs in the order they arrive."""

        def __init__(self, journal):
            self.journal = journal

        def OnExit(self, current=None):
            self.journal.note("OnExit")

    class Journal:
        def __init__(self):
            self.lock = threading.Condition()
            self.entries = []

        def note(self, entry):
            with self.lock:
                self.entries.append(entry)
                self.lock.notify_all()

        def text(self):
            with self.lock:
                return ",".join(self.entries)

        def wait_for(self, name, seconds):
            with self.lock:
                return self.lock.wait_for(
                    lambda: any(entry.split(" ")[0] == name for entry in self.entries), seconds)

    class SessionEvents(KvrQxreceiver.IIceSessionEvents):
        """Records the session's events; answers its prompts as told."""

        def __init__(self, journal):
            self.journal = journal
            self.credentials = None
            self.pam_answer = ""
            self.hold = threading.Event()

        def OnConnecting(self, current=None):
            self.journal.note("OnConnecting")

        def OnConnectFailed(self, reason, current=None):
            self.journal.note("OnConnectFailed %d" % reason.value)

        def OnConnected(self, current=None):
            self.journal.note("OnConnected")

        def OnAuthenticating(self, current=None):
            self.journal.note("OnAuthenticating")

        def OnAuthenticated(self, current=None):
            self.journal.note("OnAuthenticated")

        def OnAuthorizing(self, current=None):
            self.journal.note("OnAuthorizing")

        def OnAuthorized(self, current=None):
            self.journal.note("OnAuthorized")

        def OnDisconnect(self, reason, current=None):
            self.journal.note("OnDisconnect %d" % reason.value)

        def OnConnectionOk(self, current=None):
            self.journal.note("OnConnectionOk")

        def OnConnectionWarning(self, current=None):
            self.journal.note("OnConnectionWarning")

        def OnPromptUsernamePassword(self, current=None):
            self.journal.note("OnPromptUsernamePassword")
            if self.hold.is_set():
                threading.Event().wait()
            if self.credentials is None:
                return (False, "", "")
            return (True, self.credentials[0], self.credentials[1])

        def OnPromptPamResponse(self, style, message, current=None):
            self.journal.note("OnPromptPamResponse %d %s" % (style.value, message))
            return self.pam_answer

    init_data = Ice.InitializationData()
    init_data.properties = communicator_properties(Ice)
    failed = False
    with Ice.initialize(init_data) as communicator:
        if not options.no_token:
            communicator.getImplicitContext().put(TOKEN_KEY, token)
        # No type check over the wire: the proxy comes from the receiver's own
        # file, and a check would be one more request.
        app = KvrQxreceiver.IIceAppPrx.uncheckedCast(
            communicator.stringToProxy(proxy_text).ice_invocationTimeout(INVOCATION_TIMEOUT_MS))
        journal = Journal()
        handler = None
        adapter = None
        session = None
        session_journal = Journal()
        session_events = SessionEvents(session_journal)
        display = None

        def client_adapter():
            nonlocal adapter
            if adapter is None:
                # The receiver calls back only to loopback endpoints.
                adapter = communicator.createObjectAdapterWithEndpoints("", "ssl -h 127.0.0.1")
                adapter.activate()
            return adapter

        for name, arguments in steps:
            try:
                if name == "version":
                    result = app.GetVersion()
                elif name == "get":
                    result = app.GetProperty(arguments[0])
                elif name == "set":
                    app.SetProperty(arguments[0], arguments[1])
                    result = "ok"
                elif name == "load":
                    app.LoadProperties(arguments[0])
                    result = "ok"
                elif name == "save":
                    app.SaveProperties(arguments[0])
                    result = "ok"
                elif name == "handler":
                    if handler is None:
                        handler = KvrQxreceiver.IIceAppEventsPrx.uncheckedCast(
                            client_adapter().addWithUUID(AppEvents(journal)))
                    app.AddEventHandler(handler)
                    result = "ok"
                elif name == "unhandler":
                    app.RemoveEventHandler()
                    result = "ok"
                elif name == "installed":
                    result = "true" if app.IsEventHandlerInstalled() else "false"
                elif name == "nosplash":
                    app.DisableSplash()
                    result = "ok"
                elif name == "start":
                    app.Start()
                    result = "ok"
                elif name == "stop":
                    app.Stop()
                    journal.note("Stop returned")
                    result = "ok; order: " + journal.text()
                elif name == "ping":
                    app.ice_ping()
                    result = "ok"
                elif name == "session":
                    session = app.CreateReceiverSession().ice_invocationTimeout(INVOCATION_TIMEOUT_MS)
                    result = "ok"
                elif name == "sessionhandler":
                    session.AddEventHandler(KvrQxreceiver.IIceSessionEventsPrx.uncheckedCast(
                        client_adapter().addWithUUID(session_events)))
                    result = "ok"
                elif name == "hidedialogs":
                    session.HideAuthenticationDialogs()
                    result = "ok"
                elif name == "showdialogs":
                    session.ShowAuthenticationDialogs()
                    result = "ok"
                elif name == "answer":
                    session_events.credentials = (arguments[0], arguments[1])
                    result = "ok"
                elif name == "pamanswer":
                    session_events.pam_answer = arguments[0]
                    result = "ok"
                elif name == "holdprompts":
                    session_events.hold.set()
                    result = "ok"
                elif name == "connect":
                    session.Connect(arguments[0], int(arguments[1]))
                    result = "ok"
                elif name == "waitevent":
                    arrived = session_journal.wait_for(arguments[0], EVENT_WAIT_SECONDS)
                    result = ("ok; " if arrived else "timed out; ") + session_journal.text()
                elif name == "connected":
                    result = "true" if session.IsConnected() else "false"
                elif name == "display":
                    display = session.CreateVirtualDisplay().ice_invocationTimeout(INVOCATION_TIMEOUT_MS)
                    result = "ok"
                elif name == "getres":
                    width, height = display.GetResolution()
                    result = "%dx%d" % (width, height)
                elif name == "setres":
                    display.SetResolution(int(arguments[0]), int(arguments[1]))
                    result = "ok"
                elif name == "disconnect":
                    session.Disconnect()
                    result = "ok"
                elif name == "destroy":
                    session.Destroy()
                    result = "ok"
                elif name == "sessionevents":
                    result = session_journal.text()
                else:  # wait
                    result = "ok" if sys.stdin.readline() else "end of input"
                print("%s: %s" % (name, result), flush=True)
            except Ice.Exception as error:
                print("%s: raised %s" % (name, exception_name(error)), flush=True)
                failed = True
                if not options.keep_going:
                    break
    return 2 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
