#!/usr/bin/env python3
"""Pictures of a drainsort or nullprobe run, with their legends drawn in.

Called by quicklook.sh, which has read the run's initialization file, found the
grids and checked that they are of one size; it is not meant to be run alone.

  quicklook_draw.py method EXPONENT
      The weighting method that drainsort takes for EXPONENT (the text of
      line 6 of its initialization file), on one line ("D-infinity ..." for
      a negative one), and on a second line "marks" when the method can mark
      ridge crests, "none" when it never does. Needs nothing beyond Python.

  quicklook_draw.py draw --out FOLDER --dem GRID NAME --hillshade PNG ...
      Draws the pictures (options below) with matplotlib, reading the grids
      with GDAL's Python bindings, and prints one line per picture:
      "FOLDER/PNG: legend". Each picture carries a title naming its grid file
      and the run's method, a colour bar with units or a legend of its
      colours, a scale bar in the grid's units and a north arrow (ASCII grids
      are north up).

Large grids are reduced by GDAL before they are drawn, to at most MAP_MAX
pixels on the map's long side, with a resampling that suits each grid: the
average for elevations and the hillshade, the nearest cell for the cell index,
and the largest value of each block for the accumulation (a channel one cell
wide stays visible). The ridge-crest and mismatch marks are drawn by the share
of marked cells in each block (the average of a 0/1 layer), never fainter than
a set least, so that a single marked cell is not lost in its block and dense
marks do not swamp the picture. Small grids are enlarged so that each cell is
a square block of pixels.
"""

import argparse
import math
import struct
import sys
import textwrap
from concurrent.futures import ThreadPoolExecutor

try:
    import numpy as np          # with GDAL's Python bindings; "method" needs neither
except ImportError:
    np = None

MAP_MAX = 1600     # pixels on the long side of a reduced map
MAP_SMALL = 1000   # a small grid is enlarged to about this many pixels
PANEL = 260        # pixels of the panel right of the map
MARGIN = 24
DPI = 100

RIDGE_RGB = (220, 0, 0)
EXTRA_RGB = (240, 140, 0)
MISSING_RGB = (0, 90, 255)


# --- The weighting method of a drainsort exponent -------------------------------

def method_of(text):
    """(description, can_mark_ridges) for the exponent text of line 6.

    drainsort reads the exponent as a 4-byte real and compares it so: above
    20 D8; 0 uniform; 1 slope-proportional; between 0 and 20 slope to the
    power; negative D-infinity. The slope-proportional method sums negative
    slopes, D8 and D-infinity give no sum of weights to test: none of the
    three ever marks a ridge crest.
    """
    value = float(text.replace("D", "E").replace("d", "e"))
    try:
        p = struct.unpack("f", struct.pack("f", value))[0]
    except OverflowError:       # beyond the 4-byte range
        p = math.copysign(math.inf, value)
    if p > 20:
        return f"D8 weights (exponent {text})", False
    if p == 0:                  # -0.0 and values that round to it included
        return f"uniform weights (exponent {text})", True
    if p == 1:
        return f"slope-proportional weights (exponent {text})", False
    if p > 0:
        return f"weights by slope to the power {text}", True
    return f"D-infinity weights (exponent {text})", False


# --- Grids ----------------------------------------------------------------------

class Grid:
    """A grid at full resolution in memory (a GDAL MEM dataset) and as drawn."""

    def __init__(self, path, datatype, gdal):
        source = gdal.OpenEx(path, gdal.OF_RASTER, open_options=[f"DATATYPE={datatype}"])
        self.full = gdal.Translate("", source, format="MEM")
        band = self.full.GetRasterBand(1)
        if band.GetNoDataValue() is None:       # the toolkit's no-data value
            band.SetNoDataValue(-9999)          # when the header names none
        self.nodata = band.GetNoDataValue()
        self.ncol, self.nrow = self.full.RasterXSize, self.full.RasterYSize

    def values(self):
        return self.full.GetRasterBand(1).ReadAsArray()


def reduced(gdal, dataset, view, resampling):
    """The dataset's band at the view's size: resampled by GDAL when reduced."""
    if view.factor == 1:
        return dataset.GetRasterBand(1).ReadAsArray()
    nodata = dataset.GetRasterBand(1).GetNoDataValue()
    out = gdal.Warp("", dataset, format="MEM", width=view.w, height=view.h,
                    resampleAlg=resampling, srcNodata=nodata, dstNodata=nodata,
                    multithread=True, warpOptions=["NUM_THREADS=ALL_CPUS"])
    return out.GetRasterBand(1).ReadAsArray()


class View:
    """How a grid of ncol x nrow cells is drawn: w x h values, k pixels each."""

    def __init__(self, ncol, nrow, geotransform):
        longer = max(ncol, nrow)
        if longer > MAP_MAX:
            self.factor = longer / MAP_MAX
            self.w = max(1, round(ncol / self.factor))
            self.h = max(1, round(nrow / self.factor))
            self.k = 1
        else:
            self.factor = 1
            self.w, self.h = ncol, nrow
            self.k = max(1, MAP_SMALL // longer)
        x0, dx, _, y0, _, dy = geotransform
        self.extent = (x0, x0 + ncol * dx, y0 + nrow * dy, y0)
        self.cell = dx

    def describe(self):
        if self.factor == 1:
            if self.k == 1:
                return "one pixel per cell"
            return f"each cell a block of {self.k} x {self.k} pixels"
        return f"reduced by GDAL to {self.w} x {self.h} pixels, one pixel per {self.factor:.3g} x {self.factor:.3g} cells"


# --- Pictures -------------------------------------------------------------------

def escape(text):
    """A file name as matplotlib should print it (a $ would start mathematics)."""
    return text.replace("$", r"\$")


def nice_length(limit):
    """The largest 1, 2 or 5 times a power of ten not above limit."""
    e = math.floor(math.log10(limit))
    for m in (5, 2, 1):
        if m * 10 ** e <= limit:
            return m * 10 ** e
    return 10 ** e


class Figure:
    """One picture: the map at exact pixels, a title above, a panel right."""

    def __init__(self, plt, view, title_lines, geographic):
        self.plt, self.view, self.geographic = plt, view, geographic
        mw, mh = view.w * view.k, view.h * view.k
        self.width = max(800, MARGIN + mw + PANEL)
        wrapped = []
        room = self.width - 2 * MARGIN        # characters of about 8 and 12 pixels
        for i, line in enumerate(title_lines):
            for part in textwrap.wrap(line, int(room / 8.2) if i else int(room / 12)):
                wrapped.append((i, part))
        top = 20 + sum(24 if i == 0 else 18 for i, _ in wrapped)
        self.height = top + max(mh, 420) + MARGIN
        self.fig = plt.figure(figsize=(self.width / DPI, self.height / DPI), dpi=DPI,
                              facecolor="white")
        y = self.height - 14
        for i, part in wrapped:
            size, weight = (14, "bold") if i == 0 else (11, "normal")
            y -= 24 if i == 0 else 18
            self.fig.text(MARGIN / self.width, y / self.height, escape(part),
                          fontsize=size, fontweight=weight, va="bottom", ha="left")
        left = self.width - PANEL - mw
        bottom = self.height - top - mh
        self.map_top = self.height - top
        self.ax = self.fig.add_axes([left / self.width, bottom / self.height,
                                     mw / self.width, mh / self.height])
        self.ax.set_xticks([])
        self.ax.set_yticks([])
        self.panel_left = self.width - PANEL + 30
        self.map_width = mw

    def panel_axes(self, top, height, width=None):
        """An axes in the right panel, top pixels below the map's top."""
        width = width or PANEL - 50
        return self.fig.add_axes([self.panel_left / self.width,
                                  (self.map_top - top - height) / self.height,
                                  width / self.width, height / self.height])

    def draw(self, rgba):
        self.ax.imshow(rgba, interpolation="nearest", extent=self.view.extent,
                       aspect="auto")
        self.north_arrow()
        self.scale_bar()

    def north_arrow(self):
        ax = self.panel_axes(0, 70, 60)
        ax.set_axis_off()
        ax.set_xlim(0, 1)
        ax.set_ylim(0, 1)
        ax.annotate("", xy=(0.5, 0.98), xytext=(0.5, 0.3),
                    arrowprops=dict(facecolor="black", width=5, headwidth=16, headlength=14))
        ax.text(0.5, 0.0, "N", ha="center", va="bottom", fontsize=14, fontweight="bold")

    def scale_bar(self):
        """A bar of a round length in the grid's units, drawn at the map's scale."""
        x0, x1 = self.view.extent[0], self.view.extent[1]
        per_pixel = (x1 - x0) / self.map_width
        space = PANEL - 60
        length = nice_length(space * per_pixel)
        pixels = length / per_pixel
        ax = self.panel_axes(88, 40, space)
        ax.set_axis_off()
        ax.set_xlim(0, space)
        ax.set_ylim(0, 1)
        ax.add_patch(self.plt.Rectangle((0, 0.55), pixels, 0.25, facecolor="black"))
        ax.add_patch(self.plt.Rectangle((0, 0.55), pixels / 2, 0.25, facecolor="white",
                                        edgecolor="black", linewidth=1))
        if self.geographic:
            label = f"{length:g}° of longitude"
        elif length >= 1000:
            label = f"{length / 1000:g} km"
        else:
            label = f"{length:g} m"
        ax.text(0, 0.35, label, ha="left", va="top", fontsize=11)

    def colour_bar(self, mappable, label, formatter=None):
        ax = self.panel_axes(150, max(200, min(self.view.h * self.view.k, 700) - 160), 24)
        bar = self.fig.colorbar(mappable, cax=ax)
        bar.set_label(label, fontsize=11)
        if formatter:
            bar.ax.yaxis.set_major_formatter(formatter)

    def legend(self, entries, note=None):
        """Colour patches with their meaning, and a note under them."""
        ax = self.panel_axes(150, 260, PANEL - 40)
        ax.set_axis_off()
        ax.set_xlim(0, 1)
        ax.set_ylim(0, 1)
        y = 0.95
        for rgb, text in entries:
            ax.add_patch(self.plt.Rectangle((0, y - 0.07), 0.1, 0.07,
                                            facecolor=[c / 255 for c in rgb], edgecolor="black"))
            lines = textwrap.wrap(text, 26)
            ax.text(0.14, y, escape("\n".join(lines)), va="top", fontsize=10)
            y -= 0.08 + 0.065 * len(lines)
        if note:
            ax.text(0, y, escape("\n".join(textwrap.wrap(note, 30))), va="top",
                    fontsize=10, style="italic")

    def rendered(self):
        """The finished picture as RGB pixels (the figure is opaque)."""
        self.fig.canvas.draw()
        pixels = np.asarray(self.fig.canvas.buffer_rgba())[..., :3].copy()
        self.plt.close(self.fig)
        return pixels


class Writer:
    """Writes the PNGs in a thread of its own, in order, while the next
    picture is being drawn (the PNG encoder runs without Python's lock), and
    prints each picture's legend line once its file is written."""

    def __init__(self):
        from PIL import Image
        self.image = Image
        self.pool = ThreadPoolExecutor(max_workers=1)
        self.jobs = []

    def write(self, png, pixels, line):
        def job():
            self.image.fromarray(pixels, "RGB").save(png, compress_level=6)
            print(line, flush=True)
        self.jobs.append(self.pool.submit(job))

    def finish(self):
        self.pool.shutdown(wait=True)
        for job in self.jobs:
            job.result()       # raises what went wrong in the writer


def grey(hs, data):
    """The hillshade as grey RGBA, transparent (white) off the grid's data."""
    rgba = np.zeros(hs.shape + (4,), np.uint8)
    rgba[..., :3] = hs[..., None]
    rgba[..., 3] = np.where(data, 255, 0)
    return rgba


def shaded(rgb01, hs):
    """Colours lit by the hillshade, so that the relief shows through them."""
    light = np.float32(0.35) + np.float32(0.65 / 255.0) * hs.astype(np.float32)
    rgb = rgb01[..., :3].astype(np.float32) * (light[..., None] * np.float32(255.0))
    return np.clip(rgb + np.float32(0.5), 0, 255).astype(np.uint8)


def share(gdal, grid, full, value, view):
    """For each drawn pixel, the share of its block's data cells that hold
    value (0 or 1 where each pixel is one cell), averaged by GDAL."""
    mark = (full == value).astype(np.float32)
    if view.factor == 1:
        return mark
    mark[full == grid.nodata] = -1
    layer = gdal.GetDriverByName("MEM").Create("", grid.ncol, grid.nrow, 1, gdal.GDT_Float32)
    layer.SetGeoTransform(grid.full.GetGeoTransform())
    band = layer.GetRasterBand(1)
    band.SetNoDataValue(-1)
    band.WriteArray(mark)
    return np.maximum(reduced(gdal, layer, view, "average"), 0)


def paint(rgba, part, rgb):
    """Marks in colour over the picture: solid where every cell of a pixel's
    block is marked, paler the fewer are, but never fainter than 40 %, so
    that a block with a single marked cell still shows."""
    where = part > 0
    a = (0.4 + 0.6 * part[where])[:, None]
    rgba[where, :3] = np.clip(rgba[where, :3] * (1 - a) + np.array(rgb) * a + 0.5, 0, 255).astype(np.uint8)
    rgba[where, 3] = 255


def thousands(value, _position=None):
    return f"{value:,.0f}"


def draw(args):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib import colors, cm, ticker
    from osgeo import gdal

    gdal.UseExceptions()
    plt.rcParams["font.size"] = 11
    geographic = args.geographic == "yes"
    method = None
    if args.exponent is not None:
        method = method_of(args.exponent)
    run = f"{args.program} run {args.init}" + (f", {method[0]}" if method else "")

    # Every grid is read once, in parallel (GDAL parses the text without
    # Python's lock), and kept in memory at full resolution.
    jobs = {"dem": (args.dem[0], "Float32")}
    if args.index:
        jobs["index"] = (args.index[0], "Float64")   # exact for any cell count
    if args.ridge:
        jobs["ridge"] = (args.ridge[0], "Int32")
    if args.accum:
        jobs["accum"] = (args.accum[0], "Float32")
    for i, m in enumerate(args.mismatch or []):
        jobs[f"mis{i}"] = (m[0], "Int32")
    with ThreadPoolExecutor(max_workers=len(jobs)) as pool:
        futures = {key: pool.submit(Grid, path, kind, gdal) for key, (path, kind) in jobs.items()}
        grids = {key: f.result() for key, f in futures.items()}

    dem = grids["dem"]
    view = View(dem.ncol, dem.nrow, dem.full.GetGeoTransform())
    hs_full = gdal.DEMProcessing("", dem.full, "hillshade", format="MEM", computeEdges=True,
                                 scale=args.scale, zFactor=args.zfactor)
    hs = reduced(gdal, hs_full, view, "average")
    z = reduced(gdal, dem.full, view, "average")
    data = z != np.float32(dem.nodata)
    hs = np.where(data, hs, 255).astype(np.uint8)
    base = grey(hs, data)
    drawn = view.describe()
    out = args.out.rstrip("/")

    writer = Writer()

    def save(fig, png, text):
        writer.write(f"{out}/{png}", fig.rendered(), f"{out}/{png}: {text}")

    # 1. The elevations in colour, lit by the hillshade.
    png = args.hillshade
    zs = z[data]
    lo, hi = (float(zs.min()), float(zs.max())) if zs.size else (0.0, 1.0)
    if hi <= lo:
        hi = lo + 1
    norm = colors.Normalize(lo, hi)
    tint = colors.LinearSegmentedColormap.from_list(
        "relief", plt.get_cmap("terrain")(np.linspace(0.25, 1.0, 256)))
    rgba = base.copy()
    rgba[..., :3] = shaded(tint(norm(z)), hs)
    fig = Figure(plt, view, [f"Elevation and hillshade: {args.dem[1]}", run,
                             f"Light from the north-west, 45° high (gdaldem -s {args.scale:g} -z {args.zfactor:g}); {drawn}"],
                 geographic)
    fig.draw(rgba)
    fig.colour_bar(cm.ScalarMappable(norm, tint), "elevation (m)", ticker.FuncFormatter(thousands))
    save(fig, png, f"elevations of {args.dem[1]} in colour over its hillshade, colour bar in metres "
                     f"({lo:g} to {hi:g}; light from the north-west; -s {args.scale:g} -z {args.zfactor:g})")

    # 2. The cell index: each cell's place in the top-down processing order.
    if args.index:
        index = grids["index"]
        full = index.values()
        last = int(full[full >= 1].max()) if (full >= 1).any() else 1
        g = reduced(gdal, index.full, view, "near")
        marked = (g >= 1) & (g != index.nodata)
        norm = colors.Normalize(1, max(last, 2))
        ramp = plt.get_cmap("viridis_r")
        rgba = base.copy()
        rgba[marked, :3] = shaded(ramp(norm(g[marked]))[None], hs[marked][None])[0]
        rgba[marked, 3] = 255
        fig = Figure(plt, view, [f"Cell index numbers: {args.index[1]}", run,
                                 f"Each cell's place in the top-down processing order, 1 to {last:,}; {drawn}"],
                     geographic)
        fig.draw(rgba)
        fig.colour_bar(cm.ScalarMappable(norm, ramp), "cell index (rank: 1 = processed first)",
                       ticker.FuncFormatter(thousands))
        save(fig, args.index[2], f"cell index numbers of {args.index[1]} over the hillshade: yellow = top of the "
                                   f"processing order (index 1), through green and blue, to dark purple = bottom (index {last})")

    # 3. The accumulation: the runoff units that pass through each cell, on a
    #    log scale; cells that gather little stay see-through, so that the
    #    channels stand out as lines over the relief.
    if args.accum:
        accum = grids["accum"]
        full = accum.values()
        valid = full != np.float32(accum.nodata)
        top = float(full[valid].max()) if valid.any() else 1.0
        top = max(top, 10.0)
        g = reduced(gdal, accum.full, view, "max")
        cells = (g != np.float32(accum.nodata)) & np.isfinite(g)
        norm = colors.LogNorm(1, top)
        blues = plt.get_cmap("Blues")(np.linspace(0.45, 1.0, 256))
        t = np.linspace(0, 1, 256)
        blues[:, 3] = np.clip((t - 0.3) / 0.4, 0, 1)
        water = colors.ListedColormap(blues)
        layer = water(norm(np.clip(g, 1, top)))
        rgba = base.copy()
        light = 60 + (hs.astype(np.float64) * 0.75)   # the relief a little lighter
        under = np.repeat(light[..., None], 3, axis=2) / 255.0
        alpha = np.where(cells, layer[..., 3], 0)[..., None]
        mix = layer[..., :3] * alpha + under * (1 - alpha)
        rgba[..., :3] = np.where(data[..., None], np.clip(mix * 255 + 0.5, 0, 255), 255).astype(np.uint8)
        fig = Figure(plt, view, [f"Accumulation: {args.accum[1]}", run,
                                 f"Runoff units passing through each cell (one per cell, shared as the weighting-factor "
                                 f"list says), log scale, largest {top:,.0f}; {drawn}"
                                 + (" (largest value of each block)" if view.factor != 1 else "")],
                     geographic)
        fig.draw(rgba)
        fig.colour_bar(cm.ScalarMappable(norm, water), "accumulation (cells), log scale")
        save(fig, args.accum[2], f"accumulation of {args.accum[1]} on a log scale over the hillshade: "
                                   f"see-through = little (up to {top ** 0.3:.3g} cells), then light to dark blue = more, opaque from "
                                   f"{top ** 0.7:.3g} cells, up to {top:.6g} cells")

    # 4. The ridge crests: cells whose runoff spreads over (nearly) all of
    #    their neighbours.
    if args.ridge:
        ridge = grids["ridge"]
        full = ridge.values()
        crests = int((full == 1).sum())
        rgba = base.copy()
        paint(rgba, share(gdal, ridge, full, 1, view), RIDGE_RGB)
        entries = [(RIDGE_RGB, f"ridge-crest cell ({crests:,} cells)")]
        heading = f"Ridge crests: {args.ridge[1]}"
        if method and not method[1] and crests == 0:
            heading += " (none: this method never marks them)"
            state = f"{method[0][0].upper()}{method[0][1:]} mark no ridge crests: the map is the hillshade alone"
            note = ("Only the uniform method (exponent 0) and the slope-power method (exponents "
                    "between 0 and 20 other than 1) mark ridge crests.")
            entries = []
        elif crests == 0:
            heading += " (none in this run)"
            state = "No cell reached the ridge threshold: the map is the hillshade alone"
            note = None
        else:
            state = f"{crests:,} ridge-crest cells"
            note = (f"Each pixel stands for {view.factor:.3g} x {view.factor:.3g} cells: solid red where all are "
                    "ridge crests, paler where fewer are (palest: one)." if view.factor != 1 else None)
        fig = Figure(plt, view, [heading, run, f"{state}; {drawn}"], geographic)
        fig.draw(rgba)
        fig.legend(entries, note)
        text = f"ridge crests of {args.ridge[1]} over the hillshade: red = ridge-crest cell ({crests} cells)"
        if method and not method[1]:
            text += f"; {method[0]} mark no ridge crests"
        save(fig, args.ridge[2], text)

    # 5. For each tested grid, where its no-data cells differ from the
    #    reference grid's.
    for i, (path, name, tested, png) in enumerate(args.mismatch or []):
        mis = grids[f"mis{i}"]
        full = mis.values()
        extra, missing = int((full == 1).sum()), int((full == 2).sum())
        rgba = base.copy()
        paint(rgba, share(gdal, mis, full, 1, view), EXTRA_RGB)
        paint(rgba, share(gdal, mis, full, 2, view), MISSING_RGB)
        fig = Figure(plt, view, [f"No-data mismatches: {tested}", f"nullprobe run {args.init}, against the reference grid {args.dem[1]}",
                                 f"{extra:,} extra and {missing:,} missing cells; {drawn}"], geographic)
        fig.draw(rgba)
        entries = []            # the colours that the map shows
        if extra:
            entries.append((EXTRA_RGB, f"extra cell: data in {tested} only ({extra:,} cells)"))
        if missing:
            entries.append((MISSING_RGB, f"missing cell: no data in {tested} where {args.dem[1]} has data ({missing:,} cells)"))
        fig.legend(entries,
                   "White: no data in the reference grid." + (" Each pixel stands for several cells: solid where all are of a kind, paler where fewer are (palest: one)." if view.factor != 1 else ""))
        save(fig, png, f"mismatches of {tested} against {args.dem[1]} over the hillshade of {args.dem[1]}: "
                         f"orange = extra cell, data in {tested} only ({extra} cells); blue = missing cell, "
                         f"no data in {tested} where {args.dem[1]} has data ({missing} cells)")

    writer.finish()


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "method":
        text, marks = method_of(sys.argv[2])
        print(text)
        print("marks" if marks else "none")
        return 0
    if len(sys.argv) < 2 or sys.argv[1] != "draw":
        print("usage: quicklook_draw.py method EXPONENT | draw OPTIONS (called by quicklook.sh)", file=sys.stderr)
        return 2
    parser = argparse.ArgumentParser(prog="quicklook_draw.py draw")
    parser.add_argument("--out", required=True)
    parser.add_argument("--program", required=True, choices=["drainsort", "nullprobe"])
    parser.add_argument("--init", required=True, help="the initialization file as named")
    parser.add_argument("--exponent", help="drainsort: the exponent text of line 6")
    parser.add_argument("--dem", nargs=2, required=True, metavar=("GRID", "NAME"))
    parser.add_argument("--scale", type=float, required=True)
    parser.add_argument("--zfactor", type=float, required=True)
    parser.add_argument("--geographic", choices=["yes", "no"], required=True)
    parser.add_argument("--hillshade", required=True, metavar="PNG")
    parser.add_argument("--index", nargs=3, metavar=("GRID", "NAME", "PNG"))
    parser.add_argument("--ridge", nargs=3, metavar=("GRID", "NAME", "PNG"))
    parser.add_argument("--accum", nargs=3, metavar=("GRID", "NAME", "PNG"))
    parser.add_argument("--mismatch", nargs=4, action="append", metavar=("GRID", "NAME", "TESTED", "PNG"))
    draw(parser.parse_args(sys.argv[2:]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
