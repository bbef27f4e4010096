"""What the harness and the Python tests read of the game's C++: the window's sizes, the
virtual-key codes of the page's named keys and the numbers of the page's events, from
constants.json beside this file, which tests/constants_json.cpp writes (a CTest test fails when
the file is behind the C++)."""

import json
import os

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "constants.json")) as _file:
    _CONSTANTS = json.load(_file)

# The game's outer window as it asks for it, frame and title bar included; the frame that the
# Linux and the page's layer take off it; and the game area that is left, all (width, height).
WINDOW_OUTER_SIZE = tuple(_CONSTANTS["window"]["outer"])
LAYER_FRAME_SIZE = tuple(_CONSTANTS["window"]["frame"])
GAME_SIZE = tuple(_CONSTANTS["window"]["game"])
# The Windows virtual-key code of each KeyboardEvent.key that is not a letter, digit or F-key.
VIRTUAL_KEYS = dict(_CONSTANTS["virtualKeys"])
# The numbers of the events that the page queues for the program, and their flags.
PAGE_EVENTS = dict(_CONSTANTS["pageEvents"])
PAGE_EVENT_FLAGS = dict(_CONSTANTS["pageEventFlags"])
