#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later

"""Renders res/icons/kelvaro.svg into the hicolor PNGs, at the sizes res/CMakeLists.txt lists.

The PNGs are committed, so the build needs no SVG renderer; run this after editing the SVG.
It calls librsvg and cairo directly (only their run-time libraries are needed), because
ImageMagick on Debian delegates SVG to rsvg-convert, which is not always installed.
"""
import ctypes
import ctypes.util
import pathlib
import re
import shutil


def icon_sizes(res):
    """The sizes of set(KELVARO_ICON_SIZES ...) in res/CMakeLists.txt, the build's one list."""
    text = (res / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"^set\(KELVARO_ICON_SIZES ([0-9 ]+)\)", text, re.MULTILINE)
    if not found:
        raise SystemExit("no set(KELVARO_ICON_SIZES ...) in res/CMakeLists.txt")
    return [int(size) for size in found.group(1).split()]


class RsvgRectangle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_double), ("y", ctypes.c_double),
                ("width", ctypes.c_double), ("height", ctypes.c_double)]


def load(name, soname):
    path = ctypes.util.find_library(name) or soname
    return ctypes.CDLL(path)


def main():
    here = pathlib.Path(__file__).resolve().parent
    source = here / "kelvaro.svg"
    rsvg = load("rsvg-2", "librsvg-2.so.2")
    cairo = load("cairo", "libcairo.so.2")

    rsvg.rsvg_handle_new_from_file.restype = ctypes.c_void_p
    rsvg.rsvg_handle_new_from_file.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
    rsvg.rsvg_handle_render_document.restype = ctypes.c_int
    rsvg.rsvg_handle_render_document.argtypes = [ctypes.c_void_p, ctypes.c_void_p,
                                                 ctypes.POINTER(RsvgRectangle), ctypes.c_void_p]
    cairo.cairo_image_surface_create.restype = ctypes.c_void_p
    cairo.cairo_image_surface_create.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_int]
    cairo.cairo_create.restype = ctypes.c_void_p
    cairo.cairo_create.argtypes = [ctypes.c_void_p]
    cairo.cairo_destroy.argtypes = [ctypes.c_void_p]
    cairo.cairo_surface_write_to_png.restype = ctypes.c_int
    cairo.cairo_surface_write_to_png.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    cairo.cairo_surface_destroy.argtypes = [ctypes.c_void_p]
    gobject = load("gobject-2.0", "libgobject-2.0.so.0")
    gobject.g_object_unref.argtypes = [ctypes.c_void_p]

    handle = rsvg.rsvg_handle_new_from_file(str(source).encode(), None)
    if not handle:
        raise SystemExit(f"cannot read {source}")
    try:
        for size in icon_sizes(here.parent):
            surface = cairo.cairo_image_surface_create(0, size, size)  # CAIRO_FORMAT_ARGB32
            context = cairo.cairo_create(surface)
            viewport = RsvgRectangle(0, 0, size, size)
            if not rsvg.rsvg_handle_render_document(handle, context, ctypes.byref(viewport), None):
                raise SystemExit(f"cannot render {source} at {size} pixels")
            target = here / "hicolor" / f"{size}x{size}" / "apps" / "kelvaro.png"
            target.parent.mkdir(parents=True, exist_ok=True)
            if cairo.cairo_surface_write_to_png(surface, str(target).encode()) != 0:
                raise SystemExit(f"cannot write {target}")
            cairo.cairo_destroy(context)
            cairo.cairo_surface_destroy(surface)
    finally:
        gobject.g_object_unref(handle)

    scalable = here / "hicolor" / "scalable" / "apps" / "kelvaro.svg"
    scalable.parent.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(source, scalable)


if __name__ == "__main__":
    main()
