#!/usr/bin/python3
"""A static server of one folder on a free port of 127.0.0.1 whose every answer says
Cache-Control: no-store, so that no browser's HTTP cache can answer for it: what a page shows with
this server gone came from the page's own worker. Usage: static_server.py FOLDER"""

import functools
import http.server
import sys


class NoStoreHandler(http.server.SimpleHTTPRequestHandler):
    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: static_server.py FOLDER")
    handler = functools.partial(NoStoreHandler, directory=sys.argv[1])
    with http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler) as server:
        # The line webpage.Server reads the port from, as python3 -m http.server words it.
        port = server.server_address[1]
        print("Serving HTTP on 127.0.0.1 port %d (http://127.0.0.1:%d/) ..." % (port, port))
        sys.stdout.flush()
        server.serve_forever()


if __name__ == "__main__":
    main()
