// The built-in themes: one entry per file of assets/themes/, written by write_themes.mjs.
//
// `palette` holds the 20 colours of a theme taken from a published open palette (its project and licence in
// `source`); `seed` describes one of Quorvane's own palettes, which write_themes.mjs derives from a background, a
// foreground and a few tuning values (see `ownPalette` there). `keep` pins single colours of an own palette to an
// exact text. `layout` changes how a file is written: "blank-lines" (the two Quorvane themes), "terminal-first"
// (background, foreground, cursor and selection before the ANSI colours); `upperCase` writes every colour in capitals.

import { flavors } from "@catppuccin/palette";

function catppuccin(flavour) {
    const f = flavors[flavour];
    const ansi = {};
    for (const [key, entry] of Object.entries(f.ansiColors)) {
        ansi[key] = entry.normal.hex;
        ansi["bright" + key[0].toUpperCase() + key.slice(1)] = entry.bright.hex;
    }
    return {
        ...ansi,
        background: f.colors.base.hex,
        foreground: f.colors.text.hex,
        cursor: f.colors.rosewater.hex,
        selectionBackground: f.colors.overlay2.hex + "40",
    };
}

// Palette rows in the order black, red, green, yellow, blue, magenta, cyan, white, then the eight bright colours.
function ansi(normal, bright, rest) {
    const names = ["black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"];
    const palette = {};
    names.forEach((name, i) => {
        palette[name] = normal[i];
    });
    names.forEach((name, i) => {
        palette["bright" + name[0].toUpperCase() + name.slice(1)] = bright[i];
    });
    const [background, foreground, cursor, selectionBackground] = rest;
    return { ...palette, background, foreground, cursor, selectionBackground };
}

const MIT = "MIT";
const sources = {
    ayu: { project: "ayu-theme/ayu-colors", licence: MIT },
    catppuccin: { project: "catppuccin/palette (npm @catppuccin/palette 1.8.0)", licence: MIT },
    dracula: { project: "dracula/dracula-theme (draculatheme.com/spec)", licence: MIT },
    everforest: { project: "sainnhe/everforest", licence: MIT },
    flexoki: { project: "kepano/flexoki", licence: MIT },
    gruvbox: { project: "morhetz/gruvbox", licence: MIT },
    kanagawa: { project: "rebelot/kanagawa.nvim", licence: MIT },
    nord: { project: "nordtheme/nord", licence: MIT },
    rosePine: { project: "rose-pine/rose-pine-palette", licence: MIT },
    snazzy: { project: "sindresorhus/hyper-snazzy", licence: MIT },
    solarized: { project: "altercation/solarized", licence: MIT },
    tokyoNight: { project: "folke/tokyonight.nvim", licence: "Apache-2.0" },
};

export const themes = [
    {
        file: "atom-one-dark.json", name: "Atom One Dark", type: "dark",
        seed: { background: "#1f2329", foreground: "#a8afbb", saturation: 0.55, lightness: 0.64 },
        keep: { selectionBackground: "#abb2bf80" },
    },
    {
        file: "atom-one-light.json", name: "Atom One Light", type: "light",
        seed: { background: "#f8f8f9", foreground: "#393b43", saturation: 0.55, lightness: 0.45 },
    },
    {
        file: "ayu-dark.json", name: "Ayu Dark", type: "dark", source: sources.ayu,
        palette: ansi(
            ["#01060e", "#ea6c73", "#91b362", "#f9af4f", "#53bdfa", "#fae994", "#90e1c6", "#c7c7c7"],
            ["#686868", "#f07178", "#c2d94c", "#ffb454", "#59c2ff", "#ffee99", "#95e6cb", "#ffffff"],
            ["#0b0e14", "#bfbdb6", "#e6b450", "#409fff4d"]),
    },
    {
        file: "ayu-light.json", name: "Ayu Light", type: "light", source: sources.ayu,
        palette: ansi(
            ["#000000", "#ea6c6d", "#6cbf43", "#eca944", "#3199e1", "#9e75c7", "#46ba94", "#bababa"],
            ["#686868", "#f07171", "#86b300", "#f2ae49", "#399ee6", "#a37acc", "#4cbf99", "#d1d1d1"],
            ["#f8f9fa", "#5c6166", "#ffaa33", "#035bd626"]),
    },
    { file: "catppuccin-latte.json", name: "Catppuccin Latte", type: "light", source: sources.catppuccin, palette: catppuccin("latte") },
    { file: "catppuccin-mocha.json", name: "Catppuccin Mocha", type: "dark", source: sources.catppuccin, palette: catppuccin("mocha") },
    {
        file: "dracula-alucard.json", name: "Dracula Light (Alucard)", type: "light", source: sources.dracula, upperCase: true,
        palette: ansi(
            ["#1f1f1f", "#cb3a2a", "#14710a", "#846e15", "#644ac9", "#a3144d", "#036a96", "#cfcfde"],
            ["#6c664b", "#d74c3d", "#198d0c", "#9e841a", "#7862d0", "#bf185a", "#047fb4", "#fffbeb"],
            ["#fffbeb", "#1f1f1f", "#1f1f1f", "#cfcfde"]),
    },
    {
        file: "dracula.json", name: "Dracula", type: "dark", source: sources.dracula,
        palette: ansi(
            ["#21222c", "#ff5555", "#50fa7b", "#f1fa8c", "#bd93f9", "#ff79c6", "#8be9fd", "#f8f8f2"],
            ["#6272a4", "#ff6e6e", "#69ff94", "#ffffa5", "#d6acff", "#ff92df", "#a4ffff", "#ffffff"],
            ["#282a36", "#f8f8f2", "#f8f8f2", "#44475a"]),
    },
    {
        file: "everforest-dark.json", name: "Everforest Dark", type: "dark", source: sources.everforest,
        palette: ansi(
            ["#475258", "#e67e80", "#a7c080", "#dbbc7f", "#7fbbb3", "#d699b6", "#83c092", "#d3c6aa"],
            ["#859289", "#e67e80", "#a7c080", "#dbbc7f", "#7fbbb3", "#d699b6", "#83c092", "#d3c6aa"],
            ["#2d353b", "#d3c6aa", "#d3c6aa", "#543a48"]),
    },
    {
        file: "everforest-light.json", name: "Everforest Light", type: "light", source: sources.everforest,
        palette: ansi(
            ["#5c6a72", "#f85552", "#8da101", "#dfa000", "#3a94c5", "#df69ba", "#35a77c", "#e0dcc7"],
            ["#939f91", "#f85552", "#8da101", "#dfa000", "#3a94c5", "#df69ba", "#35a77c", "#f4f0d9"],
            ["#fdf6e3", "#5c6a72", "#5c6a72", "#eaedc8"]),
    },
    {
        file: "fleet-dark.json", name: "Fleet Dark", type: "dark",
        seed: { background: "#15171a", foreground: "#c9cdd3", saturation: 0.5, lightness: 0.66, selection: "opaque" },
    },
    {
        file: "fleet-purple.json", name: "Fleet Dark Purple", type: "dark",
        seed: { background: "#1a1726", foreground: "#cfcbe0", saturation: 0.55, lightness: 0.68, shift: 10, selection: "opaque" },
    },
    {
        file: "fleet-gray.json", name: "Fleet Gray", type: "light",
        seed: { background: "#eceef1", foreground: "#2b2e33", saturation: 0.5, lightness: 0.42, selection: "opaque" },
    },
    {
        file: "fleet-light.json", name: "Fleet Light", type: "light",
        seed: { background: "#fbfbfc", foreground: "#24262a", saturation: 0.5, lightness: 0.43, selection: "opaque" },
    },
    {
        file: "flexoki-dark.json", name: "Flexoki Dark", type: "dark", source: sources.flexoki,
        palette: ansi(
            ["#100f0f", "#d14d41", "#879a39", "#d0a215", "#4385be", "#ce5d97", "#3aa99f", "#878580"],
            ["#575653", "#af3029", "#66800b", "#ad8301", "#205ea6", "#a02f6f", "#24837b", "#cecdc3"],
            ["#100f0f", "#cecdc3", "#cecdc3", "#343331"]),
    },
    {
        file: "flexoki-light.json", name: "Flexoki Light", type: "light", source: sources.flexoki,
        palette: ansi(
            ["#100f0f", "#af3029", "#66800b", "#ad8301", "#205ea6", "#a02f6f", "#24837b", "#6f6e69"],
            ["#b7b5ac", "#d14d41", "#879a39", "#d0a215", "#4385be", "#ce5d97", "#3aa99f", "#cecdc3"],
            ["#fffcf0", "#100f0f", "#100f0f", "#e6e4d9"]),
    },
    {
        file: "gruvbox-dark.json", name: "Gruvbox Dark", type: "dark", source: sources.gruvbox,
        palette: ansi(
            ["#282828", "#cc241d", "#98971a", "#d79921", "#458588", "#b16286", "#689d6a", "#a89984"],
            ["#928374", "#fb4934", "#b8bb26", "#fabd2f", "#83a598", "#d3869b", "#8ec07c", "#ebdbb2"],
            ["#282828", "#ebdbb2", "#ebdbb2", "#504945"]),
    },
    {
        file: "gruvbox-light.json", name: "Gruvbox Light", type: "light", source: sources.gruvbox,
        palette: ansi(
            ["#fbf1c7", "#cc241d", "#98971a", "#d79921", "#458588", "#b16286", "#689d6a", "#7c6f64"],
            ["#928374", "#9d0006", "#79740e", "#b57614", "#076678", "#8f3f71", "#427b58", "#3c3836"],
            ["#fbf1c7", "#3c3836", "#3c3836", "#d5c4a1"]),
    },
    {
        file: "jetbrains-dark.json", name: "JetBrains Dark", type: "dark", layout: "terminal-first",
        seed: { background: "#191a1c", foreground: "#c3c7cc", saturation: 0.5, lightness: 0.63 },
        keep: { background: "#191A1CFF" },
    },
    {
        file: "jetbrains-light.json", name: "JetBrains Light", type: "light", layout: "terminal-first",
        seed: { background: "#fcfcfd", foreground: "#1f2023", saturation: 0.5, lightness: 0.42 },
    },
    {
        file: "kanagawa-dragon.json", name: "Kanagawa Dragon", type: "dark", source: sources.kanagawa,
        palette: ansi(
            ["#0d0c0c", "#c4746e", "#8a9a7b", "#c4b28a", "#8ba4b0", "#a292a3", "#8ea4a2", "#c8c093"],
            ["#a6a69c", "#e46876", "#87a987", "#e6c384", "#7fb4ca", "#938aa9", "#7aa89f", "#c5c9c5"],
            ["#181616", "#c5c9c5", "#c8c093", "#2d4f67"]),
    },
    {
        file: "kanagawa-lotus.json", name: "Kanagawa Lotus", type: "light", source: sources.kanagawa,
        palette: ansi(
            ["#1f1f28", "#c84053", "#6f894e", "#77713f", "#4d699b", "#b35b79", "#597b75", "#545464"],
            ["#8a8980", "#d7474b", "#6e915f", "#836f4a", "#6693bf", "#624c83", "#5e857a", "#43436c"],
            ["#f2ecbc", "#545464", "#43436c", "#c9cbd1"]),
    },
    {
        file: "kanagawa-wave.json", name: "Kanagawa Wave", type: "dark", source: sources.kanagawa,
        palette: ansi(
            ["#090618", "#c34043", "#76946a", "#c0a36e", "#7e9cd8", "#957fb8", "#6a9589", "#c8c093"],
            ["#727169", "#e82424", "#98bb6c", "#e6c384", "#7fb4ca", "#938aa9", "#7aa89f", "#dcd7ba"],
            ["#1f1f28", "#dcd7ba", "#c8c093", "#2d4f67"]),
    },
    {
        file: "monokai-light-sun.json", name: "Monokai Light (Filter Sun)", type: "light",
        seed: { background: "#fdf8ec", foreground: "#2c2621", saturation: 0.7, lightness: 0.41, shift: 8 },
    },
    {
        file: "monokai-light.json", name: "Monokai Light", type: "light",
        seed: { background: "#faf9f5", foreground: "#2d2a2e", saturation: 0.75, lightness: 0.42 },
    },
    {
        file: "monokai-machine.json", name: "Monokai (Filter Machine)", type: "dark",
        seed: { background: "#1d2427", foreground: "#f0f3f2", saturation: 0.7, lightness: 0.66, shift: -12 },
    },
    {
        file: "monokai-octagon.json", name: "Monokai (Filter Octagon)", type: "dark",
        seed: { background: "#272a36", foreground: "#eceae3", saturation: 0.6, lightness: 0.68, shift: 14 },
    },
    {
        file: "monokai-ristretto.json", name: "Monokai (Filter Ristretto)", type: "dark",
        seed: { background: "#2a2222", foreground: "#f2e8e6", saturation: 0.7, lightness: 0.66, shift: 4 },
    },
    {
        file: "monokai-rainbow.json", name: "Monokai (Filter Spectrum)", type: "dark",
        seed: { background: "#212121", foreground: "#f6f4f2", saturation: 0.75, lightness: 0.65, shift: -4 },
    },
    {
        file: "monokai.json", name: "Monokai", type: "dark",
        seed: { background: "#25262a", foreground: "#f1efe6", saturation: 0.85, lightness: 0.63, shift: 6 },
    },
    {
        file: "nord-dark.json", name: "Nord Dark", type: "dark", source: sources.nord,
        palette: ansi(
            ["#3b4252", "#bf616a", "#a3be8c", "#ebcb8b", "#81a1c1", "#b48ead", "#88c0d0", "#e5e9f0"],
            ["#4c566a", "#bf616a", "#a3be8c", "#ebcb8b", "#81a1c1", "#b48ead", "#8fbcbb", "#eceff4"],
            ["#2e3440", "#d8dee9", "#d8dee9", "#434c5e"]),
    },
    {
        file: "nord-light.json", name: "Nord Light", type: "light", source: sources.nord,
        palette: ansi(
            ["#3b4252", "#bf616a", "#a3be8c", "#d08770", "#5e81ac", "#b48ead", "#88c0d0", "#d8dee9"],
            ["#4c566a", "#bf616a", "#a3be8c", "#ebcb8b", "#81a1c1", "#b48ead", "#8fbcbb", "#eceff4"],
            ["#eceff4", "#2e3440", "#3b4252", "#d8dee9"]),
    },
    {
        file: "quorvane-dark.json", name: "Quorvane Dark", type: "dark", layout: "blank-lines",
        palette: ansi(
            ["#2a2a2a", "#c73649", "#6fae62", "#d4a95d", "#4f7fd1", "#c167b8", "#4fb0c6", "#d2d2d2"],
            ["#6a6a6a", "#e25566", "#82c774", "#e2bb70", "#6697e6", "#d57ccc", "#66c6d9", "#f0f0f0"],
            ["#181818", "#d2d2d2", "#d2d2d2", "#314a78"]),
    },
    {
        file: "quorvane-light.json", name: "Quorvane Light", type: "light", layout: "blank-lines",
        palette: ansi(
            ["#f5f5f5", "#b23a48", "#4f8f44", "#846e15", "#3f6fc1", "#a855a1", "#036a96", "#1f1f1f"],
            ["#8a86a8", "#cc4b5a", "#5e9e52", "#9e841a", "#5a86d6", "#c167b8", "#047fb4", "#2c2b31"],
            ["#f3f3f3", "#1f1f1f", "#1f1f1f", "#3f6fc133"]),
    },
    {
        file: "rose-pine-dawn.json", name: "Rosé Pine Dawn", type: "light", source: sources.rosePine,
        palette: ansi(
            ["#f2e9e1", "#b4637a", "#286983", "#ea9d34", "#56949f", "#907aa9", "#d7827e", "#575279"],
            ["#9893a5", "#b4637a", "#286983", "#ea9d34", "#56949f", "#907aa9", "#d7827e", "#575279"],
            ["#faf4ed", "#575279", "#cecacd", "#6e6a8614"]),
    },
    {
        file: "rose-pine-moon.json", name: "Rosé Pine Moon", type: "dark", source: sources.rosePine,
        palette: ansi(
            ["#393552", "#eb6f92", "#3e8fb0", "#f6c177", "#9ccfd8", "#c4a7e7", "#ea9a97", "#e0def4"],
            ["#6e6a86", "#eb6f92", "#3e8fb0", "#f6c177", "#9ccfd8", "#c4a7e7", "#ea9a97", "#e0def4"],
            ["#232136", "#e0def4", "#56526e", "#817c9c26"]),
    },
    {
        file: "rose-pine.json", name: "Rosé Pine", type: "dark", source: sources.rosePine,
        palette: ansi(
            ["#26233a", "#eb6f92", "#31748f", "#f6c177", "#9ccfd8", "#c4a7e7", "#ebbcba", "#e0def4"],
            ["#6e6a86", "#eb6f92", "#31748f", "#f6c177", "#9ccfd8", "#c4a7e7", "#ebbcba", "#e0def4"],
            ["#191724", "#e0def4", "#524f67", "#6e6a8633"]),
    },
    {
        file: "snazzy.json", name: "Snazzy", type: "dark", source: sources.snazzy, layout: "terminal-first",
        palette: ansi(
            ["#282a36", "#ff5c57", "#5af78e", "#f3f99d", "#57c7ff", "#ff6ac1", "#9aedfe", "#f1f1f0"],
            ["#686868", "#ff5c57", "#5af78e", "#f3f99d", "#57c7ff", "#ff6ac1", "#9aedfe", "#eff0eb"],
            ["#282a36", "#eff0eb", "#97979b", "#97979b33"]),
    },
    {
        file: "solarized-dark.json", name: "Solarized Dark", type: "dark", source: sources.solarized,
        palette: ansi(
            ["#073642", "#dc322f", "#859900", "#b58900", "#268bd2", "#d33682", "#2aa198", "#eee8d5"],
            ["#002b36", "#cb4b16", "#586e75", "#657b83", "#839496", "#6c71c4", "#93a1a1", "#fdf6e3"],
            ["#002b36", "#839496", "#93a1a1", "#073642"]),
    },
    {
        file: "solarized-light.json", name: "Solarized Light", type: "light", source: sources.solarized,
        palette: ansi(
            ["#073642", "#dc322f", "#859900", "#b58900", "#268bd2", "#d33682", "#2aa198", "#eee8d5"],
            ["#002b36", "#cb4b16", "#586e75", "#657b83", "#839496", "#6c71c4", "#93a1a1", "#fdf6e3"],
            ["#fdf6e3", "#657b83", "#586e75", "#eee8d5"]),
    },
    {
        file: "tidewater-dark.json", name: "Tidewater Dark", type: "dark",
        seed: { background: "#14212b", foreground: "#c6d6df", saturation: 0.5, lightness: 0.64, shift: -10 },
    },
    {
        file: "tidewater-light.json", name: "Tidewater Light", type: "light",
        seed: { background: "#eef4f6", foreground: "#1d3340", saturation: 0.5, lightness: 0.4, shift: -10 },
    },
    {
        file: "tokyo-day.json", name: "Tokyo Day", type: "light", source: sources.tokyoNight,
        palette: ansi(
            ["#e9e9ed", "#f52a65", "#587539", "#8c6c3e", "#2e7de9", "#9854f1", "#007197", "#6172b0"],
            ["#a1a6c5", "#f52a65", "#587539", "#8c6c3e", "#2e7de9", "#9854f1", "#007197", "#3760bf"],
            ["#e1e2e7", "#3760bf", "#3760bf", "#b7c1e3"]),
    },
    {
        file: "tokyo-night.json", name: "Tokyo Night", type: "dark", source: sources.tokyoNight,
        palette: ansi(
            ["#15161e", "#f7768e", "#9ece6a", "#e0af68", "#7aa2f7", "#bb9af7", "#7dcfff", "#a9b1d6"],
            ["#414868", "#f7768e", "#9ece6a", "#e0af68", "#7aa2f7", "#bb9af7", "#7dcfff", "#c0caf5"],
            ["#1a1b26", "#c0caf5", "#c0caf5", "#283457"]),
    },
    {
        file: "winter-day.json", name: "Winter Day", type: "light",
        seed: { background: "#f4f7fb", foreground: "#1e2836", saturation: 0.45, lightness: 0.42, shift: 6 },
    },
    {
        file: "winter-night.json", name: "Winter Night", type: "dark",
        seed: { background: "#0f1620", foreground: "#d6dfea", saturation: 0.45, lightness: 0.68, shift: 6 },
    },
    {
        file: "xcode-bare.json", name: "Xcode Bare", type: "light", layout: "terminal-first",
        seed: { background: "#ffffff", foreground: "#1c1c1e", saturation: 0.3, lightness: 0.4, selection: "opaque" },
    },
    {
        file: "xcode-civic.json", name: "Xcode Civic", type: "dark", layout: "terminal-first",
        seed: { background: "#1f2024", foreground: "#dfdfe0", saturation: 0.6, lightness: 0.66, shift: -6, selection: "opaque" },
    },
    {
        file: "xcode-default-dark.json", name: "Xcode Default Dark", type: "dark", layout: "terminal-first",
        seed: { background: "#1f1f24", foreground: "#dddde0", saturation: 0.65, lightness: 0.67, selection: "opaque" },
        keep: { selectionBackground: "#646f83" },
    },
    {
        file: "xcode-default-light.json", name: "Xcode Default Light", type: "light", layout: "terminal-first",
        seed: { background: "#ffffff", foreground: "#1d1d1f", saturation: 0.65, lightness: 0.42, selection: "opaque" },
    },
    {
        file: "xcode-dusk.json", name: "Xcode Dusk", type: "dark", layout: "terminal-first",
        seed: { background: "#1e2028", foreground: "#e4e4e6", saturation: 0.6, lightness: 0.68, shift: 12, selection: "opaque" },
    },
    {
        file: "xcode-high-contrast-dark.json", name: "Xcode High Contrast Dark", type: "dark", layout: "terminal-first",
        seed: { background: "#000000", foreground: "#ffffff", saturation: 0.9, lightness: 0.66, selection: "opaque" },
    },
    {
        file: "xcode-low-key.json", name: "Xcode Low Key", type: "light", layout: "terminal-first",
        seed: { background: "#fcfcfc", foreground: "#2b2b30", saturation: 0.35, lightness: 0.44, selection: "opaque" },
    },
    {
        file: "xcode-midnight.json", name: "Xcode Midnight", type: "dark", layout: "terminal-first",
        seed: { background: "#000000", foreground: "#f2f2f2", saturation: 0.75, lightness: 0.64, shift: -8, selection: "opaque" },
    },
    {
        file: "xcode-presentation-dark.json", name: "Xcode Presentation Dark", type: "dark", layout: "terminal-first",
        seed: { background: "#28292c", foreground: "#f2f2f4", saturation: 0.6, lightness: 0.7, selection: "opaque" },
    },
    {
        file: "xcode-presentation-light.json", name: "Xcode Presentation Light", type: "light", layout: "terminal-first",
        seed: { background: "#ffffff", foreground: "#1a1a1c", saturation: 0.65, lightness: 0.4, selection: "opaque" },
    },
    {
        file: "xcode-sunset.json", name: "Xcode Sunset", type: "light", layout: "terminal-first",
        seed: { background: "#fff8f0", foreground: "#2c231c", saturation: 0.6, lightness: 0.42, shift: 10, selection: "opaque" },
    },
];
