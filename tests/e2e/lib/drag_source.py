# A small window of another program that offers files for dragging, as a file
# manager does: text/uri-list with the addresses given as arguments. Prints
# "ready" once shown and "drag-end" after each drag.
import sys

import gi

gi.require_version('Gtk', '3.0')
gi.require_version('Gdk', '3.0')
from gi.repository import Gtk, Gdk  # noqa: E402

uris = sys.argv[1:]
win = Gtk.Window(title='vt-drag-source')
win.set_default_size(140, 90)
win.move(0, 0)
box = Gtk.EventBox()
box.add(Gtk.Label(label='drag me'))
win.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new('text/uri-list', 0, 0)], Gdk.DragAction.COPY)
box.connect('drag-data-get', lambda _w, _c, data, _i, _t: data.set_uris(uris))
box.connect('drag-end', lambda _w, _c: print('drag-end', flush=True))
win.connect('destroy', Gtk.main_quit)
win.show_all()
print('ready', flush=True)
Gtk.main()
