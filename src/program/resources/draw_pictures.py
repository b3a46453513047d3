#!/usr/bin/env python3
"""Draws the receiver's pictures: the images that the windows' style sheets
name, in the window kit's resource tree (src/ui/resources/pictures, listed in
src/ui/resources/window_kit.qrc.in, whose font entry the build fills in from
the system's font package), and the pictures the program reads from its own
folder (folder/: icon16x16.png, receiverSplash.png, connectionWarning.png).
Plain shapes in the windows' colours, written as PNG (the busy animations as
looping GIF) with nothing but the standard library. Every name is drawn for
what it shows; none shares a stand-in picture. Run it after changing a
drawing:

    src/program/resources/draw_pictures.py

Sprites hold the states of a button side by side, as the style sheets pick
them by background position: top left normal, top right hover (or disabled
for the menubar icons), bottom left pressed, bottom right disabled.

The tree holds the display windows' pictures and those of the frameless
windows and message boxes; a name both ask for is one picture.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

GREY = (0x76, 0x76, 0x76, 255)
DARK = (0x40, 0x40, 0x40, 255)
LIGHT = (0xE6, 0xE7, 0xE9, 255)
FAINT = (0xC0, 0xC0, 0xC0, 255)
BLUE = (0x1D, 0x83, 0xAE, 255)
BLUE_DARK = (0x14, 0x5E, 0x7E, 255)
WHITE = (0xFF, 0xFF, 0xFF, 255)
RED = (0xC8, 0x3C, 0x32, 255)
AMBER = (0xF2, 0xB1, 0x34, 255)


class Canvas:
    extension = ".png"

    def __init__(self, width, height, fill=(0, 0, 0, 0)):
        self.width, self.height = width, height
        self.pixels = [list(fill) for _ in range(width * height)]

    def shape(self, inside, color, box=None, samples=4):
        """Paints the pixels whose area lies inside (x, y -> bool), blending
        by the covered share of samples x samples points."""
        x0, y0, x1, y1 = box or (0, 0, self.width, self.height)
        x0, y0 = max(0, int(x0)), max(0, int(y0))
        x1, y1 = min(self.width, int(math.ceil(x1))), min(self.height, int(math.ceil(y1)))
        step = 1.0 / samples
        for y in range(y0, y1):
            for x in range(x0, x1):
                hits = 0
                for sy in range(samples):
                    for sx in range(samples):
                        if inside(x + (sx + 0.5) * step, y + (sy + 0.5) * step):
                            hits += 1
                if hits:
                    self.blend(x, y, color, hits / (samples * samples))

    def blend(self, x, y, color, coverage):
        pixel = self.pixels[y * self.width + x]
        alpha = color[3] / 255.0 * coverage
        out_alpha = alpha + pixel[3] / 255.0 * (1 - alpha)
        for c in range(3):
            if out_alpha > 0:
                pixel[c] = (color[c] * alpha + pixel[c] * pixel[3] / 255.0 * (1 - alpha)) / out_alpha
        pixel[3] = out_alpha * 255

    # Shapes, in pixel coordinates (edges between pixels).
    def rect(self, x0, y0, x1, y1, color, radius=0.0):
        def inside(x, y):
            if not (x0 <= x <= x1 and y0 <= y <= y1):
                return False
            dx = max(x0 + radius - x, 0, x - (x1 - radius))
            dy = max(y0 + radius - y, 0, y - (y1 - radius))
            return dx * dx + dy * dy <= radius * radius
        self.shape(inside, color, (x0, y0, x1, y1))

    def frame(self, x0, y0, x1, y1, width, color, radius=0.0):
        inner = max(0.0, radius - width)

        def within(x, y, a0, b0, a1, b1, r):
            if not (a0 <= x <= a1 and b0 <= y <= b1):
                return False
            dx = max(a0 + r - x, 0, x - (a1 - r))
            dy = max(b0 + r - y, 0, y - (b1 - r))
            return dx * dx + dy * dy <= r * r
        def inside(x, y):
            return within(x, y, x0, y0, x1, y1, radius) and \
                not within(x, y, x0 + width, y0 + width, x1 - width, y1 - width, inner)
        # Only the strips along the edges can hold the frame: the middle of a
        # large picture is not sampled.
        edge = max(width, radius) + 1
        top, bottom = y0 + edge, y1 - edge
        if bottom - top < 2 or (x1 - x0) - 2 * edge < 2:
            self.shape(inside, color, (x0, y0, x1, y1))
            return
        top, bottom = int(math.ceil(top)), int(bottom)
        self.shape(inside, color, (x0, y0, x1, top))
        self.shape(inside, color, (x0, bottom, x1, y1))
        self.shape(inside, color, (x0, top, int(math.ceil(x0 + edge)), bottom))
        self.shape(inside, color, (int(x1 - edge), top, x1, bottom))

    def circle(self, cx, cy, r, color):
        self.shape(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, color, (cx - r, cy - r, cx + r, cy + r))

    def ring(self, cx, cy, r, width, color, start=0.0, end=360.0):
        def inside(x, y):
            d = math.hypot(x - cx, y - cy)
            if not (r - width / 2 <= d <= r + width / 2):
                return False
            angle = math.degrees(math.atan2(y - cy, x - cx)) % 360
            return start <= angle <= end if start <= end else angle >= start or angle <= end
        self.shape(inside, color, (cx - r - width, cy - r - width, cx + r + width, cy + r + width))

    def line(self, ax, ay, bx, by, width, color):
        half = width / 2.0

        def inside(x, y):
            vx, vy = bx - ax, by - ay
            length = vx * vx + vy * vy
            t = 0 if length == 0 else max(0, min(1, ((x - ax) * vx + (y - ay) * vy) / length))
            px, py = ax + t * vx - x, ay + t * vy - y
            return px * px + py * py <= half * half
        self.shape(inside, color, (min(ax, bx) - half, min(ay, by) - half, max(ax, bx) + half, max(ay, by) + half))

    def polygon(self, points, color):
        def inside(x, y):
            result = False
            j = len(points) - 1
            for i in range(len(points)):
                xi, yi = points[i]
                xj, yj = points[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    result = not result
                j = i
            return result
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        self.shape(inside, color, (min(xs), min(ys), max(xs), max(ys)))

    def paste(self, other, ox, oy):
        for y in range(other.height):
            for x in range(other.width):
                pixel = other.pixels[y * other.width + x]
                if pixel[3] > 0 and 0 <= x + ox < self.width and 0 <= y + oy < self.height:
                    self.blend(x + ox, y + oy, (pixel[0], pixel[1], pixel[2], 255), pixel[3] / 255.0)

    def save(self, path):
        raw = bytearray()
        for y in range(self.height):
            raw.append(0)
            for x in range(self.width):
                raw.extend(max(0, min(255, int(round(v)))) for v in self.pixels[y * self.width + x])

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + \
            chunk(b"IEND", b"")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(png)


class Movie:
    """Frames of one size shown in turn, written as a looping GIF (the form
    the windows' busy animations are played from). A pixel is either clear or
    solid: one more than half covered is solid."""
    extension = ".gif"

    def __init__(self, frames, delay):
        self.frames, self.delay = frames, delay  # delay in hundredths of a second
        self.width, self.height = frames[0].width, frames[0].height

    def save(self, path):
        palette = [(0, 0, 0)]  # index 0 stays clear
        index = {}
        frames = []
        for frame in self.frames:
            indices = bytearray()
            for pixel in frame.pixels:
                if pixel[3] < 128:
                    indices.append(0)
                    continue
                # Shades of 5 bits a channel keep the palette within 255 colours.
                rgb = tuple(min(255, int(round(v)) | 7) for v in pixel[:3])
                if rgb not in index:
                    if len(palette) == 256:
                        raise ValueError("more than 255 colours in a movie")
                    index[rgb] = len(palette)
                    palette.append(rgb)
                indices.append(index[rgb])
            frames.append(indices)
        palette += [(0, 0, 0)] * (256 - len(palette))
        out = bytearray(b"GIF89a")
        out += struct.pack("<HHBBB", self.width, self.height, 0xF7, 0, 0)
        for rgb in palette:
            out += bytes(rgb)
        out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
        for indices in frames:
            # Each frame replaces the one before: disposal to the background.
            out += struct.pack("<BBBBHBB", 0x21, 0xF9, 4, (2 << 2) | 1, self.delay, 0, 0)
            out += struct.pack("<BHHHHB", 0x2C, 0, 0, self.width, self.height, 0)
            out.append(8)
            data = Movie.codes(indices)
            for start in range(0, len(data), 255):
                block = data[start:start + 255]
                out.append(len(block))
                out += block
            out.append(0)
        out.append(0x3B)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as stream:
            stream.write(bytes(out))

    @staticmethod
    def codes(indices):
        """The indices as 9-bit codes, each a colour of its own, with a clear
        code often enough that the reader's table never grows past 9 bits."""
        clear, end = 256, 257
        bits, count = 0, 0
        out = bytearray()

        def put(code):
            nonlocal bits, count
            bits |= code << count
            count += 9
            while count >= 8:
                out.append(bits & 0xFF)
                bits >>= 8
                count -= 8
        for position, value in enumerate(indices):
            if position % 200 == 0:
                put(clear)
            put(value)
        put(end)
        if count:
            out.append(bits & 0xFF)
        return bytes(out)


# Glyphs of the menubar's 45 x 45 buttons, drawn in one colour.
def glyph_ctr(c, color):  # three keys: Ctrl, Alt, Del
    for i in range(3):
        c.frame(8 + i * 10, 17, 17 + i * 10, 28, 1.6, color, 2)


def glyph_border(c, color):
    c.frame(11, 12, 34, 33, 2, color, 1)
    c.frame(15, 16, 30, 29, 1, color)


def glyph_command(c, color):
    c.line(13, 15, 21, 22.5, 2.4, color)
    c.line(21, 22.5, 13, 30, 2.4, color)
    c.line(24, 30, 33, 30, 2.4, color)


def glyph_minimize(c, color):
    c.line(14, 29, 31, 29, 2.6, color)


def glyph_close(c, color):
    c.line(15, 15, 30, 30, 2.6, color)
    c.line(30, 15, 15, 30, 2.6, color)


def glyph_keyboard(c, color):
    c.frame(9, 14, 36, 31, 1.8, color, 3)
    for row in range(2):
        for col in range(5):
            c.rect(12.5 + col * 4.4, 17.5 + row * 4.2, 15 + col * 4.4, 20 + row * 4.2, color)
    c.rect(16, 26, 29, 28.2, color)


def glyph_mouse(c, color):
    c.frame(16, 11, 29, 34, 1.8, color, 6.5)
    c.line(22.5, 11.5, 22.5, 20, 1.6, color)
    c.line(16.5, 20, 28.5, 20, 1.6, color)


def glyph_settings(c, color):
    for i in range(8):
        a = math.radians(i * 45)
        c.line(22.5 + math.cos(a) * 7, 22.5 + math.sin(a) * 7, 22.5 + math.cos(a) * 11, 22.5 + math.sin(a) * 11,
               3.4, color)
    c.ring(22.5, 22.5, 7.5, 3, color)


def glyph_snap(c, color):
    c.frame(10, 13, 35, 32, 1.6, color, 1)
    c.rect(11.5, 14.5, 22, 30.5, color)


def glyph_help(c, color):
    c.ring(22.5, 19, 5.5, 2.4, color, 180, 90)
    c.line(22.5, 24.5, 22.5, 27, 2.4, color)
    c.circle(22.5, 31.5, 1.6, color)


def tiles(width, height, draws, columns=2):
    """One width x height tile for each draw(canvas), left to right, then
    row by row, columns tiles a row."""
    rows = (len(draws) + columns - 1) // columns
    c = Canvas(width * columns, height * rows)
    for index, draw in enumerate(draws):
        part = Canvas(width, height)
        draw(part)
        c.paste(part, (index % columns) * width, (index // columns) * height)
    return c


def menubar_icon(glyph, color, disabled=FAINT):
    """Normal state on the left, disabled on the right."""
    return tiles(45, 45, [lambda c: glyph(c, color), lambda c: glyph(c, disabled)])


def sprite(width, height, draw):
    """draw(canvas, state) for the states normal, hover, pressed, disabled."""
    states = ("normal", "hover", "pressed", "disabled")
    return tiles(width, height, [lambda c, state=state: draw(c, state) for state in states])


STATE_COLORS = {"normal": GREY, "hover": BLUE, "pressed": BLUE_DARK, "disabled": FAINT}


def glyph_button(width, height, glyph, backdrop, fill, radius):
    """A glyph in the state's colour, on a rounded backdrop (x0, y0, x1, y1)
    while hovered or pressed."""
    def draw(c, state):
        if state in ("hover", "pressed"):
            c.rect(*backdrop, fill, radius)
        glyph(c, STATE_COLORS[state])
    return sprite(width, height, draw)


def header_button(glyph):
    return glyph_button(24, 20, glyph, (0, 0, 24, 20), (0xD4, 0xD6, 0xD9, 255), 2)


def header_minimize(c, color):
    c.line(7, 13.5, 17, 13.5, 1.8, color)


def header_close(c, color):
    c.line(7.5, 5.5, 16.5, 14.5, 1.8, color)
    c.line(16.5, 5.5, 7.5, 14.5, 1.8, color)


def header_maximize(c, color):
    c.frame(7, 5, 17, 15, 1.6, color)


def header_restore(c, color):
    c.frame(9.5, 4, 18, 12.5, 1.4, color)
    c.rect(6, 7.5, 14.5, 16, LIGHT)
    c.frame(6, 7.5, 14.5, 16, 1.4, color)


def arrow(c, direction, cx, cy, size, color):
    s = size
    points = {"up": [(cx - s, cy + s / 2), (cx + s, cy + s / 2), (cx, cy - s / 2)],
              "down": [(cx - s, cy - s / 2), (cx + s, cy - s / 2), (cx, cy + s / 2)],
              "left": [(cx + s / 2, cy - s), (cx + s / 2, cy + s), (cx - s / 2, cy)],
              "right": [(cx - s / 2, cy - s), (cx - s / 2, cy + s), (cx + s / 2, cy)]}[direction]
    c.polygon(points, color)


def scroll_arrow(direction):
    """17 x 16 arrows: vertical ones with the hover state below, horizontal
    ones with it on the right."""
    vertical = direction in ("up", "down")
    c = Canvas(17, 32) if vertical else Canvas(34, 16)
    arrow(c, direction, 8.5, 8, 3.5, (0xB0, 0xB0, 0xB0, 255))
    if vertical:
        arrow(c, direction, 8.5, 24, 3.5, WHITE)
    else:
        arrow(c, direction, 25.5, 8, 3.5, WHITE)
    return c


def border_image(size, fill, edge=None, width=1.0, radius=0.0):
    c = Canvas(size, size)
    c.rect(0, 0, size, size, fill, radius)
    if edge:
        c.frame(0, 0, size, size, width, edge, radius)
    return c


def chevron(width, height, up, color):
    c = Canvas(width, height)
    mid = width / 2.0
    top, bottom = 3.0, height - 3.0
    if up:
        c.line(mid - 5, bottom, mid, top, 2.2, color)
        c.line(mid, top, mid + 5, bottom, 2.2, color)
    else:
        c.line(mid - 5, top, mid, bottom, 2.2, color)
        c.line(mid, bottom, mid + 5, top, 2.2, color)
    return c


def handler(fill):
    """The tab under the window's top edge that shows and hides the menubar."""
    c = Canvas(83, 24)
    c.rect(0, -6, 83, 24, fill, 6)
    c.line(6, 23.5, 77, 23.5, 1, (0, 0, 0, 40))
    return c


def resources():
    pictures = {}
    icons = {"ctr": glyph_ctr, "border": glyph_border, "command": glyph_command,
             "toolbar-minimize": glyph_minimize, "toolbar-close": glyph_close, "keyboard": glyph_keyboard,
             "mouse": glyph_mouse, "settings-dv": glyph_settings}
    for name, glyph in icons.items():
        pictures["icons/" + name] = menubar_icon(glyph, GREY)
        pictures["icons/" + name + "-active"] = menubar_icon(glyph, BLUE)
    pictures["icons/snap"] = menubar_icon(glyph_snap, GREY)
    pictures["icons/help-light"] = menubar_icon(glyph_help, GREY)

    logo = Canvas(20, 20)
    logo.rect(1, 3, 14, 13, BLUE, 1.5)
    logo.rect(6, 7, 19, 17, BLUE_DARK, 1.5)
    logo.rect(8, 9, 17, 15, WHITE, 0.5)
    pictures["icons/qxs"] = logo
    screen = Canvas(24, 20)
    screen.frame(2, 2, 22, 15, 1.6, GREY, 1.5)
    screen.rect(9, 15, 15, 17, GREY)
    screen.rect(7, 17, 17, 18.6, GREY, 0.8)
    pictures["icons/screen-dv"] = screen

    for direction in ("up", "down", "left", "right"):
        pictures["icons/%s-arrow-dark" % direction] = scroll_arrow(direction)
    for name, color in (("dropdown-arrow", BLUE), ("dropdown-arrow-hover", BLUE_DARK),
                        ("dropdown-arrow-disabled", FAINT)):
        c = Canvas(14, 10)
        arrow(c, "down", 7, 5, 5, color)
        pictures["icons/" + name] = c

    for name, glyph in (("minimize", header_minimize), ("close", header_close), ("maximize", header_maximize),
                        ("restore", header_restore)):
        pictures["buttons/header-%s-container" % name] = header_button(glyph)
    pictures["buttons/empty"] = Canvas(8, 8)
    quality = sprite(72, 26, lambda c, state: (c.rect(0.5, 0.5, 71.5, 25.5, WHITE if state != "pressed" else LIGHT, 3),
                                               c.frame(0.5, 0.5, 71.5, 25.5, 1, STATE_COLORS[state], 3),
                                               arrow(c, "down", 61, 13, 4, STATE_COLORS[state])))
    pictures["buttons/image-quality"] = quality
    lossless = Canvas(72, 26)
    lossless.frame(0.5, 0.5, 71.5, 25.5, 1, FAINT, 3)
    pictures["buttons/menu-dv-empty"] = lossless
    expand = Canvas(16, 16)
    arrow(expand, "down", 8, 8, 5, WHITE)
    pictures["buttons/expand"] = expand
    pictures["buttons/handler"] = handler(LIGHT)
    pictures["buttons/handler-borderless"] = handler((0xD4, 0xD6, 0xD9, 255))
    pictures["buttons/handler-arrow-up"] = chevron(19, 12, True, GREY)
    pictures["buttons/handler-arrow-down"] = chevron(19, 12, False, GREY)
    pictures["buttons/v-handler-dark"] = border_image(16, (0x6A, 0x6A, 0x6A, 255), radius=5)
    pictures["buttons/h-handler-dark"] = border_image(16, (0x6A, 0x6A, 0x6A, 255), radius=5)
    hover = Canvas(17, 16)
    hover.rect(1, 1, 16, 15, (0x58, 0x58, 0x58, 255), 3)
    pictures["buttons/scroll-button-dark"] = hover
    pictures["buttons/slider-groove-dark"] = border_image(24, DARK, radius=11)
    for name in ("slider-border", "slider-border-left"):
        pictures["buttons/" + name] = sprite(30, 30, lambda c, state: (
            c.rect(1, 1, 29, 29, WHITE, 4), c.frame(1, 1, 29, 29, 1.2, STATE_COLORS[state], 4)))
    # Frames around a thumbnail that its window paints beneath them: the
    # middle stays clear.
    for name, color in (("window-thumb", BLUE), ("window-thumb-disabled", FAINT)):
        thumb = Canvas(24, 24)
        thumb.frame(0, 0, 24, 24, 3, color, 6)
        pictures["buttons/" + name] = thumb
    for name, fill, edge in (("button", (0x88, 0x88, 0x88, 255), None),
                             ("button-hover", (0x7A, 0x7A, 0x7A, 255), None),
                             ("button-pressed", (0x6A, 0x6A, 0x6A, 255), None),
                             ("primary-button", BLUE, None),
                             ("primary-button-hover", (0x2A, 0x97, 0xC6, 255), None),
                             ("primary-button-pressed", BLUE_DARK, None)):
        pictures["buttons/" + name] = border_image(24, fill, edge, radius=4)

    pictures["background/window-border"] = border_image(48, LIGHT, (0xB8, 0xBB, 0xBF, 255), 1)
    pictures["background/quality-slider"] = border_image(24, WHITE, FAINT, 1, 4)
    # The value bubble above the quality and volume sliders: a rounded box
    # with its point at the bottom, under a label of 50 by 44 pixels.
    bubble = Canvas(50, 44)
    bubble.rect(1, 1, 49, 35, DARK, 5)
    bubble.polygon([(19, 34), (31, 34), (25, 42)], DARK)
    pictures["background/quality-tooltip"] = bubble
    track = (0x4A, 0x4A, 0x4A, 255)
    pictures["backgrounds/scrollbar"] = border_image(22, track)
    pictures["backgrounds/h-scrollbar"] = border_image(22, track)
    slider_track = Canvas(22, 22)
    slider_track.rect(0, 9, 22, 13, FAINT, 2)
    pictures["background/h-scrollbar"] = slider_track
    tab = Canvas(24, 8)
    tab.rect(0, -4, 24, 8, (0xE5, 0xE8, 0xE8, 255), 4)
    tab.line(0, 7.5, 24, 7.5, 1, (0xC6, 0xCC, 0xCC, 255))
    pictures["background/tab-open-bg"] = tab
    spacer = Canvas(2, 30)
    spacer.rect(0.5, 3, 1.5, 27, FAINT)
    pictures["background/spacer"] = spacer
    pictures["background/dv-settings-bg"] = border_image(32, WHITE, FAINT, 1, 6)
    top_line = Canvas(12, 8)
    top_line.rect(0, 0, 12, 4, BLUE)
    pictures["background/dv-settings-top-line"] = top_line
    return pictures


def folder_pictures():
    pictures = {}
    pictures["icon16x16.png"] = program_icon(16)

    splash = Canvas(400, 240, (0x3F, 0x3F, 0x3F, 255))
    splash.rect(40, 60, 170, 150, BLUE, 10)
    splash.rect(90, 100, 220, 190, BLUE_DARK, 10)
    splash.rect(104, 114, 206, 176, WHITE, 4)
    for i in range(4):
        splash.rect(250, 88 + i * 22, 360 - i * 18, 98 + i * 22, LIGHT, 5)
    pictures["receiverSplash.png"] = splash

    # Shown over the picture, centred, while the Sender's pulses stay away: a
    # warning sign over the dimmed picture.
    warning = Canvas(96, 96)
    warning.polygon([(48, 8), (90, 84), (6, 84)], AMBER)
    warning.line(48, 34, 48, 60, 8, (0x30, 0x30, 0x30, 255))
    warning.circle(48, 71, 4.5, (0x30, 0x30, 0x30, 255))
    pictures["connectionWarning.png"] = warning
    return pictures


WINDOW_KIT = {
    "icons": ["kv", "help", "logo", "about", "spinbox-down-icon", "down-arrow", "dropdown-arrow-hover",
              "up-arrow", "help-light", "help-active", "dropdown-arrow", "settings-active", "confirmation",
              "icon16x16", "window-icon", "icon16x16-disconnected", "loader", "left-arrow", "right-arrow",
              "forbidden", "spinbox-down-icon-disabled", "critical", "spinbox-up-icon-disabled", "information",
              "preloader", "spinbox-up-icon", "settings", "icon16x16-connected", "dropdown-arrow-disabled",
              "warning", "qxs-logo", "about-active", "simple-arrow"],
    "input": ["line-edit", "slide-background", "slide-handle", "line-edit-focus"],
    "form-elements": ["scrolling-textbox"],
    "buttons": ["empty", "transparent-button", "scroll-button", "primary-button-pressed", "pin-arrow",
                "primary-button", "menu-button-pressed", "primary-button-hover", "combobox-view",
                "rounded-close-pressed", "header-minimize", "disconnect-hover", "spinbox-up",
                "side-navigation-hover", "collapse-modal-pressed", "radiobutton", "rounded-close",
                "primary-button-disabled", "button", "expand", "breadcrombie", "header-maximize",
                "menu-button-hover", "slider-border", "disconnect-pressed", "collapse-modal-hover",
                "slider-border-left", "header-close", "close-modal", "window-thumb", "spinbox-down",
                "side-navigation-checked", "disconnect", "spinbox", "side-navigation", "button-hover",
                "collapse-modal", "quality-arrow", "window-thumb-disabled", "header-restore", "v-handler",
                "h-handler", "checkbox", "button-pressed", "rounded-close-hover"],
    "backgrounds": ["scrollarea-border", "header-bg", "body-bg", "footer-border", "scrollbar", "h-scrollbar",
                    "header-border"],
    "background": ["left-menu-bg"],
}


def kit_sign(fill, mark):
    """A round sign of 50 x 50 with a white mark: "!" or "i" or "x"."""
    c = Canvas(50, 50)
    c.shape(lambda x, y: (x - 25) ** 2 + (y - 25) ** 2 <= 22 ** 2, fill)
    if mark == "x":
        c.line(17, 17, 33, 33, 4, WHITE)
        c.line(33, 17, 17, 33, 4, WHITE)
    elif mark == "i":
        c.rect(23, 21, 27, 37, WHITE)
        c.rect(23, 13, 27, 17, WHITE)
    else:
        c.rect(23, 12, 27, 30, WHITE)
        c.rect(23, 34, 27, 38, WHITE)
    return c


def kit_checkbox():
    """Quarters: unchecked, checked, checked and disabled, unchecked and disabled."""
    def box(color, checked):
        def draw(c):
            c.frame(1, 1, 17, 17, 1.4, color, 2)
            if checked:
                c.rect(5, 5, 13, 13, color, 1)
        return draw
    return tiles(18, 18, [box(GREY, False), box(BLUE, True), box(FAINT, True), box(FAINT, False)])


def simple_arrow():
    """The tutorial bar's 10 x 10 arrow, pointing right."""
    c = Canvas(10, 10)
    arrow(c, "right", 5, 5, 4, GREY)
    return c


GREEN = (0x3A, 0x9A, 0x4B, 255)
DISCONNECT = (0xC0, 0x39, 0x2B, 255)


def gear(c, cx, cy, r, color, hole=None):
    """A gear of outer radius r: eight teeth round a ring."""
    for i in range(8):
        a = math.radians(i * 45 + 22.5)
        c.line(cx + math.cos(a) * r * 0.55, cy + math.sin(a) * r * 0.55, cx + math.cos(a) * r * 0.92,
               cy + math.sin(a) * r * 0.92, r * 0.36, color)
    c.ring(cx, cy, r * 0.55, r * 0.34, color)


def letter_i(c, cx, cy, h, color):
    """A lower-case i, h high, centred on (cx, cy)."""
    w = h * 0.2
    c.circle(cx, cy - h * 0.38, w * 0.62, color)
    c.rect(cx - w / 2, cy - h * 0.16, cx + w / 2, cy + h * 0.5, color)


def question_mark(c, cx, cy, h, color):
    """A question mark, h high, centred on (cx, cy)."""
    w = h * 0.15
    c.ring(cx, cy - h * 0.2, h * 0.22, w, color, 180, 80)
    c.line(cx + h * 0.04, cy + h * 0.01, cx, cy + h * 0.12, w, color)
    c.line(cx, cy + h * 0.1, cx, cy + h * 0.2, w, color)
    c.circle(cx, cy + h * 0.4, w * 0.65, color)


def header_icon(mark, color):
    """The main window's header buttons: a mark in a ring, 28 x 28."""
    c = Canvas(28, 28)
    if mark == "settings":
        gear(c, 14, 14, 12.5, color)
    else:
        c.ring(14, 14, 12, 2, color)
        if mark == "about":
            letter_i(c, 14, 14.5, 14, color)
        else:
            question_mark(c, 14, 14, 16, color)
    return c


def program_icon(size):
    """The program's mark: two screens, the front one showing a picture of the
    back one, at any size."""
    c = Canvas(size, size)
    s = size / 20.0
    c.rect(1 * s, 3 * s, 14 * s, 13 * s, BLUE, 1.5 * s)
    c.rect(6 * s, 7 * s, 19 * s, 17 * s, BLUE_DARK, 1.5 * s)
    c.rect(8 * s, 9 * s, 17 * s, 15 * s, WHITE, 0.5 * s)
    if size >= 32:
        c.rect(9.5 * s, 10.5 * s, 13.5 * s, 13.5 * s, BLUE, 0.3 * s)
    return c


def program_icon_with_state(connected):
    """The 16 x 16 program icon with a badge: a green dot for a session, a red
    broken link for none."""
    c = Canvas(16, 16)
    c.paste(program_icon(16), 0, -2)
    c.circle(11.5, 11.5, 4.5, WHITE)
    if connected:
        c.circle(11.5, 11.5, 3.5, GREEN)
    else:
        c.circle(11.5, 11.5, 3.5, DISCONNECT)
        c.line(9.8, 9.8, 13.2, 13.2, 1.3, WHITE)
        c.line(13.2, 9.8, 9.8, 13.2, 1.3, WHITE)
    return c


def kv_mark():
    """The maker's mark: the letters K and V in a rounded square."""
    c = Canvas(24, 24)
    c.rect(0, 0, 24, 24, DARK, 4)
    c.line(5, 6, 5, 18, 2, WHITE)
    c.line(5.5, 12.5, 11, 6, 2, WHITE)
    c.line(7.5, 10.5, 11, 18, 2, WHITE)
    c.line(13, 6, 16, 18, 2, WHITE)
    c.line(16, 18, 19, 6, 2, WHITE)
    return c


def spinner(size, dots, color, still=FAINT):
    """A busy animation: a ring of dots with the bright one going round, one
    frame for each dot."""
    frames = []
    centre = size / 2.0
    radius = size * 0.36
    dot = size * 0.1
    for frame in range(dots):
        c = Canvas(size, size)
        for i in range(dots):
            a = math.radians(i * 360.0 / dots - 90)
            age = (frame - i) % dots
            mix = min(1.0, age / 3.0)
            shade = tuple(int(color[k] * (1 - mix) + still[k] * mix) for k in range(3)) + (255,)
            c.circle(centre + math.cos(a) * radius, centre + math.sin(a) * radius, dot * (1.25 if age == 0 else 1),
                     shade)
        frames.append(c)
    return Movie(frames, 8)


def loader_movie():
    """The larger busy animation: an arc turning in a faint ring."""
    frames = []
    for frame in range(12):
        c = Canvas(48, 48)
        c.ring(24, 24, 18, 5, LIGHT)
        start = frame * 30
        c.ring(24, 24, 18, 5, BLUE, start % 360, (start + 90) % 360)
        frames.append(c)
    return Movie(frames, 6)


def confirmation_sign():
    """The question asked by a confirming message box: a "?" on a round blue
    sign, 50 x 50."""
    c = Canvas(50, 50)
    c.circle(25, 25, 22, BLUE)
    question_mark(c, 25, 25, 30, WHITE)
    return c


def forbidden_sign():
    """Something the user may not do: a red ring crossed by a bar, 50 x 50."""
    c = Canvas(50, 50)
    c.ring(25, 25, 19, 5, RED)
    c.line(12, 38, 38, 12, 5, RED)
    return c


def scroll_arrow_light(direction):
    """The window kit's scroll bar arrows, 17 x 16: vertical ones with the
    hover state below, horizontal ones with it on the right."""
    vertical = direction in ("up", "down")
    c = Canvas(17, 32) if vertical else Canvas(34, 16)
    arrow(c, direction, 8.5, 8, 3.5, GREY)
    if vertical:
        arrow(c, direction, 8.5, 24, 3.5, BLUE)
    else:
        arrow(c, direction, 25.5, 8, 3.5, BLUE)
    return c


def spin_icon(up, color):
    """The arrows of a number box: 9 x 6."""
    c = Canvas(9, 6)
    arrow(c, "up" if up else "down", 4.5, 3, 3.6, color)
    return c


def spin_button(up):
    """A pressed arrow button of a number box, rounded on its outer side."""
    c = Canvas(16, 16)
    c.rect(0, 0, 16, 16, (0xCF, 0xE3, 0xEE, 255), 3)
    c.rect(0, 8 if up else 0, 16, 16 if up else 8, (0xCF, 0xE3, 0xEE, 255))
    return c


def edge_line(bottom, color):
    """A 16 x 16 stretchable strip with a line along its top or bottom edge."""
    c = Canvas(16, 16)
    if bottom:
        c.rect(0, 15, 16, 16, color)
    else:
        c.rect(0, 0, 16, 1, color)
    return c


def side_navigation(fill, accent):
    """An entry of a side menu: stretched behind the entry's text."""
    c = Canvas(16, 40)
    if fill:
        c.rect(0, 0, 16, 40, fill)
    if accent:
        c.rect(0, 0, 4, 40, accent)
    c.rect(0, 39, 16, 40, (0xDD, 0xE0, 0xE3, 255))
    return c


def rounded_button(fill, edge):
    """A button with round ends, as a border image of 10-pixel edges."""
    c = Canvas(32, 32)
    c.rect(0, 0, 32, 32, fill, 10)
    c.frame(0, 0, 32, 32, 1.2, edge, 10)
    return c


def collapse_modal(state_override=None):
    """The collapse button of a modal window's header: a downward chevron in
    the four states of the header buttons (24 x 20 each); a sheet for one
    state shows that state in all four places."""
    def draw(c, state):
        state = state_override or state
        if state in ("hover", "pressed"):
            c.rect(0, 0, 24, 20, (0xD4, 0xD6, 0xD9, 255), 2)
        color = STATE_COLORS[state]
        c.line(7, 7.5, 12, 12.5, 1.8, color)
        c.line(12, 12.5, 17, 7.5, 1.8, color)
    return sprite(24, 20, draw)


def radio_button():
    """Quarters: unchecked, checked, unchecked and disabled, checked and
    disabled."""
    def dot(color, checked):
        def draw(c):
            c.ring(9, 9, 7.3, 1.4, color)
            if checked:
                c.circle(9, 9, 4, color)
        return draw
    return tiles(18, 18, [dot(GREY, False), dot(BLUE, True), dot(FAINT, False), dot(FAINT, True)])


def breadcrumb():
    """The separator before a breadcrumb's text: a chevron in the left 9
    pixels of a stretchable strip."""
    c = Canvas(16, 24)
    c.line(2, 6, 7, 12, 1.6, GREY)
    c.line(7, 12, 2, 18, 1.6, GREY)
    return c


def pin():
    """A drawing pin, pointing down, 16 x 16."""
    c = Canvas(16, 16)
    c.rect(5, 1, 11, 3, GREY, 1)
    c.rect(6, 3, 10, 8, GREY)
    c.rect(3, 8, 13, 10, GREY, 1)
    c.line(8, 10, 8, 15.5, 1.4, GREY)
    return c


def slide_handle():
    c = Canvas(22, 22)
    c.circle(11, 11, 10, WHITE)
    c.ring(11, 11, 9.2, 1.6, BLUE)
    c.circle(11, 11, 3.5, BLUE)
    return c


def slide_background():
    c = Canvas(22, 22)
    c.rect(0, 9, 22, 13, (0xB3, 0xD4, 0xE4, 255), 2)
    return c


def text_box(edge, width=1.0, fill=WHITE):
    c = Canvas(16, 16)
    c.rect(0, 0, 16, 16, fill)
    c.frame(0, 0, 16, 16, width, edge)
    return c


def scroll_handle(vertical):
    """The kit's scroll bar handles: a rounded bar with a grip across the
    way it moves."""
    c = Canvas(17, 40) if vertical else Canvas(40, 17)
    handle = (0xB0, 0xB4, 0xB8, 255)
    if vertical:
        c.rect(3, 1, 14, 39, handle, 5)
        for i in range(3):
            c.rect(6, 16 + i * 3, 11, 17 + i * 3, WHITE)
    else:
        c.rect(1, 3, 39, 14, handle, 5)
        for i in range(3):
            c.rect(16 + i * 3, 6, 17 + i * 3, 11, WHITE)
    return c


def window_kit_pictures(shared):
    specials = {
        "icons/warning": kit_sign(AMBER, "!"), "icons/information": kit_sign(BLUE, "i"),
        "icons/critical": kit_sign(RED, "x"), "buttons/checkbox": kit_checkbox(),
        "buttons/header-minimize": header_button(header_minimize),
        "buttons/header-close": header_button(header_close),
        "buttons/header-maximize": header_button(header_maximize),
        "buttons/header-restore": header_button(header_restore),
        "buttons/close-modal": header_button(header_close),
        "buttons/primary-button": border_image(24, BLUE, radius=4),
        "buttons/primary-button-hover": border_image(24, BLUE_DARK, radius=4),
        "buttons/primary-button-pressed": border_image(24, BLUE_DARK, WHITE, radius=4),
        "buttons/primary-button-disabled": border_image(24, FAINT, radius=4),
        "backgrounds/body-bg": border_image(48, WHITE, FAINT, radius=4),
        "backgrounds/header-bg": border_image(16, DARK, radius=4),
        "buttons/empty": Canvas(1, 1), "buttons/transparent-button": Canvas(1, 1),
        "icons/simple-arrow": simple_arrow(),
        "background/left-menu-bg": border_image(16, (0xF4, 0xF4, 0xF4, 255)),
        "icons/settings": header_icon("settings", GREY), "icons/settings-active": header_icon("settings", BLUE),
        "icons/about": header_icon("about", GREY), "icons/about-active": header_icon("about", BLUE),
        "icons/help": header_icon("help", GREY), "icons/help-active": header_icon("help", BLUE),
        "icons/window-icon": program_icon(48), "icons/logo": program_icon(40), "icons/qxs-logo": program_icon(20),
        "icons/icon16x16": program_icon(16), "icons/icon16x16-connected": program_icon_with_state(True),
        "icons/icon16x16-disconnected": program_icon_with_state(False), "icons/kv": kv_mark(),
        "icons/preloader": spinner(22, 8, BLUE), "icons/loader": loader_movie(),
        "icons/confirmation": confirmation_sign(), "icons/forbidden": forbidden_sign(),
        "icons/up-arrow": scroll_arrow_light("up"), "icons/down-arrow": scroll_arrow_light("down"),
        "icons/left-arrow": scroll_arrow_light("left"), "icons/right-arrow": scroll_arrow_light("right"),
        "icons/spinbox-up-icon": spin_icon(True, GREY), "icons/spinbox-down-icon": spin_icon(False, GREY),
        "icons/spinbox-up-icon-disabled": spin_icon(True, FAINT),
        "icons/spinbox-down-icon-disabled": spin_icon(False, FAINT),
        "input/line-edit": text_box((0xCA, 0xCA, 0xCA, 255)), "input/line-edit-focus": text_box(BLUE, 1.5),
        "input/slide-background": slide_background(), "input/slide-handle": slide_handle(),
        "form-elements/scrolling-textbox": text_box(FAINT, 1.0, (0xFA, 0xFA, 0xFA, 255)),
        "buttons/scroll-button": border_image(17, (0xD4, 0xD6, 0xD9, 255), radius=3),
        "buttons/pin-arrow": pin(),
        "buttons/menu-button-hover": border_image(16, (0xE8, 0xF2, 0xF8, 255)),
        "buttons/menu-button-pressed": border_image(16, (0xCF, 0xE3, 0xEE, 255), BLUE),
        "buttons/combobox-view": text_box(BLUE),
        "buttons/rounded-close": rounded_button(WHITE, GREY),
        "buttons/rounded-close-hover": rounded_button((0xE8, 0xF2, 0xF8, 255), BLUE),
        "buttons/rounded-close-pressed": rounded_button((0xCF, 0xE3, 0xEE, 255), BLUE_DARK),
        # White text stands on the disconnect buttons: a red button, darker
        # when hovered and pressed.
        "buttons/disconnect": border_image(24, DISCONNECT, radius=4),
        "buttons/disconnect-hover": border_image(24, (0xA5, 0x2E, 0x22, 255), radius=4),
        "buttons/disconnect-pressed": border_image(24, (0x8A, 0x25, 0x1B, 255), WHITE, radius=4),
        "buttons/spinbox": text_box((0xCA, 0xCA, 0xCA, 255), 1.0, (0xF7, 0xF7, 0xF7, 255)),
        "buttons/spinbox-up": spin_button(True), "buttons/spinbox-down": spin_button(False),
        "buttons/side-navigation": side_navigation(None, None),
        "buttons/side-navigation-hover": side_navigation((0xE8, 0xEB, 0xEE, 255), None),
        "buttons/side-navigation-checked": side_navigation((0x00, 0x96, 0xD6, 255), BLUE_DARK),
        "buttons/collapse-modal": collapse_modal(), "buttons/collapse-modal-hover": collapse_modal("hover"),
        "buttons/collapse-modal-pressed": collapse_modal("pressed"),
        "buttons/radiobutton": radio_button(), "buttons/breadcrombie": breadcrumb(),
        "buttons/quality-arrow": spin_icon(False, BLUE),
        "buttons/v-handler": scroll_handle(True), "buttons/h-handler": scroll_handle(False),
        "backgrounds/scrollarea-border": text_box(FAINT, 1.0, (0, 0, 0, 0)),
        "backgrounds/footer-border": edge_line(False, FAINT),
        "backgrounds/header-border": edge_line(True, FAINT),
    }
    pictures = {}
    for folder, names in WINDOW_KIT.items():
        for name in names:
            key = folder + "/" + name
            # A name that the display windows' tree also holds keeps its picture
            # there, whichever tree a path is found in.
            if key in shared:
                pictures[key] = shared[key]
            else:
                # Every name is drawn for what it is: a name without a
                # drawing stops the script.
                pictures[key] = specials[key]
    return pictures


def slide_mouse(c):
    """What a one-finger press does: the right button of a mouse clicked."""
    def body(x, y):
        dx = max(508 - x, 0, x - 512)
        dy = max(198 - y, 0, y - 272)
        return dx * dx + dy * dy <= 48 * 48
    c.shape(lambda x, y: body(x, y) and x >= 512 and y <= 223, BLUE, (512, 150, 560, 224))
    c.frame(460, 150, 560, 320, 5, GREY, 48)
    c.line(510, 150, 510, 225, 5, GREY)
    c.line(460, 225, 560, 225, 5, GREY)
    for i in range(3):
        a = math.radians(-75 + i * 35)
        c.line(550 + 22 * math.cos(a), 165 + 22 * math.sin(a), 550 + 40 * math.cos(a), 165 + 40 * math.sin(a), 4,
               BLUE)


def slide_scroll(c):
    """What a one-finger swipe does: the page moves, the scroll bars follow."""
    c.frame(440, 140, 600, 330, 4, GREY, 6)
    for i in range(6):
        c.rect(458, 160 + i * 26, 560 - (i % 3) * 18, 170 + i * 26, LIGHT, 4)
    c.rect(578, 144, 596, 326, LIGHT)
    c.rect(581, 200, 593, 260, GREY, 5)
    arrow(c, "up", 520, 112, 14, BLUE)
    arrow(c, "down", 520, 358, 14, BLUE)


def slide_keyboard(c):
    """What a three-finger tap does: the on-screen keyboard comes up."""
    c.frame(420, 175, 620, 295, 5, GREY, 10)
    for row in range(3):
        for col in range(8):
            x = 437 + col * 21.5
            c.rect(x, 192 + row * 22, x + 16, 206 + row * 22, GREY, 2)
    c.rect(470, 260, 570, 276, GREY, 2)


def slide_menubar(c):
    """What a four-finger press does: the menubar drops in at the top of the
    display window."""
    c.frame(420, 130, 620, 340, 4, GREY, 6)
    c.rect(424, 134, 616, 172, (0xE6, 0xE7, 0xE9, 255))
    c.line(424, 172, 616, 172, 2, FAINT)
    for i, glyph in enumerate((glyph_ctr, glyph_keyboard, glyph_mouse, glyph_settings)):
        icon = Canvas(45, 45)
        glyph(icon, BLUE)
        c.paste(icon, 430 + i * 44, 131)
    arrow(c, "down", 520, 200, 14, BLUE)


# The gesture tutorial's slides: the gesture on a tablet's screen, and what
# it does in the display window.
SLIDES = [(1, "press", None, slide_mouse), (1, "swipe", "either", slide_scroll), (3, "tap", None, slide_keyboard),
          (4, "press", None, slide_menubar)]


def tutorial_slide(number):
    fingers, kind, direction, effect = SLIDES[number - 1]
    slide = Canvas(670, 470, WHITE)
    slide.frame(20, 20, 650, 450, 2, FAINT, 8)
    # The tablet with the gesture on its screen.
    slide.rect(60, 90, 330, 390, DARK, 22)
    slide.rect(78, 108, 312, 350, LIGHT, 4)
    slide.circle(195, 370, 9, (0x70, 0x70, 0x70, 255))
    gesture = Canvas(200, 120)
    gesture_glyph(gesture, fingers, kind, direction, BLUE)
    slide.paste(gesture, 95, 169)
    # From the gesture to what it does.
    slide.line(345, 240, 385, 240, 6, GREY)
    arrow(slide, "right", 392, 240, 14, GREY)
    effect(slide)
    # Where the slide stands among the others.
    for dot in range(len(SLIDES)):
        slide.circle(335 - (len(SLIDES) - 1) * 12 + dot * 24, 425, 5, BLUE if dot == number - 1 else FAINT)
    return slide


def tutorial_pictures():
    """The gesture tutorial's slides (670 x 470), the virtual-mouse panel's
    picture, and the tutorial's arrow and close sprites (normal top left,
    hover top right, pressed bottom left, disabled bottom right)."""
    pictures = {}
    for number in range(1, len(SLIDES) + 1):
        pictures["tutorial/gestures/slide%02d" % number] = tutorial_slide(number)
    panel = Canvas(720, 300, WHITE)
    panel.frame(10, 10, 710, 290, 2, FAINT, 8)
    panel.polygon([(340, 110), (340, 190), (358, 172), (372, 200), (382, 195), (368, 168), (392, 168)], GREY)
    pictures["background/virtualMouseTutorialImage"] = panel
    for name, direction in (("tutorial-arrow-left", "left"), ("tutorial-arrow-right", "right")):
        pictures["buttons/" + name] = sprite(40, 40, lambda c, state, direction=direction: (
            c.circle(20, 20, 18, LIGHT if state != "pressed" else FAINT),
            arrow(c, direction, 20, 20, 8, STATE_COLORS[state])))
    pictures["buttons/tutorial-close"] = sprite(40, 40, lambda c, state: header_close_large(c, STATE_COLORS[state]))
    return pictures


def header_close_large(c, color):
    c.line(13, 13, 27, 27, 2.4, color)
    c.line(27, 13, 13, 27, 2.4, color)


# The touch gestures: (fingers, kind, direction) of each gesture picture.
GESTURES = {
    "1-press": (1, "press", None), "1-swipe-left": (1, "swipe", "left"), "1-swipe-right": (1, "swipe", "right"),
    "1-swipe-down": (1, "swipe", "down"), "1-swipe-up": (1, "swipe", "up"), "3-tap": (3, "tap", None),
    "3-press": (3, "press", None), "4-press": (4, "press", None), "2-swipe": (2, "swipe", "either"),
    "1-swipe": (1, "swipe", "either"),
}


def gesture_glyph(c, fingers, kind, direction, color):
    """Finger dots, ringed for a press, with the way of a swipe as an arrow."""
    w, h = float(c.width), float(c.height)
    r = h * 0.13
    gap = r * 3.2
    stroke = max(1.2, h * 0.08)
    head = h * 0.16

    def dots(cx, cy, vertical=False, ringed=False):
        for i in range(fingers):
            offset = (i - (fingers - 1) / 2.0) * gap
            x, y = (cx, cy + offset) if vertical else (cx + offset, cy)
            c.circle(x, y, r, color)
            if ringed:
                c.ring(x, y, r * 1.45, stroke * 0.6, color)

    if kind != "swipe":
        dots(w / 2, h / 2, ringed=kind == "press")
        if kind == "tap":
            # Short strokes above the dots: the fingers come down and lift.
            for i in range(fingers):
                x = w / 2 + (i - (fingers - 1) / 2.0) * gap
                c.line(x, h * 0.08, x, h / 2 - r * 1.9, stroke * 0.7, color)
        return
    if direction in ("left", "right", "either"):
        y = h / 2
        half = min(w * 0.45, h * 0.95)
        left, right = w / 2 - half, w / 2 + half
        c.line(left + head * 0.5, y, right - head * 0.5, y, stroke, color)
        if direction in ("left", "either"):
            arrow(c, "left", left + head / 2, y, head, color)
        if direction in ("right", "either"):
            arrow(c, "right", right - head / 2, y, head, color)
        start = {"left": right - r, "right": left + r, "either": w / 2}[direction]
        dots(start, y, vertical=True)
        return
    x = w / 2
    top, bottom = h * 0.1, h * 0.9
    if direction == "up":
        c.line(x, top + head * 0.5, x, bottom - r, stroke, color)
        arrow(c, "up", x, top + head / 2, head, color)
        dots(x, bottom - r)
    else:
        c.line(x, top + r, x, bottom - head * 0.5, stroke, color)
        arrow(c, "down", x, bottom - head / 2, head, color)
        dots(x, top + r)


def gesture_button(glyph):
    """A 30 x 30 row button in its four states."""
    return glyph_button(30, 30, glyph, (1, 1, 29, 29), (0xE4, 0xE6, 0xE9, 255), 4)


def glyph_pencil(c, color):
    c.line(10, 20, 20, 10, 3.2, color)
    c.polygon([(8, 22), (8.6, 18.2), (11.8, 21.4)], color)
    c.line(19.5, 8.5, 21.5, 10.5, 3.2, color)


def glyph_erase(c, color):
    c.ring(15, 15, 8, 1.8, color)
    c.line(11.5, 11.5, 18.5, 18.5, 1.8, color)
    c.line(18.5, 11.5, 11.5, 18.5, 1.8, color)


def gesture_pictures():
    """The gesture list's row icons (":icons/"), its edit and erase buttons,
    and the white icons shown over a display window (":gestures/")."""
    pictures = {}
    for name, (fingers, kind, direction) in GESTURES.items():
        if name != "1-swipe":
            row = Canvas(52, 20)
            gesture_glyph(row, fingers, kind, direction, GREY)
            pictures["icons/" + name] = row
        note = Canvas(60, 34)
        gesture_glyph(note, fingers, kind, direction, WHITE)
        pictures["gestures/%s-white" % name] = note
    pictures["buttons/gesture-edit"] = gesture_button(glyph_pencil)
    pictures["buttons/gesture-erase"] = gesture_button(glyph_erase)
    return pictures


def write_resource_tree():
    kit = os.path.join(HERE, "..", "..", "ui", "resources")
    display = resources()
    pictures = dict(display)
    pictures.update(window_kit_pictures(display))
    pictures.update(tutorial_pictures())
    pictures.update(gesture_pictures())
    entries = ['        <file alias="fonts/@QX_UI_FONT_NAME@">@QX_UI_FONT_PATH@</file>']
    for name, canvas in sorted(pictures.items()):
        canvas.save(os.path.join(kit, "pictures", name + canvas.extension))
        entries.append('        <file alias="%s">@QX_UI_PICTURES@/%s%s</file>' % (name, name, canvas.extension))
    with open(os.path.join(kit, "window_kit.qrc.in"), "w") as qrc:
        qrc.write("<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n    <qresource prefix=\"/\">\n")
        qrc.write("\n".join(entries) + "\n    </qresource>\n</RCC>\n")


def main():
    write_resource_tree()
    for name, canvas in folder_pictures().items():
        canvas.save(os.path.join(HERE, "folder", name))


if __name__ == "__main__":
    main()
