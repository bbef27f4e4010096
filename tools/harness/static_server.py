#!/usr/bin/python3
"""A static server for the page's tests: one folder on 127.0.0.1, on a free port or the one named,
optionally with `Cache-Control: no-store` so that a browser keeps nothing in its HTTP cache and
only the page's service worker can answer once the server is gone, and optionally writing the
path of every request it is asked, one a line, to a log.
Usage: static_server.py FOLDER [--port N] [--no-store] [--log FILE]"""

import argparse
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    no_store = False
    log = None

    def send_head(self):
        if self.log:
            with open(self.log, "a") as log:
                log.write(self.path + "\n")
        return super().send_head()

    def end_headers(self):
        if self.no_store:
            self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, format, *args):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--no-store", action="store_true")
    parser.add_argument("--log")
    options = parser.parse_args()
    Handler.no_store, Handler.log = options.no_store, options.log
    handler = functools.partial(Handler, directory=options.folder)
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", options.port), handler)
    except OSError as error:
        sys.exit("static_server.py: cannot listen on 127.0.0.1:%d: %s" % (options.port, error))
    # The line the tests read the port from, as python3 -m http.server prints it.
    print("Serving HTTP on 127.0.0.1 port %d" % server.server_address[1], flush=True)
    with server:
        server.serve_forever()


if __name__ == "__main__":
    main()
