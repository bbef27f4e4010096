"""The X side of the end-to-end tests: a private Xvfb, the game started on it, and a player's hands."""

import os
import subprocess
import sys
import tempfile
import time

from Xlib import X, XK, display, error
from Xlib.ext import xtest

import picture

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import testenv  # noqa: E402

WindowTimeout = 30  # a first Wine start under load can take several seconds
PictureTimeout = 5
StopTimeout = 5
PollInterval = 0.005
ClientRectTimeout = 30
CoverColour = 0xFF00FF  # magenta: a colour that the game never draws


class Failure(Exception):
    """A case's check failed; the message says what was seen, and image, when there is one, shows it."""

    def __init__(self, message, image=None):
        super().__init__(message)
        self.image = image


class Xvfb:
    """The suite's private X server (tools/testenv.py's), and our connection to it."""

    def __init__(self, hidpi=False):
        try:
            self.server = testenv.Xvfb.hidpi() if hidpi else testenv.Xvfb()
        except testenv.SetupError as failure:
            raise Failure(str(failure))
        self.name = self.server.display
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
        self.server.Stop()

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
        if prefix is None or not name[len(prefix) :].isdigit():
            continue
        try:
            with open("/proc/%s/comm" % name[len(prefix) :]) as comm:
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
    return testenv.StopProcess(process, StopTimeout)


NoInsets = (0, 0, 0, 0)


class Build:
    """One build of the game: how to start it and where its client area lies in its X window."""

    name = None
    scale = 1  # screen pixels per game pixel, each way

    def Insets(self, attributes, window):
        """Left, top, right and bottom: what the X window holds besides the client area."""
        return NoInsets

    def __init__(self, program):
        self.program = os.path.abspath(program)

    def Command(self):
        return [self.program]

    def Environment(self, xvfb):
        env = dict(os.environ)
        # The game must find its display through DISPLAY alone.
        for name in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "LD_PRELOAD", "FAKETIME", "GDK_SCALE"):
            env.pop(name, None)
        env["DISPLAY"] = xvfb.name
        return env

    def Resize(self, game, width, height):
        """Resizes the client area as this platform's user would."""
        raise NotImplementedError


class LinuxBuild(Build):
    name = "linux"

    def __init__(self, program, scale=1):
        """At a scale above 1, on a desktop that asks for it (GDK_SCALE set to it)."""
        super().__init__(program)
        self.scale = scale

    def Environment(self, xvfb):
        env = super().Environment(xvfb)
        if self.scale > 1:
            env["GDK_SCALE"] = str(self.scale)
        return env

    def Resize(self, game, width, height):
        # What a window manager does when the user drags the frame: configure the client window,
        # in screen pixels.
        game.window.configure(width=width * self.scale, height=height * self.scale)
        game.x.sync()


class WindowsBuild(Build):
    name = "windows"
    DragStepCount = 10

    def __init__(self, program, client_rect):
        super().__init__(program)
        self.client_rect = os.path.abspath(client_rect)
        self.session = None  # the suite's Wine session, set once it runs

    def Insets(self, attributes, window):
        """Asked of Wine, for the frame that it draws differs between its versions: Wine 8 and 10
        draw their own caption and border inside the X window of an unmanaged top-level window,
        each its own size. client_rect.exe says where the client area lies in the window, and
        how big both are; when the X window is only the client area (a window manager draws the
        frame), nothing is taken off."""
        handle, out = tempfile.mkstemp(prefix="client-rect-")
        try:
            # To a file, not a pipe: a helper that Wine starts would hold a pipe open.
            with os.fdopen(handle, "wb") as output:
                done = subprocess.run(
                    testenv.Wine() + [self.client_rect],
                    env=self.session.Environment(),
                    stdin=subprocess.DEVNULL,
                    stdout=output,
                    stderr=subprocess.STDOUT,
                    timeout=ClientRectTimeout,
                )
            with open(out, errors="replace") as said:
                text = said.read().strip()
        except subprocess.TimeoutExpired:
            raise Failure("%s did not answer within %d s" % (self.client_rect, ClientRectTimeout))
        finally:
            os.unlink(out)
        try:
            left, top, right, bottom, width, height = (int(n) for n in text.split()[-6:])
        except ValueError:
            raise Failure("%s (exit code %d) said: %s" % (self.client_rect, done.returncode, text))
        geometry = window.get_geometry()
        if (geometry.width, geometry.height) == (width, height):
            return NoInsets
        if (geometry.width, geometry.height) != (left + width + right, top + height + bottom):
            raise Failure(
                "the X window is %d x %d, but Wine's window %d x %d and its client area "
                "%d x %d"
                % (
                    geometry.width,
                    geometry.height,
                    left + width + right,
                    top + height + bottom,
                    width,
                    height,
                )
            )
        return left, top, right, bottom

    def Command(self):
        return testenv.Wine() + [self.program]

    def Environment(self, xvfb):
        return self.session.Environment(super().Environment(xvfb))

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
            xtest.fake_input(
                fake,
                X.MotionNotify,
                x=start_x + dx * step // self.DragStepCount,
                y=start_y + dy * step // self.DragStepCount,
            )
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
        self.process = subprocess.Popen(
            list(wrapper) + build.Command(),
            env=environment,
            stdin=subprocess.DEVNULL,
            stdout=self.log,
            stderr=subprocess.STDOUT,
            start_new_session=True,
        )
        self.window, self.insets = None, NoInsets
        self.screen_picture = None  # the last capture, in screen pixels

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
        return Failure(
            "the game ended with code %s while %s%s"
            % (self.process.poll(), doing, (": " + output[-500:]) if output else "")
        )

    def FindWindow(self, timeout=WindowTimeout):
        """Waits for our process's top-level window titled "Zeltorin" to be shown. Ours: the
        window's _NET_WM_PID is in the process group that we started the game in. (Not "descends
        from our process": faketime runs the game as its child, and with Wine's 32-bit loader
        installed, `wine` starts the 64-bit game as a child of init, in our group.)"""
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
                if pid is not None and self._Ours(pid.value[0]):
                    self.window = window
                    self.insets = self.build.Insets(attributes, window)
                    return window
            time.sleep(PollInterval * 4)
        raise Failure('no window titled "Zeltorin" appeared within %d s' % timeout)

    def _Ours(self, pid):
        try:
            return os.getpgid(pid) == self.process.pid
        except OSError:
            return False

    def ClientSize(self):
        """The client area's size in screen pixels."""
        geometry = self.window.get_geometry()
        left, top, right, bottom = self.insets
        return geometry.width - left - right, geometry.height - top - bottom

    def Capture(self):
        """The client area's pixels as they are on the screen now, other windows over it included,
        in game pixels: at a scale above 1, each must be shown as exactly k x k screen pixels."""
        left, top = self.insets[:2]
        try:
            width, height = self.ClientSize()
            # Read from the screen, not from the window: for the parts of a window that others
            # cover, Xvfb gives black rather than what is seen there.
            origin = self.window.translate_coords(self.root, 0, 0)
            reply = self.root.get_image(
                left - origin.x, top - origin.y, width, height, X.ZPixmap, 0xFFFFFFFF
            )
        except error.XError as failure:
            if not self.Alive():
                raise self._Ended("its window was read")
            raise Failure("the window could not be read: %s" % failure)
        image = picture.Image.FromBgrx(width, height, reply.data)
        self.screen_picture = image
        if self.build.scale == 1:
            return image
        game_pixels = image.unscaled(self.build.scale)
        if game_pixels is None:
            raise Failure(
                "the %d x %d picture is not one with every pixel shown %d x %d"
                % (width, height, self.build.scale, self.build.scale),
                image,
            )
        return game_pixels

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
        testenv.CloseWindow(self.xvfb.name, self.window.id)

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
        cover = self.root.create_window(
            -origin.x + left,
            -origin.y + top,
            width,
            height,
            0,
            self.x.screen().root_depth,
            X.InputOutput,
            X.CopyFromParent,
            background_pixel=CoverColour,
            override_redirect=True,
        )
        cover.map()
        self.x.sync()
        return cover
