"""The X side of the end-to-end tests: a private Xvfb, the game started on it, and a player's hands."""
import os
import select
import subprocess
import tempfile
import time

from Xlib import X, XK, display, error
from Xlib.ext import xtest
from Xlib.protocol import event

import picture

ScreenSize = (1024, 768)
XvfbStartTimeout = 10
WindowTimeout = 30  # a first Wine start under load can take several seconds
PictureTimeout = 5
StopTimeout = 5
PollInterval = 0.005
WineSessionTimeout = 240  # creating a fresh prefix takes about 5 s; this leaves room for a slow machine
WinePersistSeconds = 120  # a run cut short leaves no wineserver for longer than this
MaxAncestry = 8  # faketime runs the game as its child; a few generations are plenty
CoverColour = 0xFF00FF  # magenta: a colour that the game never draws


class Failure(Exception):
    """A case's check failed; the message says what was seen, and image, when there is one, shows it."""

    def __init__(self, message, image=None):
        super().__init__(message)
        self.image = image


class Xvfb:
    """A private X server on the first free display number, stopped by its process id."""

    def __init__(self):
        ready_read, ready_write = os.pipe()
        # Xvfb picks the display number itself and writes it to the pipe once it accepts clients:
        # no race with another server choosing the same number. Without -noreset it would reset
        # whenever its last client leaves, and refuse a client that connects just then.
        self.process = subprocess.Popen(
            ["Xvfb", "-screen", "0", "%dx%dx24" % ScreenSize, "-nolisten", "tcp", "-noreset",
             "-displayfd", str(ready_write)],
            pass_fds=[ready_write], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(ready_write)
        try:
            number = b""
            deadline = time.monotonic() + XvfbStartTimeout
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([ready_read], [], [], left)[0]:
                    raise Failure("Xvfb did not start within %d s" % XvfbStartTimeout)
                chunk = os.read(ready_read, 16)
                if not chunk:
                    raise Failure("Xvfb ended at start with code %s" % self.process.wait(StopTimeout))
                number += chunk
        except BaseException:
            self.Stop()
            raise
        finally:
            os.close(ready_read)
        self.name = ":" + number.decode().strip()
        self.x = display.Display(self.name)
        # Requests on a window that the game has just destroyed fail; each caller that cares
        # sees it in the reply it waits for, so the asynchronous reports are noise.
        self.x.set_error_handler(lambda *_: None)
        self.root = self.x.screen().root
        # Held keys repeat, as on a desktop (Xvfb's default, made sure of).
        self.x.change_keyboard_control(auto_repeat_mode=X.AutoRepeatModeOn)
        self.x.sync()

    def Stop(self):
        if getattr(self, "x", None) is not None:
            try:
                self.x.close()
            except Exception:
                pass
            self.x = None
        StopProcess(self.process)

    def Keycode(self, keysym_name):
        keysym = XK.string_to_keysym(keysym_name)
        assert keysym, "no keysym named " + keysym_name
        return self.x.keysym_to_keycode(keysym)

    def Atom(self, name):
        return self.x.intern_atom(name)

    def EnsureNumLockOff(self):
        """The keypad's arrows are arrows only with Num Lock off."""
        if self.root.query_pointer().mask & X.Mod2Mask:
            code = self.Keycode("Num_Lock")
            xtest.fake_input(self.x, X.KeyPress, code)
            xtest.fake_input(self.x, X.KeyRelease, code)
            self.x.sync()
        if self.root.query_pointer().mask & X.Mod2Mask:
            raise Failure("Num Lock stays on")


def Children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as children:
            return [int(child) for child in children.read().split()]
    except OSError:
        return []


FaketimeObjectPrefixes = ("faketime_shm_", "sem.faketime_sem_")


def RemoveStaleFaketimeObjects():
    """Removes the semaphores and shared memory that faketime wrappers no longer running left in
    /dev/shm, named after their PIDs: a new faketime whose PID is such a name fails at start
    ("sem_open: File exists"). Those of a faketime that still runs stay."""
    try:
        names = os.listdir("/dev/shm")
    except OSError:
        return
    for name in names:
        prefix = next((p for p in FaketimeObjectPrefixes if name.startswith(p)), None)
        if prefix is None or not name[len(prefix):].isdigit():
            continue
        try:
            with open("/proc/%s/comm" % name[len(prefix):]) as comm:
                if comm.read().strip() == "faketime":
                    continue
        except OSError:
            pass
        try:
            os.unlink(os.path.join("/dev/shm", name))
        except OSError:
            pass


def StopProcess(process):
    """Ends a process that we started, and reaps it: its children first, so that a wrapper such
    as faketime, which runs the game as its child, ends by itself and removes its semaphore and
    shared memory (ended together with the game, it leaves them in /dev/shm, where a later
    faketime of the same PID fails on them); then its process group."""
    children = Children(process.pid) if process.poll() is None else []
    for child in children:
        try:
            os.kill(child, 15)
        except ProcessLookupError:
            pass
    if children:
        try:
            process.wait(StopTimeout)
        except subprocess.TimeoutExpired:
            pass
    if process.poll() is None:
        for sig, wait in ((15, StopTimeout), (9, StopTimeout)):
            try:
                os.killpg(process.pid, sig)
            except ProcessLookupError:
                break
            try:
                process.wait(wait)
                break
            except subprocess.TimeoutExpired:
                continue
    return process.poll()


NoInsets = (0, 0, 0, 0)


class Build:
    """One build of the game: how to start it and where its client area lies in its X window."""

    name = None

    def Insets(self, attributes):
        """Left, top, right and bottom: what the X window holds besides the client area."""
        return NoInsets

    def __init__(self, program):
        self.program = os.path.abspath(program)

    def Command(self):
        return [self.program]

    def Environment(self, xvfb):
        env = dict(os.environ)
        # The game must find its display through DISPLAY alone.
        for name in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "LD_PRELOAD", "FAKETIME"):
            env.pop(name, None)
        env["DISPLAY"] = xvfb.name
        return env

    def Resize(self, game, width, height):
        """Resizes the client area as this platform's user would."""
        raise NotImplementedError


class LinuxBuild(Build):
    name = "linux"

    def Resize(self, game, width, height):
        # What a window manager does when the user drags the frame: configure the client window.
        game.window.configure(width=width, height=height)
        game.x.sync()


class WindowsBuild(Build):
    name = "windows"
    # Wine's X11 driver unmanaged (as tools/wine-run sets up a prefix) draws the frame itself,
    # inside an override-redirect X window: with Wine's default metrics the sizing border is 4
    # pixels and the caption 19 more at the top, which leaves the 454 x 511 client area that Wine
    # gives the 462 x 538 window. Managed, it leaves the frame to a window manager.
    UnmanagedInsets = (4, 23, 4, 4)
    DragStepCount = 10

    def Insets(self, attributes):
        return self.UnmanagedInsets if attributes.override_redirect else NoInsets

    def __init__(self, program, prefix):
        super().__init__(program)
        self.prefix = os.path.abspath(prefix)

    def Command(self):
        return ["wine", self.program]

    def Environment(self, xvfb):
        env = super().Environment(xvfb)
        env.update(WINEPREFIX=self.prefix, WINEARCH="win64", WINEDEBUG="-all",
                   # As tools/wine-run sets them: no Mono or Gecko offers, no menu files, and a
                   # crash ends the program with its exception code instead of a debugger's 0.
                   WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe,winedbg.exe=d")
        return env

    def Resize(self, game, width, height):
        if game.insets == NoInsets:
            return LinuxBuild.Resize(self, game, width, height)
        # Wine owns an unmanaged window's frame, so it is resized as on Windows: by dragging the
        # bottom-right corner of the sizing border with the mouse.
        now = game.window.get_geometry()
        origin = game.window.translate_coords(game.root, 0, 0)
        start_x, start_y = -origin.x + now.width - 2, -origin.y + now.height - 2
        client_width, client_height = game.ClientSize()
        dx, dy = width - client_width, height - client_height
        fake = game.xvfb.x
        xtest.fake_input(fake, X.MotionNotify, x=start_x, y=start_y)
        fake.sync()
        time.sleep(0.05)
        xtest.fake_input(fake, X.ButtonPress, 1)
        fake.sync()
        time.sleep(0.05)
        for step in range(1, self.DragStepCount + 1):
            xtest.fake_input(fake, X.MotionNotify, x=start_x + dx * step // self.DragStepCount,
                             y=start_y + dy * step // self.DragStepCount)
            fake.sync()
            time.sleep(0.02)
        xtest.fake_input(fake, X.ButtonRelease, 1)
        fake.sync()


class Game:
    """One run of a build on the Xvfb: its process, its window, and what a player does to it.
    Use it in a with statement: the process is stopped by its id however the case ends."""

    def __init__(self, xvfb, build, wrapper=(), env=None, out_dir=None):
        self.xvfb, self.build, self.x, self.root = xvfb, build, xvfb.x, xvfb.root
        environment = build.Environment(xvfb)
        environment.update(env or {})
        self.log = tempfile.TemporaryFile(dir=out_dir)
        self.process = subprocess.Popen(list(wrapper) + build.Command(), env=environment,
                                        stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
                                        start_new_session=True)
        self.window, self.insets = None, NoInsets

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.Stop()

    def Stop(self):
        StopProcess(self.process)
        self.log.close()

    def Output(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace").strip()

    def Alive(self):
        return self.process.poll() is None

    def _Ended(self, doing):
        output = self.Output()
        return Failure("the game ended with code %s while %s%s" % (
            self.process.poll(), doing, (": " + output[-500:]) if output else ""))

    def FindWindow(self, timeout=WindowTimeout):
        """Waits for our process's top-level window titled "Zeltorin" to be shown."""
        pid_atom = self.xvfb.Atom("_NET_WM_PID")
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.Alive():
                raise self._Ended("its window was awaited")
            for window in self.root.query_tree().children:
                try:
                    if window.get_wm_name() != "Zeltorin":
                        continue
                    attributes = window.get_attributes()
                    if attributes.map_state != X.IsViewable:
                        continue
                    pid = window.get_full_property(pid_atom, X.AnyPropertyType)
                except error.XError:
                    continue  # gone meanwhile
                if pid is None or self._Ours(pid.value[0]):
                    self.window, self.insets = window, self.build.Insets(attributes)
                    return window
            time.sleep(PollInterval * 4)
        raise Failure("no window titled \"Zeltorin\" appeared within %d s" % timeout)

    def _Ours(self, pid):
        """pid is our process or one of its descendants (faketime, for one, runs the game as its child)."""
        for _ in range(MaxAncestry):
            if pid == self.process.pid:
                return True
            try:
                with open("/proc/%d/stat" % pid) as stat:
                    pid = int(stat.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                return False
            if pid <= 1:
                return False
        return False

    def ClientSize(self):
        geometry = self.window.get_geometry()
        left, top, right, bottom = self.insets
        return geometry.width - left - right, geometry.height - top - bottom

    def Capture(self):
        """The client area's pixels as they are on the screen now, other windows over it included."""
        left, top = self.insets[:2]
        try:
            width, height = self.ClientSize()
            # Read from the screen, not from the window: for the parts of a window that others
            # cover, Xvfb gives black rather than what is seen there.
            origin = self.window.translate_coords(self.root, 0, 0)
            reply = self.root.get_image(left - origin.x, top - origin.y, width, height, X.ZPixmap, 0xFFFFFFFF)
        except error.XError as failure:
            raise self._Ended("its window was read") if not self.Alive() else Failure(
                "the window could not be read: %s" % failure)
        return picture.Image.FromBgrx(width, height, reply.data)

    def WaitFor(self, what, test, timeout=PictureTimeout):
        """Captures until test(image) gives a result other than None and returns it; test may
        raise picture.Unreadable for a picture caught in the middle of drawing."""
        deadline = time.monotonic() + timeout
        last = "nothing readable"
        image = None
        while True:
            if not self.Alive():
                raise self._Ended("waiting for " + what)
            image = self.Capture()
            try:
                result = test(image)
                if result is not None:
                    return result
                last = "a picture that did not match"
            except picture.Unreadable as unreadable:
                last = str(unreadable)
            if time.monotonic() >= deadline:
                raise Failure("no %s within %g s; last seen: %s" % (what, timeout, last), image)
            time.sleep(PollInterval)

    def WaitForPlay(self, timeout=WindowTimeout):
        """Finds the window and waits until it shows a game in progress: a readable picture with
        a falling piece and a preview. Returns (board cells, preview cells, image)."""
        self.FindWindow(timeout)

        def Painted(image):
            board, preview = picture.ReadGrid(image)
            return (board, preview, image) if board and preview else None

        return self.WaitFor("painted game", Painted)

    def Focus(self):
        # With no window manager the focus is PointerRoot; a player's click would give it to us.
        self.x.set_input_focus(self.window, X.RevertToPointerRoot, X.CurrentTime)
        self.x.sync()

    def Press(self, *keysym_names):
        """Real key presses through XTest, each pressed and released, as a player types."""
        for name in keysym_names:
            code = self.xvfb.Keycode(name)
            xtest.fake_input(self.x, X.KeyPress, code)
            xtest.fake_input(self.x, X.KeyRelease, code)
        self.x.sync()

    def KeyDown(self, name):
        xtest.fake_input(self.x, X.KeyPress, self.xvfb.Keycode(name))
        self.x.sync()

    def KeyUp(self, name):
        xtest.fake_input(self.x, X.KeyRelease, self.xvfb.Keycode(name))
        self.x.sync()

    def Close(self):
        """Asks the window to close, as a window manager does when the user clicks its close box."""
        protocols, delete = self.xvfb.Atom("WM_PROTOCOLS"), self.xvfb.Atom("WM_DELETE_WINDOW")
        message = event.ClientMessage(window=self.window, client_type=protocols,
                                      data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        self.window.send_event(message, event_mask=X.NoEventMask)
        self.x.sync()

    def WaitExit(self, timeout):
        """The exit code, or None if the process is still running after timeout seconds."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def Cover(self):
        """Maps a window of another client's colour over the whole client area and returns it."""
        origin = self.window.translate_coords(self.root, 0, 0)
        left, top = self.insets[:2]
        width, height = self.ClientSize()
        cover = self.root.create_window(-origin.x + left, -origin.y + top, width, height, 0,
                                        self.x.screen().root_depth, X.InputOutput, X.CopyFromParent,
                                        background_pixel=CoverColour, override_redirect=True)
        cover.map()
        self.x.sync()
        return cover


class WineSession:
    """The Wine session that Zeltorin.exe runs in: a prefix set up by the Windows test runner
    (tools/wine-run), with its wineserver and helpers on our Xvfb."""

    def __init__(self, wine_run, prefix, xvfb):
        self.wine_run, self.prefix = wine_run, os.path.abspath(prefix)
        # A session left behind by a run that was cut short would keep its helpers on a display
        # that no longer exists.
        self._Call("--stop")
        env = dict(os.environ, ZELTORIN_WINE_DISPLAY=xvfb.name)
        self._Call("--start", "--persist", str(WinePersistSeconds), env=env)

    def _Call(self, *options, env=None):
        try:
            done = subprocess.run([self.wine_run, "--prefix", self.prefix] + list(options), env=env,
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=WineSessionTimeout)
        except subprocess.TimeoutExpired:
            raise Failure("%s %s took more than %d s" % (self.wine_run, " ".join(options), WineSessionTimeout))
        if done.returncode != 0:
            raise Failure("%s %s failed with code %d: %s" % (
                self.wine_run, " ".join(options), done.returncode, done.stderr.decode(errors="replace").strip()))

    def Stop(self):
        self._Call("--stop")
