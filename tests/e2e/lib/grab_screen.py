# Prints the pixels the X server shows in a rectangle of the screen, as
# drawn (not painted afresh as a web view's own snapshot would be): the
# width, the height and then the rows as raw RGB bytes.
# Arguments: x y width height (screen coordinates).
import sys

import gi

gi.require_version('Gdk', '3.0')
from gi.repository import Gdk  # noqa: E402

x, y, w, h = (int(a) for a in sys.argv[1:5])
pix = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, w, h)
if pix is None:
    sys.exit('nothing to grab there')
stride, channels = pix.get_rowstride(), pix.get_n_channels()
data = pix.get_pixels()
out = bytearray()
for row in range(h):
    line = data[row * stride: row * stride + w * channels]
    if channels == 3:
        out += line
    else:
        out += bytes(b for i, b in enumerate(line) if i % channels < 3)
sys.stdout.buffer.write(f'{w} {h}\n'.encode() + bytes(out))
