"""The game as a player meets it: started on a private X server, its window found, captured,
keys sent, closed as a window manager would, and its exit code read. As a command (tools/testenv
game) for scripts: see add_arguments."""

import argparse
import os
import subprocess
import sys
import tempfile
import time

from Xlib import X, XK, display, error
from Xlib.ext import xtest

from tools.harness import SetupError, StoppedAtTheEnd, TestFailure, explain, png, processes, xserver
from tools.harness.processes import stop_process

WINDOW_TIMEOUT = 30  # a first Wine start under load can take several seconds
PICTURE_TIMEOUT = 5
POLL_INTERVAL = 0.005
COVER_COLOUR = 0xFF00FF  # magenta: a colour that the game never draws
TITLE = "Zeltorin"
FEWEST_COLOURS = 3  # the first picture shows the game's three; a window not yet painted, one


class Unreadable(TestFailure):
    """A capture that is not yet the picture awaited (caught in the middle of drawing, say):
    wait_for captures again, and says the last one's words if none comes in time."""


class XDisplay(StoppedAtTheEnd):
    """A private X server (xserver.Xvfb) and our connection to it."""

    def __init__(self, hidpi=False):
        self.server = xserver.Xvfb.hidpi() if hidpi else xserver.Xvfb()
        self.name = self.server.display
        try:
            self.x = display.Display(self.name)
        except Exception as failure:  # python-xlib raises its own kinds, and OSError
            self.server.stop()
            raise SetupError("connecting to the private Xvfb %s" % self.name) from failure
        # Requests on a window that the game has just destroyed fail; each caller that cares
        # sees it in the reply it waits for, so the asynchronous reports are noise.
        self.x.set_error_handler(lambda *_: None)
        self.root = self.x.screen().root
        # Held keys repeat, as on a desktop (Xvfb's default, made sure of).
        self.x.change_keyboard_control(auto_repeat_mode=X.AutoRepeatModeOn)
        self.x.sync()

    def stop(self):
        if getattr(self, "x", None) is not None:
            try:
                self.x.close()
            except Exception:
                pass
            self.x = None
        self.server.stop()

    def keycode(self, keysym_name):
        keysym = XK.string_to_keysym(keysym_name)
        assert keysym, "no keysym named " + keysym_name
        return self.x.keysym_to_keycode(keysym)

    def atom(self, name):
        return self.x.intern_atom(name)

    def ensure_num_lock_off(self):
        """The keypad's arrows are arrows only with Num Lock off."""
        if self.root.query_pointer().mask & X.Mod2Mask:
            code = self.keycode("Num_Lock")
            xtest.fake_input(self.x, X.KeyPress, code)
            xtest.fake_input(self.x, X.KeyRelease, code)
            self.x.sync()
        if self.root.query_pointer().mask & X.Mod2Mask:
            raise TestFailure("Num Lock stays on")


FAKETIME_OBJECT_PREFIXES = ("faketime_shm_", "sem.faketime_sem_")


def remove_stale_faketime_objects():
    """Removes the semaphores and shared memory that faketime wrappers no longer running left in
    /dev/shm, named after their PIDs: a new faketime whose PID is such a name fails at start
    ("sem_open: File exists"). Those of a faketime that still runs stay."""
    try:
        names = os.listdir("/dev/shm")
    except OSError:
        return
    for name in names:
        prefix = next((p for p in FAKETIME_OBJECT_PREFIXES if name.startswith(p)), None)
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


NO_INSETS = (0, 0, 0, 0)


class Build:
    """One build of the game: how to start it and where its client area lies in its X window."""

    name = None
    scale = 1  # screen pixels per game pixel, each way

    def client_insets(self, attributes, window):
        """Left, top, right and bottom: what the X window holds besides the client area."""
        return NO_INSETS

    def __init__(self, program):
        self.program = os.path.abspath(program)

    def command(self):
        return [self.program]

    def environment(self, xvfb):
        # The game must find its display through DISPLAY alone, and run as it is.
        env = xserver.x_environment(xvfb.name)
        for name in ("LD_PRELOAD", "FAKETIME"):
            env.pop(name, None)
        return env

    def resize(self, game, width, height):
        """Resizes the client area as this platform's user would."""
        raise NotImplementedError


class LinuxBuild(Build):
    name = "linux"

    def __init__(self, program, scale=1):
        """At a scale above 1, on a desktop that asks for it (GDK_SCALE set to it)."""
        super().__init__(program)
        self.scale = scale

    def environment(self, xvfb):
        env = super().environment(xvfb)
        if self.scale > 1:
            env["GDK_SCALE"] = str(self.scale)
        return env

    def resize(self, game, width, height):
        # What a window manager does when the user drags the frame: configure the client window,
        # in screen pixels.
        game.window.configure(width=width * self.scale, height=height * self.scale)
        game.x.sync()


class Game(StoppedAtTheEnd):
    """One run of a build on the Xvfb: its process, its window, and what a player does to it.
    Use it in a with statement: the process is stopped by its id however the case ends."""

    def __init__(self, xvfb, build, wrapper=(), env=None, out_dir=None, cwd=None):
        self.xvfb, self.build, self.x, self.root = xvfb, build, xvfb.x, xvfb.root
        environment = build.environment(xvfb)
        environment.update(env or {})
        self.log = tempfile.TemporaryFile(dir=out_dir)
        self.process = processes.start(
            list(wrapper) + build.command(),
            cwd=cwd,
            env=environment,
            stdout=self.log,
            stderr=subprocess.STDOUT,
        )
        self.window, self.insets = None, NO_INSETS
        self.screen_picture = None  # the last capture, in screen pixels

    def stop(self):
        stop_process(self.process)
        self.log.close()

    def output(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace").strip()

    def alive(self):
        return self.process.poll() is None

    def _ended(self, doing):
        output = self.output()
        return TestFailure(
            "the game ended with code %s while %s%s"
            % (self.process.poll(), doing, (": " + output[-500:]) if output else "")
        )

    def find_window(self, timeout=WINDOW_TIMEOUT):
        """Waits for our process's top-level window titled "Zeltorin" to be shown. Ours: the
        window's _NET_WM_PID is in the process group that we started the game in. (Not "descends
        from our process": faketime runs the game as its child, and with Wine's 32-bit loader
        installed, `wine` starts the 64-bit game as a child of init, in our group.)"""
        pid_atom = self.xvfb.atom("_NET_WM_PID")
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.alive():
                raise self._ended("its window was awaited")
            for window in self.root.query_tree().children:
                try:
                    if window.get_wm_name() != TITLE:
                        continue
                    attributes = window.get_attributes()
                    if attributes.map_state != X.IsViewable:
                        continue
                    pid = window.get_full_property(pid_atom, X.AnyPropertyType)
                except error.XError:
                    continue  # gone meanwhile
                if pid is not None and self._ours(pid.value[0]):
                    self.window = window
                    self.insets = self.build.client_insets(attributes, window)
                    return window
            time.sleep(POLL_INTERVAL * 4)
        raise TestFailure('no window titled "%s" appeared within %d s' % (TITLE, timeout))

    def _ours(self, pid):
        try:
            return os.getpgid(pid) == self.process.pid
        except OSError:
            return False

    def client_size(self):
        """The client area's size in screen pixels."""
        geometry = self.window.get_geometry()
        left, top, right, bottom = self.insets
        return geometry.width - left - right, geometry.height - top - bottom

    def capture(self):
        """The client area's pixels as they are on the screen now, other windows over it included,
        in game pixels: at a scale above 1, each must be shown as exactly k x k screen pixels."""
        left, top = self.insets[:2]
        try:
            width, height = self.client_size()
            # Read from the screen, not from the window: for the parts of a window that others
            # cover, Xvfb gives black rather than what is seen there.
            origin = self.window.translate_coords(self.root, 0, 0)
            reply = self.root.get_image(
                left - origin.x, top - origin.y, width, height, X.ZPixmap, 0xFFFFFFFF
            )
        except error.XError as failure:
            if not self.alive():
                raise self._ended("its window was read")
            raise TestFailure("the window could not be read") from failure
        image = png.Image.from_bgrx(width, height, reply.data)
        self.screen_picture = image
        if self.build.scale == 1:
            return image
        game_pixels = image.unscaled(self.build.scale)
        if game_pixels is None:
            raise TestFailure(
                "the %d x %d picture is not one with every pixel shown %d x %d"
                % (width, height, self.build.scale, self.build.scale),
                image,
            )
        return game_pixels

    def wait_for(self, what, test, timeout=PICTURE_TIMEOUT):
        """Captures until test(image) gives a result other than None and returns it; test may
        raise Unreadable for a picture caught in the middle of drawing."""
        deadline = time.monotonic() + timeout
        last = "nothing readable"
        image = None
        while True:
            if not self.alive():
                raise self._ended("waiting for " + what)
            image = self.capture()
            try:
                result = test(image)
                if result is not None:
                    return result
                last = "a picture that did not match"
            except Unreadable as unreadable:
                last = str(unreadable)
            if time.monotonic() >= deadline:
                raise TestFailure("no %s within %g s; last seen: %s" % (what, timeout, last), image)
            time.sleep(POLL_INTERVAL)

    def focus(self):
        # With no window manager the focus is PointerRoot; a player's click would give it to us.
        self.x.set_input_focus(self.window, X.RevertToPointerRoot, X.CurrentTime)
        self.x.sync()

    def press(self, *keysym_names):
        """Real key presses through XTest, each pressed and released, as a player types."""
        for name in keysym_names:
            code = self.xvfb.keycode(name)
            xtest.fake_input(self.x, X.KeyPress, code)
            xtest.fake_input(self.x, X.KeyRelease, code)
        self.x.sync()

    def key_down(self, name):
        xtest.fake_input(self.x, X.KeyPress, self.xvfb.keycode(name))
        self.x.sync()

    def key_up(self, name):
        xtest.fake_input(self.x, X.KeyRelease, self.xvfb.keycode(name))
        self.x.sync()

    def close(self):
        """Asks the window to close, as a window manager does when the user clicks its close box:
        the WM_DELETE_WINDOW client message (xdotool's windowclose destroys the window instead)."""
        from Xlib.protocol import event

        protocols, delete = self.xvfb.atom("WM_PROTOCOLS"), self.xvfb.atom("WM_DELETE_WINDOW")
        message = event.ClientMessage(
            window=self.window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0])
        )
        self.window.send_event(message, event_mask=X.NoEventMask)
        self.x.sync()

    def wait_exit(self, timeout):
        """The exit code, or None if the process is still running after timeout seconds."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def cover(self):
        """Maps a window of another client's colour over the whole client area and returns it."""
        origin = self.window.translate_coords(self.root, 0, 0)
        left, top = self.insets[:2]
        width, height = self.client_size()
        cover = self.root.create_window(
            -origin.x + left,
            -origin.y + top,
            width,
            height,
            0,
            self.x.screen().root_depth,
            X.InputOutput,
            X.CopyFromParent,
            background_pixel=COVER_COLOUR,
            override_redirect=True,
        )
        cover.map()
        self.x.sync()
        return cover


def first_picture(game, expected=None, within=PICTURE_TIMEOUT):
    """The game's first picture, captured until it is steady (two captures alike, in the game's
    three colours at least) and, when expected (an Image) is given, until it is that picture:
    all within `within` seconds of now. Raises TestFailure naming the closest capture."""
    deadline = time.monotonic() + within
    previous, closest = None, None
    while True:
        image = game.capture()
        if expected is not None and (image.width, image.height) != (
            expected.width,
            expected.height,
        ):
            raise TestFailure(
                "the window is %dx%d, the expected picture %dx%d"
                % (image.width, image.height, expected.width, expected.height),
                image,
            )
        if expected is not None:
            differences = png.Differences(image, expected)
            if not differences:
                return image
            if closest is None or differences.count < closest[0].count:
                closest = (differences, image)
        elif image == previous and len(image.colours()) >= FEWEST_COLOURS:
            return image
        previous = image
        if time.monotonic() >= deadline:
            if closest is not None:
                raise TestFailure(
                    "no capture within %.1f s is the expected picture; the closest: %s"
                    % (within, closest[0]),
                    closest[1],
                )
            raise TestFailure("no steady picture of the window within %.1f s" % within, image)
        time.sleep(POLL_INTERVAL * 4)


# ---- As a command, for scripts -------------------------------------------------------------------


def add_arguments(parser):
    parser.description = (
        "Starts COMMAND (the game, or a wrapper such as valgrind with the game) on a private "
        "Xvfb, waits for its window, and does the steps asked, in this order; exits 0 when every "
        "one passed, else 1 with a message saying what was seen. The game is stopped by its PID "
        "however this ends."
    )
    parser.add_argument("--cwd", help="the game's working folder (default: a fresh empty one)")
    parser.add_argument("--pid-file", help="write the PID of COMMAND's process here")
    parser.add_argument(
        "--window-timeout", type=float, default=10, help="seconds to its window (default 10)"
    )
    parser.add_argument("--wm-class", help="the window's WM_CLASS must name this")
    parser.add_argument(
        "--first-picture", metavar="PNG", help="write the steady first picture here"
    )
    parser.add_argument("--expect-picture", metavar="PNG", help="the first picture must be this")
    parser.add_argument(
        "--picture-within",
        type=float,
        default=PICTURE_TIMEOUT,
        help="seconds from the start to the first picture (default %g)" % PICTURE_TIMEOUT,
    )
    parser.add_argument("--keys", help="keysyms, comma-separated, pressed one by one")
    parser.add_argument(
        "--key-delay", type=float, default=50, help="milliseconds after each key (default 50)"
    )
    parser.add_argument(
        "--keys-until-exit",
        metavar="KEYS",
        help="then press these over and over until the game ends by itself (at most 60 rounds)",
    )
    parser.add_argument(
        "--close", action="store_true", help="then close the window as a window manager does"
    )
    parser.add_argument(
        "--exit-timeout", type=float, default=5, help="seconds to its end (default 5)"
    )
    parser.add_argument(
        "--expect-exit", type=int, default=0, help="the exit code it must end with (default 0)"
    )
    parser.add_argument("command", nargs=argparse.REMAINDER, help="[--] COMMAND [ARGS...]")


KEY_ROUNDS = 60


def _play(args, work):
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        raise TestFailure("which program?")
    expected = png.read_png(args.expect_picture) if args.expect_picture else None
    program = command[-1]
    with XDisplay() as xvfb:
        begun = time.monotonic()
        build = LinuxBuild(command[-1])
        with Game(xvfb, build, wrapper=command[:-1], cwd=args.cwd or work) as game:
            if args.pid_file:
                with open(args.pid_file, "w") as out:
                    out.write("%d\n" % game.process.pid)
            game.find_window(args.window_timeout)
            said = ["window after %d ms" % ((time.monotonic() - begun) * 1000)]
            if args.wm_class:
                found = game.window.get_wm_class() or ()
                if args.wm_class not in found:
                    raise TestFailure(
                        "the window's WM_CLASS %s does not name %s" % (found, args.wm_class)
                    )
            if args.first_picture or expected is not None:
                left = args.picture_within - (time.monotonic() - begun)
                try:
                    first_picture(game, expected, max(left, 0))
                finally:
                    if args.first_picture and game.screen_picture is not None:
                        game.screen_picture.save_png(args.first_picture)
                said.append(
                    "first picture%s after %d ms"
                    % (
                        " (%s, pixel for pixel)" % args.expect_picture if expected else "",
                        (time.monotonic() - begun) * 1000,
                    )
                )
            if args.keys or args.keys_until_exit:
                game.focus()
            for name in args.keys.split(",") if args.keys else ():
                game.press(name)
                time.sleep(args.key_delay / 1000)
            if args.keys_until_exit:
                for _ in range(KEY_ROUNDS):
                    for name in args.keys_until_exit.split(","):
                        if not game.alive():
                            break
                        game.press(name)
                        time.sleep(args.key_delay / 1000)
            if args.close:
                game.close()
                said.append("closed")
            code = game.wait_exit(args.exit_timeout)
            if code is None:
                raise TestFailure("it did not end within %g s" % args.exit_timeout)
            if code != args.expect_exit:
                output = game.output()
                raise TestFailure(
                    "it ended with code %d, not %d%s"
                    % (code, args.expect_exit, ": " + output if output else "")
                )
            said.append("exit code %d" % code)
    print("%s: %s" % (program, ", ".join(said)), flush=True)


def run_from_arguments(args):
    with tempfile.TemporaryDirectory(prefix="game-") as work:
        try:
            _play(args, work)
        except (SetupError, TestFailure, ValueError, OSError) as failure:
            print("game: %s" % explain(failure), file=sys.stderr)
            return 1
    return 0
