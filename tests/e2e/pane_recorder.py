#!/usr/bin/env python3
"""Keeps what tmux's `pipe-pane -o` passes on from a pane, for a replay.

Usage: pane_recorder.py FOLDER MARKER

The bytes go to FOLDER/pane.bytes as they come; FOLDER/pane.chunks gets a
line for each piece read, "<monotonic seconds> <offset after it>", so that
a replay can tell bursts from the quiet between them. FOLDER/pane.recording
appears once it reads, and FOLDER/pane.complete once MARKER has passed:
tmux hands on a pane's bytes in order, so everything before it is kept.
"""

import os
import sys
import time


def main():
    folder, marker = sys.argv[1], sys.argv[2].encode()
    received = 0
    tail = b""
    with open(os.path.join(folder, "pane.bytes"), "wb") as stream, \
            open(os.path.join(folder, "pane.chunks"), "w") as chunks:
        open(os.path.join(folder, "pane.recording"), "w").close()
        while True:
            chunk = os.read(0, 65536)
            came = time.monotonic()
            if not chunk:
                return 0
            received += len(chunk)
            stream.write(chunk)
            stream.flush()
            chunks.write("%.6f %d\n" % (came, received))
            chunks.flush()
            # The marker may be cut between two pieces.
            tail = (tail + chunk)[-(len(marker) + len(chunk)):]
            if marker in tail:
                open(os.path.join(folder, "pane.complete"), "w").close()
                return 0


if __name__ == "__main__":
    sys.exit(main())
