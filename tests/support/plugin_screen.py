"""What a test reads of the plug-in on a display of its own: a screenshot
as ImageMagick's import gives it (binary PPM), and where the plug-in puts
its bars in an area of a given width. Shared by the tests that look at a
player's window (tests/players/, tests/audacious/)."""

BAR_COUNT = 16


def parse_ppm(data):
    """A binary PPM (P6, 8 bits) as (width, height, RGB bytes)."""
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError("not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[at + 1:at + 1 + width * height * 3]
    if len(pixels) != width * height * 3:
        raise ValueError("short PPM")
    return width, height, pixels


def bar_columns(width):
    """(left edge, width) of each bar in an area of this width: the bars are
    w wide with gaps of 2, and an odd pixel of slack goes to the right."""
    w = (width - 2 * BAR_COUNT - 2) // BAR_COUNT
    x0 = (width - BAR_COUNT * w - 2 * BAR_COUNT - 2) // 2 + 2
    return [(x0 + i * (w + 2), w) for i in range(BAR_COUNT)]
