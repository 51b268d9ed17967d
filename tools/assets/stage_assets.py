#!/usr/bin/python3
"""Lays out the files compiled into the program's asset table, from Debian's font packages and the pinned npm
packages in this directory (installed by scripts/install). Runs at build time; nothing is downloaded.

    stage_assets.py --out DIR [--node-modules DIR]

DIR receives fonts/, icons/, icons/os/, icons/fig/ and icons/fig/remote/ exactly as the program serves them. Font files are copied
unmodified (web fonts only unpacked from WOFF2 by woff2_decompress); the symbol font is built here with fontTools from
the Powerline glyphs of fonts-powerline and the Codicons, at the code points the Nerd Font sets use.
"""

import argparse
import json
import logging
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))

INTER = "/usr/share/fonts/opentype/inter"
HACK = "/usr/share/fonts/truetype/hack"
POWERLINE = "/usr/share/fonts/opentype/PowerlineSymbols.otf"

# Served path -> source: ("copy", absolute path) or ("woff2", path of a WOFF2 file under node_modules).
# Inter ships as CFF-flavoured OpenType; it keeps the .ttf names the program looks up (the text system reads the
# data, not the name).
def font_sources(node_modules):
    nm = lambda *parts: os.path.join(node_modules, *parts)
    fonts = {}
    # The weights the interface draws with; the program opens every face it bundles at launch.
    for weight in ("Regular", "Medium", "SemiBold", "Bold"):
        fonts[f"fonts/inter/Inter-{weight}.ttf"] = ("copy", f"{INTER}/Inter-{weight}.otf")
    for weight in ("Regular", "Bold"):
        fonts[f"fonts/hack/HackNerdFont-{weight}.ttf"] = ("copy", f"{HACK}/Hack-{weight}.ttf")
        fonts[f"fonts/saucecode/SauceCodeProNerdFontMono-{weight}.ttf"] = (
            "copy", nm("source-code-pro", "TTF", f"SourceCodePro-{weight}.ttf"))
        fonts[f"fonts/geist/GeistMonoNerdFont-{weight}.otf"] = (
            "copy", nm("geist", "dist", "fonts", "geist-mono", f"GeistMono-{weight}.ttf"))
    # The terminal draws italic text in its fonts' own italic faces.
    for style in ("Italic", "BoldItalic"):
        fonts[f"fonts/hack/HackNerdFont-{style}.ttf"] = ("copy", f"{HACK}/Hack-{style}.ttf")
    for style, source in (("Italic", "It"), ("BoldItalic", "BoldIt")):
        fonts[f"fonts/saucecode/SauceCodeProNerdFontMono-{style}.ttf"] = (
            "copy", nm("source-code-pro", "TTF", f"SourceCodePro-{source}.ttf"))
    fonts["fonts/space/SpaceMonoNerdFontMono-Regular.ttf"] = (
        "copy", nm("@expo-google-fonts", "space-mono", "400Regular", "SpaceMono_400Regular.ttf"))
    fonts["fonts/space/SpaceMonoNerdFontMono-Bold.ttf"] = (
        "copy", nm("@expo-google-fonts", "space-mono", "700Bold", "SpaceMono_700Bold.ttf"))
    for weight, number in (("Regular", 400), ("Bold", 700)):
        fonts[f"fonts/victor/VictorMonoNerdFont-{weight}.ttf"] = (
            "woff2", nm("@fontsource", "victor-mono", "files", f"victor-mono-latin-{number}-normal.woff2"))
        fonts[f"fonts/ioskeley/IoskeleyMonoTerm-{weight}.ttf"] = (
            "woff2", nm("@fontsource", "iosevka", "files", f"iosevka-latin-{number}-normal.woff2"))
    return fonts


def fail(message):
    sys.exit(f"stage_assets: {message}")


def need_file(path, hint):
    if not os.path.isfile(path):
        fail(f"{path} is missing ({hint}); run scripts/install")


def write_bytes(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def unpack_woff2(source, target, scratch):
    woff2_decompress = shutil.which("woff2_decompress")
    if woff2_decompress is None:
        fail("woff2_decompress is missing (Debian package woff2); run scripts/install")
    # The tool writes its output beside its input: work on a copy in the scratch directory.
    packed = os.path.join(scratch, os.path.basename(source))
    shutil.copyfile(source, packed)
    subprocess.run([woff2_decompress, packed], check=True, stdout=subprocess.DEVNULL)
    write_bytes(target, read_bytes(packed[: -len(".woff2")] + ".ttf"))


# ---- the symbol font ---------------------------------------------------------------------------------------------

SYMBOLS_FAMILY = "Quorvane Symbols"
SYMBOLS_UPM = 1000
SYMBOLS_ADVANCE = 600  # one terminal cell of a typical monospaced font at this em
SYMBOLS_ASCENT = 952
SYMBOLS_DESCENT = -183


def build_symbols_font(codicons_path, target):
    try:
        import fontTools  # noqa: F401
    except ImportError:
        fail("fontTools is missing (Debian package python3-fonttools, for /usr/bin/python3); run scripts/install")
    from fontTools.fontBuilder import FontBuilder
    from fontTools.pens.cu2quPen import Cu2QuPen
    from fontTools.pens.recordingPen import DecomposingRecordingPen
    from fontTools.pens.transformPen import TransformPen
    from fontTools.pens.ttGlyphPen import TTGlyphPen
    from fontTools.ttLib import TTFont
    from fontTools.ttLib.tables.O_S_2f_2 import Panose

    logging.getLogger("fontTools").setLevel(logging.ERROR)  # the Codicons' post table has padding it warns about

    glyph_order = [".notdef"]
    glyphs = {".notdef": TTGlyphPen(None).glyph()}
    cmap = {}

    def add(code_point, glyph_set, source_name, transform, cubic):
        name = f"uni{code_point:04X}"
        outline = DecomposingRecordingPen(glyph_set)  # components would point at glyphs this font lacks
        glyph_set[source_name].draw(outline)
        pen = TTGlyphPen(None)
        target_pen = Cu2QuPen(pen, max_err=1.0, reverse_direction=True) if cubic else pen
        outline.replay(TransformPen(target_pen, transform))
        glyph_order.append(name)
        glyphs[name] = pen.glyph()
        cmap[code_point] = name

    # Powerline: drawn on a 1000 em with 517-unit cells; widened to the cell, heights kept (the separators span the
    # line from descent to ascent).
    powerline = TTFont(POWERLINE)
    powerline_glyphs = powerline.getGlyphSet()
    widen = SYMBOLS_ADVANCE / 517
    for code_point, name in sorted(powerline.getBestCmap().items()):
        if code_point >= 0xE0A0:
            add(code_point, powerline_glyphs, name, (widen, 0, 0, 1, 0, 0), cubic=True)

    # Codicons: square icons on a 300-unit em, scaled to the cell width and centred in the line.
    codicons = TTFont(codicons_path)
    codicon_glyphs = codicons.getGlyphSet()
    scale = SYMBOLS_ADVANCE / codicons["head"].unitsPerEm
    lift = (SYMBOLS_ASCENT + SYMBOLS_DESCENT - SYMBOLS_ADVANCE) / 2
    for code_point, name in sorted(codicons.getBestCmap().items()):
        if code_point >= 0xEA60 and code_point not in cmap:
            add(code_point, codicon_glyphs, name, (scale, 0, 0, scale, 0, lift), cubic=False)

    builder = FontBuilder(SYMBOLS_UPM, isTTF=True)
    builder.setupGlyphOrder(glyph_order)
    builder.setupCharacterMap(cmap)
    builder.setupGlyf(glyphs)
    metrics = {}
    glyf = builder.font["glyf"]
    for name in glyph_order:
        glyph = glyf[name]
        left = glyph.xMin if glyph.numberOfContours != 0 and hasattr(glyph, "xMin") else 0
        metrics[name] = (SYMBOLS_ADVANCE, left)
    builder.setupHorizontalMetrics(metrics)
    builder.setupHorizontalHeader(ascent=SYMBOLS_ASCENT, descent=SYMBOLS_DESCENT)
    builder.setupNameTable({
        "familyName": SYMBOLS_FAMILY,
        "styleName": "Regular",
        "uniqueFontIdentifier": f"{SYMBOLS_FAMILY} Regular",
        "fullName": f"{SYMBOLS_FAMILY} Regular",
        "psName": "QuorvaneSymbols-Regular",
        "version": "Version 1.000",
        "licenseDescription": "Powerline symbols: MIT licence. Codicons: CC BY 4.0. See fonts/symbols/LICENSE.",
    })
    builder.setupOS2(sTypoAscender=SYMBOLS_ASCENT, sTypoDescender=SYMBOLS_DESCENT, sTypoLineGap=0,
                     usWinAscent=SYMBOLS_ASCENT, usWinDescent=-SYMBOLS_DESCENT,
                     xAvgCharWidth=SYMBOLS_ADVANCE, fsType=0)
    panose = Panose()
    for field in ("bFamilyType", "bSerifStyle", "bWeight", "bContrast", "bStrokeVariation", "bArmStyle",
                  "bLetterForm", "bMidline", "bXHeight"):
        setattr(panose, field, 0)
    panose.bProportion = 9  # monospaced
    builder.font["OS/2"].panose = panose
    builder.setupPost(isFixedPitch=1)
    # A fixed date (2024-01-01, in seconds since 1904), so that the same inputs give the same bytes.
    builder.setupHead(unitsPerEm=SYMBOLS_UPM, created=3786912000, modified=3786912000)
    builder.font.recalcTimestamp = False
    os.makedirs(os.path.dirname(target), exist_ok=True)
    builder.save(target)


# ---- icons -------------------------------------------------------------------------------------------------------

def icon_source(node_modules, reference):
    drawing, _, colour = reference.partition("#")
    icon_set, name = drawing.split("/", 1)
    roots = {
        "lucide": ("lucide-static", "icons"),
        "tabler": ("@tabler", "icons", "icons", "outline"),
        "simple": ("simple-icons", "icons"),
    }
    if icon_set not in roots:
        fail(f"unknown icon set in {reference!r}")
    path = os.path.join(node_modules, *roots[icon_set], name + ".svg")
    need_file(path, f"icon {reference}")
    return icon_set, name, path, ("#" + colour) if colour else None


def brand_colours(node_modules):
    data_path = os.path.join(node_modules, "simple-icons", "data", "simple-icons.json")
    need_file(data_path, "simple-icons data")
    with open(data_path, encoding="utf-8") as f:
        entries = json.load(f)
    return {entry["slug"]: entry["hex"] for entry in entries if "slug" in entry}


def svg_text(node_modules, reference, colours):
    """The SVG as served: Lucide and Tabler drawings unchanged; Simple Icons paths filled with the brand colour."""
    icon_set, name, path, colour = icon_source(node_modules, reference)
    text = read_bytes(path).decode("utf-8")
    if icon_set == "simple":
        brand = colours.get(name)
        if brand is None:
            fail(f"simple-icons has no colour for {name}")
        text, count = re.subn(r"<svg ", f'<svg fill="#{brand}" ', text, count=1)
        if count != 1:
            fail(f"{path} has no <svg> element")
    return text, colour


FIG_PNG_SIZE = 64
# Stroke drawings use currentColor; in the completion list they sit on light and dark themes alike.
FIG_NEUTRAL = "#8b8b93"


def rasterise(svg, colour, target, scratch):
    rsvg = shutil.which("rsvg-convert")
    if rsvg is None:
        fail("rsvg-convert is missing (Debian package librsvg2-bin); run scripts/install")
    source = os.path.join(scratch, "icon.svg")
    stylesheet = os.path.join(scratch, "icon.css")
    with open(source, "w", encoding="utf-8") as f:
        f.write(svg)
    with open(stylesheet, "w", encoding="utf-8") as f:
        f.write(f"svg {{ color: {colour or FIG_NEUTRAL}; }}\n")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    subprocess.run([rsvg, "--width", str(FIG_PNG_SIZE), "--height", str(FIG_PNG_SIZE), "--keep-aspect-ratio",
                    "--stylesheet", stylesheet, "--output", target, source], check=True)


# The served path of a remote completion icon, as the program derives it from the icon's address: the address with
# every character but ASCII letters and digits replaced by "_", and the extension of its file part (after the last
# "/", before the first "?") when it is one the program keeps, else "png".
REMOTE_EXTENSIONS = ("png", "svg", "ico", "jpg", "jpeg", "webp")


def remote_icon_path(url):
    file_part = url.rsplit("/", 1)[-1].split("?", 1)[0]
    extension = file_part.rsplit(".", 1)[-1] if "." in file_part else ""
    if extension not in REMOTE_EXTENSIONS:
        extension = "png"
    safe = re.sub(r"[^A-Za-z0-9]", "_", url)
    return f"icons/fig/remote/{safe}.{extension}"


def stage_remote_icon(url, text, colour, staging, scratch):
    """An SVG address is served as SVG (its strokes in the neutral colour, as it is drawn in its own colours); any
    other as a PNG, which the program recognises by its content whatever the served name says."""
    target = os.path.join(staging, remote_icon_path(url))
    if target.endswith(".svg"):
        write_bytes(target, text.replace("currentColor", colour or FIG_NEUTRAL).encode("utf-8"))
    else:
        rasterise(text, colour, target, scratch)


# ---- main --------------------------------------------------------------------------------------------------------

def stage(out, node_modules):
    if not os.path.isdir(node_modules):
        fail(f"{node_modules} is missing; run scripts/install")
    for path in (INTER, HACK):
        if not os.path.isdir(path):
            fail(f"{path} is missing (Debian packages fonts-inter and fonts-hack); run scripts/install")
    need_file(POWERLINE, "Debian package fonts-powerline")

    staging = out + ".partial"
    shutil.rmtree(staging, ignore_errors=True)
    os.makedirs(staging)
    with tempfile.TemporaryDirectory() as scratch:
        for served, (how, source) in sorted(font_sources(node_modules).items()):
            need_file(source, f"font {served}")
            target = os.path.join(staging, served)
            if how == "copy":
                write_bytes(target, read_bytes(source))
            else:
                unpack_woff2(source, target, scratch)

        codicons = os.path.join(node_modules, "@vscode", "codicons", "dist", "codicon.ttf")
        need_file(codicons, "@vscode/codicons")
        build_symbols_font(codicons, os.path.join(staging, "fonts/symbols/SymbolsNerdFontMono-Regular.ttf"))
        write_bytes(os.path.join(staging, "fonts/symbols/LICENSE"),
                    read_bytes(os.path.join(REPO, "assets", "fonts", "symbols", "LICENSE")))

        with open(os.path.join(HERE, "icons.json"), encoding="utf-8") as f:
            icons = json.load(f)
        colours = brand_colours(node_modules)
        for name, reference in sorted(icons["interface"].items()):
            text, _ = svg_text(node_modules, reference, colours)
            write_bytes(os.path.join(staging, "icons", name + ".svg"), text.encode("utf-8"))
        for name, reference in sorted(icons["os"].items()):
            text, _ = svg_text(node_modules, reference, colours)
            write_bytes(os.path.join(staging, "icons", "os", name + ".svg"), text.encode("utf-8"))
        for name, reference in sorted(icons["fig"].items()):
            text, colour = svg_text(node_modules, reference, colours)
            rasterise(text, colour, os.path.join(staging, "icons", "fig", name + ".png"), scratch)
        for url, reference in sorted(icons["fig_remote"].items()):
            text, colour = svg_text(node_modules, reference, colours)
            stage_remote_icon(url, text, colour, staging, scratch)

    shutil.rmtree(out, ignore_errors=True)
    os.replace(staging, out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--node-modules", default=os.path.join(HERE, "node_modules"))
    args = parser.parse_args()
    stage(os.path.abspath(args.out), os.path.abspath(args.node_modules))


if __name__ == "__main__":
    main()
