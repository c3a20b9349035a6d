#!/bin/bash
# Regenerates the updater's skin art (res/skin) and icon (res/icon) from
# nothing but Debian packages, byte for byte the same on every run:
#   imagemagick           (/usr/bin/convert, ImageMagick 6)
#   fonts-linuxlibertine  (Linux Libertine Bold for the logo; OFL-1.1 / GPL+FE)
#   mawk or gawk, bash, coreutils
# Usage: tools/skin/make_skin.sh [output root, default: the repository]
#
# All table art is drawn at four times its size at scale 1.0; a nine-slice
# inset of N logical pixels is 4N pixels of border here.
set -euo pipefail

IM=/usr/bin/convert
FONT_LOGO=/usr/share/fonts/opentype/linux-libertine/LinLibertine_RB.otf
[ -x "$IM" ] || { echo "needs ImageMagick: apt-get install imagemagick" >&2; exit 1; }
[ -f "$FONT_LOGO" ] || { echo "needs $FONT_LOGO: apt-get install fonts-linuxlibertine" >&2; exit 1; }

ROOT=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
SKIN=$ROOT/res/skin
ICON=$ROOT/res/icon
mkdir -p "$SKIN" "$ICON"
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT

# One thread: seeded noise is only repeatable when a single thread draws it.
export MAGICK_THREAD_LIMIT=1

# save SRC DEST: 8-bit RGBA PNG, not interlaced, no time stamps.
save() {
    "$IM" "$1" -strip -depth 8 -interlace none -define png:exclude-chunks=date,time \
        -define png:compression-level=9 PNG32:"$2"
}

# shape W H PRIMITIVE FILL OUT: FILL (an image source such as xc:#rrggbb or
# gradient:#a-#b) cut to the shape drawn by PRIMITIVE.
shape() {
    "$IM" -size "$1x$2" "$4" \( -size "$1x$2" xc:black -fill white -draw "$3" \) \
        -alpha off -compose CopyOpacity -composite "$5"
}

# stack OUT LAYER...: layers composited over each other, first at the bottom.
stack() {
    local out=$1; shift
    local args=("$1"); shift
    for l in "$@"; do args+=("$l" -compose Over -composite); done
    "$IM" "${args[@]}" "$out"
}

# vgrad W OUT H1 C0 C1 [H2 C2 ...]: vertical gradient in bands of the given heights.
vgrad() {
    local w=$1 out=$2; shift 2
    local args=() c0 h c1
    h=$1; c0=$2; c1=$3; shift 3
    args+=(-size "${w}x${h}" "gradient:$c0-$c1")
    while [ $# -ge 2 ]; do
        c0=$c1; h=$1; c1=$2; shift 2
        args+=(-size "${w}x${h}" "gradient:$c0-$c1")
    done
    "$IM" "${args[@]}" -append "$out"
}

write_geometry() {
    cat > "$W/geom.awk" <<'AWK'
# Reads one shape command a line and writes ImageMagick draw primitives (MVG)
# that fill the shapes; colours are applied later through masks.
function rnd() { seed = (seed * 16807) % 2147483647; return seed / 2147483647 }
function rr(a, b) { return a + (b - a) * rnd() }
function p(x, y) { return sprintf(" %.1f,%.1f", x, y) }
function pw(x, e) { return x <= 0 ? 0 : exp(e * log(x)) }
# A fern frond: base (bx,by), heading ang degrees (0 up, + to the right),
# length L, sideways bend at the tip as a fraction of L, pinna length P.
function frond(bx, by, ang, L, bend, P, n,   a, dx, dy, nx, ny, i, j, t, sx, sy, tx, ty, tl, side, pa, ux, uy, vx, vy, pl, s, w, ax, ay, up, dn, stem, sw, k)
{
    a = ang * PI / 180; dx = sin(a); dy = -cos(a); nx = -dy; ny = dx
    # stem as a tapering ribbon
    up = ""; dn = ""
    for (j = 0; j <= 24; j++) {
        t = j / 24
        sx = bx + L * t * dx + L * bend * t * t * nx; sy = by + L * t * dy + L * bend * t * t * ny
        tx = L * dx + 2 * L * bend * t * nx; ty = L * dy + 2 * L * bend * t * ny
        tl = sqrt(tx * tx + ty * ty); tx /= tl; ty /= tl
        sw = L * 0.011 * (1 - t) + 0.6
        up = up p(sx - ty * sw, sy + tx * sw); dn = p(sx + ty * sw, sy - tx * sw) dn
    }
    printf "path 'M%s%s Z'\n", up, dn
    for (i = 1; i <= n; i++) {
        t = 0.05 + 0.93 * i / n
        sx = bx + L * t * dx + L * bend * t * t * nx; sy = by + L * t * dy + L * bend * t * t * ny
        tx = L * dx + 2 * L * bend * t * nx; ty = L * dy + 2 * L * bend * t * ny
        tl = sqrt(tx * tx + ty * ty); tx /= tl; ty /= tl
        pl = P * pw(1 - t, 0.85) * (0.45 + 0.55 * (t * 5 < 1 ? t * 5 : 1)) * rr(0.85, 1.1)
        for (side = -1; side <= 1; side += 2) {
            pa = (78 - 30 * t + rr(-5, 5)) * PI / 180 * side
            ux = tx * cos(pa) - ty * sin(pa); uy = tx * sin(pa) + ty * cos(pa)
            vx = -uy; vy = ux
            up = ""; dn = ""
            for (k = 0; k <= 12; k++) {
                s = k / 12
                ax = sx + pl * s * ux + pl * 0.18 * s * s * tx; ay = sy + pl * s * uy + pl * 0.18 * s * s * ty
                w = pl * 0.105 * pw(sin(PI * (0.08 + 0.92 * s)), 0.55) * (0.72 + 0.28 * cos(s * PI * 11))
                up = up p(ax + vx * w, ay + vy * w); dn = p(ax - vx * w, ay - vy * w) dn
            }
            printf "path 'M%s%s Z'\n", up, dn
        }
    }
}
# A conifer: base centre (x,y), height h, half width at the foot w.
function fir(x, y, h, w,   tiers, i, f, yy, ww, l, r)
{
    tiers = int(h / (w * 0.55)) + 4
    l = ""; r = ""
    for (i = 1; i <= tiers; i++) {
        f = i / tiers
        yy = y - h + h * f
        ww = w * (0.12 + 0.88 * f) * rr(0.85, 1.15)
        r = r p(x + ww, yy) p(x + ww * rr(0.25, 0.45), yy - h / tiers * rr(0.1, 0.4))
        l = p(x - ww * rr(0.25, 0.45), yy - h / tiers * rr(0.1, 0.4)) p(x - ww, yy) l
    }
    printf "path 'M%s%s%s%s Z'\n", p(x, y - h - h * 0.04), r, p(x + w * 0.1, y + 2) p(x - w * 0.1, y + 2), l
}
# A row of conifers between x0 and x1 on a ground line at y that rises by
# dip towards both ends (a hollow); heights around h, spacing around gap.
function ridge(x0, x1, y, h, gap, dip,   x, hh, f, b, g)
{
    for (x = x0; x < x1; x += gap * rr(0.45, 1.25)) {
        f = (x - 800) / 800; b = y - dip * f * f
        hh = h * rr(0.5, 1.2) * (1 + 0.35 * f * f)
        fir(x, b + rr(-h * 0.05, h * 0.1), hh, hh * rr(0.16, 0.23))
    }
    g = ""
    for (x = x0 - 40; x <= x1 + 40; x += 20) { f = (x - 800) / 800; g = g p(x, y - dip * f * f + rr(-2, 2)) }
    printf "path 'M%s%s%s Z'\n", g, p(x1 + 40, 600), p(x0 - 40, 600)
}
# Rolling ground: a bumpy line at y rising by dip towards both ends.
function ground(y, dip, bump,   x, f, g)
{
    g = ""
    for (x = -40; x <= 1640; x += 8) { f = (x - 800) / 800; g = g p(x, y - dip * f * f + bump * sin(x / 37) * sin(x / 91) + rr(-bump, bump) * 0.3) }
    printf "path 'M%s%s%s Z'\n", g, p(1640, 700), p(-40, 700)
}
# A gnarled trunk from the ground (x,y) up to height h, width w at the foot,
# leaning by lean px at the top; nb branches, each ending in a tuft of
# leaves of size lf (0: bare).
function trunk(x, y, h, w, lean, nb, lf,   j, t, cx, cy, ww, l, r, i, bt, bl, ba, bs, m, q, qx, qy, bw, ll, rr2)
{
    l = ""; r = ""
    for (j = 0; j <= 40; j++) {
        t = j / 40
        cx = x + lean * t * t + sin(t * 9 + x) * w * 0.05
        cy = y - h * t
        ww = w * (1 - 0.5 * t) * (1 + 0.8 * pw(1 - t * 5, 2)) / 2
        r = r p(cx + ww * rr(0.97, 1.03), cy); l = p(cx - ww * rr(0.97, 1.03), cy) l
    }
    if (wood) printf "path 'M%s%s Z'\n", r, l
    for (i = 0; i < nb; i++) {
        bt = rr(0.4, 0.92)
        cx = x + lean * bt * bt; cy = y - h * bt
        bs = (i % 2) ? -1 : 1
        ba = rr(40, 70) * PI / 180
        bl = h * rr(0.14, 0.26) * (1.1 - bt * 0.5)
        bw = w * (1 - 0.5 * bt) * rr(0.2, 0.3)
        ll = ""; rr2 = ""
        for (m = 0; m <= 10; m++) {
            q = m / 10
            qx = cx + bs * bl * q * sin(ba - q * 0.25); qy = cy - bl * q * cos(ba - q * 0.25)
            rr2 = rr2 p(qx, qy - bw * (1 - 0.7 * q)); ll = p(qx, qy + bw * (1 - 0.7 * q)) ll
        }
        if (wood) printf "path 'M%s%s Z'\n", rr2, ll
        if (lf > 0) { quiet = !leaves; canopy(qx, qy, lf * 2.2, lf * 1.3, 110, lf * 0.26); quiet = 0 }
    }
}
# Small fronds and grass scattered along a ground line like ground(y, dip).
function tufts(x0, x1, y, dip, n,   i, x, f, L, a)
{
    for (i = 0; i < n; i++) {
        x = rr(x0, x1); f = (x - 800) / 800; L = rr(28, 75); a = rr(-55, 55)
        frond(x, y - dip * f * f + rr(0, 8), a, L, (a < 0 ? -1 : 1) * rr(0.2, 0.6), L * 0.3, 9)
    }
}
# A cloud of leaves: n ellipses scattered around (x,y) within rx, ry.
function canopy(x, y, rx, ry, n, sz,   i, a, d, ex, ey, s, e)
{
    for (i = 0; i < n; i++) {
        a = rr(0, 2 * PI); d = sqrt(rnd())
        ex = x + cos(a) * rx * d; ey = y + sin(a) * ry * d
        s = sz * rr(0.5, 1.2); e = s * rr(0.6, 0.9)
        if (!quiet) printf "ellipse %.1f,%.1f %.1f,%.1f 0,360\n", ex, ey, s, e
    }
}
function motes(x0, y0, x1, y1, n, sz,   i, cx, cy, s)
{
    for (i = 0; i < n; i++) { cx = rr(x0, x1); cy = rr(y0, y1); s = sz * rr(0.4, 1.0); printf "circle %.1f,%.1f %.1f,%.1f\n", cx, cy, cx + s, cy }
}
BEGIN { PI = atan2(0, -1); seed = 1; wood = 1; leaves = 1; quiet = 0 }
# "parts wood leaves": which parts of the trees to draw (the random draws stay the same)
$1 == "parts"  { wood = $2; leaves = $3 }
$1 == "seed"   { seed = $2 }
$1 == "frond"  { frond($2, $3, $4, $5, $6, $7, $8) }
$1 == "fir"    { fir($2, $3, $4, $5) }
$1 == "ridge"  { ridge($2, $3, $4, $5, $6, $7) }
$1 == "ground" { ground($2, $3, $4) }
$1 == "trunk"  { trunk($2, $3, $4, $5, $6, $7, $8) }
$1 == "tufts"  { tufts($2, $3, $4, $5, $6) }
$1 == "canopy" { canopy($2, $3, $4, $5, $6, $7) }
$1 == "motes"  { motes($2, $3, $4, $5, $6, $7) }
AWK
}
write_geometry

# Palette
BACKDROP='#120f0d'      # the window's interior; the program reads it back from the frame's centre
RIM='#0a0706'
GOLD_HI='#f8dc90'
GOLD='#d9a84a'
GOLD_LO='#7a5420'

# ---------------------------------------------------------------- window frame
# 512 x 512, 80 px slices. Rounded outer corners (transparent outside), a dark
# rim, a gold edge lit from above, a dark bevel, a dim gold hairline and the
# flat interior, which must stay exactly the backdrop colour.
frame() {
    local d=$W/frame; mkdir -p "$d"
    shape 512 512 "roundrectangle 0,0 511,511 40,40" "xc:$RIM" "$d/1.png"
    vgrad 512 "$d/g.png" 60 "$GOLD_HI" "$GOLD" 392 "#b0802e" 60 "$GOLD_LO"
    shape 512 512 "roundrectangle 5,5 506,506 35,35" "$d/g.png" "$d/2.png"
    vgrad 512 "$d/b.png" 40 '#3e2d1e' '#2a1e14' 432 '#211710' 40 '#1a120c'
    shape 512 512 "roundrectangle 10,10 501,501 30,30" "$d/b.png" "$d/3.png"
    shape 512 512 "roundrectangle 24,24 487,487 18,18" "xc:$RIM" "$d/4.png"
    vgrad 512 "$d/h.png" 256 '#8a6a38' '#5a4224' 256 '#5a4224' '#3e2c18'
    shape 512 512 "roundrectangle 26,26 485,485 16,16" "$d/h.png" "$d/5.png"
    shape 512 512 "roundrectangle 29,29 482,482 13,13" "xc:$BACKDROP" "$d/6.png"
    # a soft inner shadow that has died out long before the 80 px slice line
    "$IM" -size 512x512 xc:white -fill black -draw "roundrectangle 29,29 482,482 13,13" \
        -blur 0x7 \( -size 512x512 xc:black -fill white -draw "roundrectangle 29,29 482,482 13,13" \) \
        -compose Multiply -composite -evaluate multiply 0.6 "$d/sm.png"
    "$IM" -size 512x512 xc:black "$d/sm.png" -alpha off -compose CopyOpacity -composite "$d/7.png"
    stack "$d/all.png" "$d/1.png" "$d/2.png" "$d/3.png" "$d/4.png" "$d/5.png" "$d/6.png" "$d/7.png"
    "$IM" "$d/all.png" -fill "$BACKDROP" -draw "rectangle 64,64 447,447" "$d/all.png"
    save "$d/all.png" "$SKIN/WINDOW_FRAME.png"
}

# ---------------------------------------------------------------- title band
# 1112 x 120, 232 px end slices; the middle is stretched sideways, so it only
# varies from top to bottom. A gold rule along the foot ends in small
# diamonds inside the end slices.
title_band() {
    local d=$W/title; mkdir -p "$d"
    vgrad 1112 "$d/g.png" 8 '#5e4429' '#3e2c1c' 100 '#281c13' 12 '#1e150e'
    shape 1112 120 "roundrectangle 0,0 1111,140 18,18" "$d/g.png" "$d/1.png"
    # the rule fades out over the outer 200 px of each end
    "$IM" \( -size 120x200 gradient:black-white -rotate -90 \) -size 712x120 xc:white \
        \( -size 120x200 gradient:black-white -rotate 90 \) +append "$d/fade.png"
    "$IM" -size 1112x120 xc:black -fill white -draw "rectangle 0,107 1111,110" "$d/fade.png" \
        -compose Multiply -composite "$d/rulem.png"
    "$IM" -size 1112x120 xc:'#f4cc66' "$d/rulem.png" -alpha off -compose CopyOpacity -composite "$d/rule.png"
    "$IM" "$d/rulem.png" -blur 0x7 -evaluate multiply 0.9 "$d/glowm.png"
    "$IM" -size 1112x120 xc:'#e8a840' "$d/glowm.png" -alpha off -compose CopyOpacity -composite "$d/glow.png"
    "$IM" -size 1112x120 xc:none -fill "$RIM" -draw "rectangle 0,113 1111,119" "$d/foot.png"
    "$IM" -size 1112x120 xc:none -fill '#f8d878' -stroke '#4a300e' -strokewidth 2 \
        -draw "polygon 210,109 222,97 234,109 222,121" -draw "polygon 878,109 890,97 902,109 890,121" "$d/dia.png"
    stack "$d/all.png" "$d/1.png" "$d/glow.png" "$d/foot.png" "$d/rule.png" "$d/dia.png"
    save "$d/all.png" "$SKIN/TITLE_BAND.png"
}

# ---------------------------------------------------------------- feed pane
# 512 x 512, 56 px slices: a recessed dark well with a thin bronze border.
inner_pane() {
    local d=$W/pane; mkdir -p "$d"
    shape 512 512 "roundrectangle 0,0 511,511 24,24" "xc:$RIM" "$d/1.png"
    vgrad 512 "$d/g.png" 256 '#6a4e2a' '#4a3620' 256 '#4a3620' '#3a2a18'
    shape 512 512 "roundrectangle 3,3 508,508 21,21" "$d/g.png" "$d/2.png"
    shape 512 512 "roundrectangle 7,7 504,504 17,17" "xc:#050404" "$d/3.png"
    shape 512 512 "roundrectangle 9,9 502,502 15,15" "xc:#0d0b0a" "$d/4.png"
    # shade falling from the top edge into the well
    "$IM" -size 512x512 xc:white -fill black -draw "roundrectangle 9,17 502,518 15,15" -blur 0x8 \
        \( -size 512x512 xc:black -fill white -draw "roundrectangle 9,9 502,502 15,15" \) \
        -compose Multiply -composite -evaluate multiply 0.8 "$d/sm.png"
    "$IM" -size 512x512 xc:black "$d/sm.png" -alpha off -compose CopyOpacity -composite "$d/5.png"
    stack "$d/all.png" "$d/1.png" "$d/2.png" "$d/3.png" "$d/4.png" "$d/5.png"
    "$IM" "$d/all.png" -fill '#0d0b0a' -draw "rectangle 56,56 455,455" "$d/all.png"
    save "$d/all.png" "$SKIN/INNER_PANE.png"
}

# ---------------------------------------------------------------- progress bar
# BAR_FRAME 460 x 56 with 32 px end slices: a pill-shaped trough with a gold
# edge and a faint gold halo; the fill sits 12 px inside it.
bar_frame() {
    local d=$W/bar; mkdir -p "$d"
    "$IM" -size 460x56 xc:black -fill white -draw "roundrectangle 3,3 456,52 25,25" -blur 0x3 \
        -evaluate multiply 0.55 "$d/halom.png"
    "$IM" -size 460x56 xc:'#f0b850' "$d/halom.png" -alpha off -compose CopyOpacity -composite "$d/1.png"
    shape 460 56 "roundrectangle 4,4 455,51 24,24" "xc:$RIM" "$d/2.png"
    vgrad 460 "$d/g.png" 14 "$GOLD_HI" "$GOLD" 28 '#a87a30' 14 "$GOLD_LO"
    shape 460 56 "roundrectangle 6,6 453,49 22,22" "$d/g.png" "$d/3.png"
    vgrad 460 "$d/t.png" 24 '#030202' '#0a0807' 32 '#0e0b09'
    shape 460 56 "roundrectangle 9,9 450,46 19,19" "$d/t.png" "$d/4.png"
    stack "$d/all.png" "$d/1.png" "$d/2.png" "$d/3.png" "$d/4.png"
    save "$d/all.png" "$SKIN/BAR_FRAME.png"
}

# BAR_FILL 64 x 32, stretched whole: molten gold with a glossy upper band.
bar_fill() {
    local d=$W/fill; mkdir -p "$d"
    vgrad 64 "$d/g.png" 3 '#fff4c8' '#ffe49a' 9 '#f6c85a' 6 '#e6a83a' 10 '#c0802a' 4 '#8a5618'
    "$IM" "$d/g.png" \( -size 64x32 xc:none -fill '#ffffff60' -draw "rectangle 0,4 63,7" -blur 0x1 \) \
        -compose Over -composite "$d/all.png"
    save "$d/all.png" "$SKIN/BAR_FILL.png"
}

# ---------------------------------------------------------------- buttons
# 384 x 112 with 32 px slices. The body is inset 4 px so that a shadow or a
# glow has room around it.
# button NAME HALO_COLOUR HALO_STRENGTH BORDER_TOP BORDER_BOTTOM FILL_TOP FILL_MID FILL_BOTTOM SHEEN PRESSED
button() {
    local name=$1 halo=$2 hs=$3 bt=$4 bb=$5 ft=$6 fm=$7 fb=$8 sheen=$9 pressed=${10}
    local d=$W/btn_$name; mkdir -p "$d"
    "$IM" -size 384x112 xc:black -fill white -draw "roundrectangle 4,5 379,108 20,20" -blur 0x3 \
        -evaluate multiply "$hs" "$d/halom.png"
    "$IM" -size 384x112 xc:"$halo" "$d/halom.png" -alpha off -compose CopyOpacity -composite "$d/1.png"
    shape 384 112 "roundrectangle 4,4 379,107 20,20" "xc:$RIM" "$d/2.png"
    vgrad 384 "$d/b.png" 56 "$bt" "$bb" 56 "$bb" "$bt"
    shape 384 112 "roundrectangle 6,6 377,105 18,18" "$d/b.png" "$d/3.png"
    shape 384 112 "roundrectangle 10,10 373,101 14,14" "xc:#120c08" "$d/4.png"
    vgrad 384 "$d/f.png" 56 "$ft" "$fm" 56 "$fm" "$fb"
    shape 384 112 "roundrectangle 11,11 372,100 13,13" "$d/f.png" "$d/5.png"
    if [ "$pressed" = 1 ]; then
        # pushed in: shade along the top and left inner edge
        "$IM" -size 384x112 xc:white -fill black -draw "roundrectangle 15,19 380,112 13,13" -blur 0x5 \
            \( -size 384x112 xc:black -fill white -draw "roundrectangle 11,11 372,100 13,13" \) \
            -compose Multiply -composite -evaluate multiply 0.75 "$d/sm.png"
        "$IM" -size 384x112 xc:black "$d/sm.png" -alpha off -compose CopyOpacity -composite "$d/6.png"
    else
        # raised: a soft highlight just under the top edge
        "$IM" -size 384x112 xc:black -fill white -draw "roundrectangle 16,13 367,40 10,10" -blur 0x4 \
            \( -size 384x112 xc:black -fill white -draw "roundrectangle 11,11 372,100 13,13" \) \
            -compose Multiply -composite -evaluate multiply "$sheen" "$d/sm.png"
        "$IM" -size 384x112 xc:'#ffe0a0' "$d/sm.png" -alpha off -compose CopyOpacity -composite "$d/6.png"
    fi
    stack "$d/all.png" "$d/1.png" "$d/2.png" "$d/3.png" "$d/4.png" "$d/5.png" "$d/6.png"
    save "$d/all.png" "$SKIN/BUTTON_$name.png"
}
buttons() {
    button NORMAL   '#000000' 0.55 '#f0cc78' '#8a6226' '#5a4026' '#3e2c1a' '#2a1d12' 0.22 0
    button HOVER    '#ffc45a' 0.85 '#fff0b0' '#c08c3a' '#7a5630' '#523a22' '#38271a' 0.30 0
    button PRESSED  '#000000' 0.35 '#8a6226' '#e0b868' '#1c130c' '#2a1e14' '#3a2a1c' 0 1
    button DISABLED '#000000' 0.45 '#6e665c' '#4a443c' '#38332e' '#2e2a26' '#262320' 0.06 0
}

# ---------------------------------------------------------------- scroll bar
# Slim vertical pills; the 24 px end slices hold the rounded caps.
scroll_bar() {
    local d=$W/scroll; mkdir -p "$d"
    shape 40 384 "roundrectangle 12,6 27,377 7.5,7.5" "xc:#050404" "$d/t1.png"
    shape 40 384 "roundrectangle 14,8 25,375 5.5,5.5" "xc:#1c1510" "$d/t2.png"
    stack "$d/track.png" "$d/t1.png" "$d/t2.png"
    save "$d/track.png" "$SKIN/SCROLL_TRACK.png"
    # the thumb: a gold rod, lit from the left
    "$IM" xc:"$GOLD_LO" xc:'#e8c070' xc:'#f8e0a0' xc:'#d0a048' xc:'#a07430' xc:"$GOLD_LO" +append \
        -filter Triangle -resize 22x1! -scale 22x168! "$d/rod.png"
    "$IM" -size 40x168 xc:none "$d/rod.png" -geometry +9+0 -composite "$d/rodw.png"
    shape 40 168 "roundrectangle 8,2 31,165 11.5,11.5" "xc:#0a0604" "$d/g1.png"
    "$IM" "$d/rodw.png" \( -size 40x168 xc:black -fill white -draw "roundrectangle 9,3 30,164 10.5,10.5" \) \
        -alpha off -compose CopyOpacity -composite "$d/g2.png"
    stack "$d/grab.png" "$d/g1.png" "$d/g2.png"
    save "$d/grab.png" "$SKIN/SCROLL_GRABBER.png"
}

# ---------------------------------------------------------------- title glyphs
# glyph OUT SIZE PRIMITIVES COLOUR [DISC_FILL DISC_RING]: a stroked glyph with a
# dark outline, optionally on a round plate.
glyph() {
    local out=$1 sz=$2 prim=$3 col=$4 disc=${5:-} ring=${6:-} c=$((${2} / 2))
    local args=(-size "${sz}x${sz}" xc:none)
    if [ -n "$disc" ]; then
        args+=(\( -size "${sz}x${sz}" xc:none -fill '#00000090' -draw "circle $c,$((c + 2)) $c,$((c * 2 - 3))" -blur 0x2 \)
               -compose Over -composite
               -fill "$disc" -stroke "$ring" -strokewidth 3 -draw "circle $c,$c $c,$((c * 2 - 7))")
    fi
    args+=(\( -size "${sz}x${sz}" xc:none -stroke '#1a0800' -strokewidth 14 -fill none -draw "stroke-linecap round $prim" -blur 0x1.5 \)
           -compose Over -composite
           \( -size "${sz}x${sz}" xc:none -stroke "$col" -strokewidth 7 -fill none -draw "stroke-linecap round $prim" \)
           -compose Over -composite)
    "$IM" "${args[@]}" "$out"
}
close_minus() {
    local d=$W/glyphs; mkdir -p "$d"
    local x="line 29,29 59,59 line 59,29 29,59"
    local xp="line 29,31 59,61 line 59,31 29,61"
    glyph "$d/c0.png" 88 "$x" '#e8c068'
    glyph "$d/c1.png" 88 "$x" '#fff2cc' '#7a2c18' '#e0a850'
    glyph "$d/c2.png" 88 "$xp" '#d8b070' '#3e140a' '#9a7030'
    glyph "$d/c3.png" 88 "$x" '#6a6050'
    "$IM" "$d/c3.png" -channel A -evaluate multiply 0.6 +channel "$d/c3.png"
    "$IM" "$d/c0.png" "$d/c1.png" "$d/c2.png" "$d/c3.png" +append "$d/close.png"
    save "$d/close.png" "$SKIN/CLOSE_X.png"
    glyph "$d/minus.png" 80 "line 25,40 55,40" '#e8c068'
    save "$d/minus.png" "$SKIN/BTN_MINUS.png"
}

# ---------------------------------------------------------------- divider
# 424 x 32 with 36 px end slices: a glowing gold thread that tapers to points.
divider() {
    local d=$W/div; mkdir -p "$d"
    "$IM" -size 424x32 xc:black -fill white -draw "polygon 2,18.5 36,16.5 388,16.5 422,18.5 388,20.5 36,20.5" "$d/line.png"
    "$IM" -size 424x32 xc:black -fill white -draw "rectangle 36,17 388,20" -draw "polygon 6,18.5 36,15 36,22" \
        -draw "polygon 418,18.5 388,15 388,22" -blur 0x5 -evaluate multiply 0.8 "$d/glowm.png"
    "$IM" -size 424x32 xc:'#f0a838' "$d/glowm.png" -alpha off -compose CopyOpacity -composite "$d/1.png"
    "$IM" -size 424x32 xc:black -fill white -draw "rectangle 36,21 388,23" -draw "polygon 4,19 36,21 36,23" \
        -draw "polygon 420,19 388,21 388,23" -blur 0x0.7 -evaluate multiply 0.8 "$d/shm.png"
    "$IM" -size 424x32 xc:"$RIM" "$d/shm.png" -alpha off -compose CopyOpacity -composite "$d/2.png"
    "$IM" -size 424x32 xc:'#ffe08a' "$d/line.png" -alpha off -compose CopyOpacity -composite "$d/3.png"
    stack "$d/all.png" "$d/1.png" "$d/2.png" "$d/3.png"
    save "$d/all.png" "$SKIN/DIVIDER.png"
}

# ---------------------------------------------------------------- banner
# 1600 x 500 baseline JPEG: a twilight hollow of firs, old trees and ferns.
# The window shows it decoded at 0.3625 and cropped to rows 33..447 (stored),
# full width, with the logo over the middle and the lower half fading into
# the backdrop; so the light, the framing trees and the ferns sit in the
# upper and outer parts.
BW=1600; BH=500
# mask NAME [BLUR]: shape commands on stdin -> white-on-black mask
mask() {
    { echo "viewbox 0 0 $BW $BH"; echo "fill white"; awk -f "$W/geom.awk"; } > "$W/bn/$1.mvg"
    "$IM" -background black "mvg:$W/bn/$1.mvg" -alpha off -colorspace gray ${2:+-blur 0x$2} "$W/bn/$1.png"
}
# band NAME Y0 Y1 BLUR: a soft horizontal band (mist)
band() {
    "$IM" -size ${BW}x${BH} xc:black -fill white -draw "rectangle -10,$2 1610,$3" -blur "0x$4" "$W/bn/$1.png"
}
# paint MASK COLOUR [OPACITY%] [COMPOSE]: lay the colour through the mask onto the scene
paint() {
    local op=${3:-100} comp=${4:-Over}
    "$IM" "$W/bn/scene.png" \( -size ${BW}x${BH} xc:"$2" \( "$W/bn/$1.png" -evaluate multiply "$(awk "BEGIN{print $op/100}")" \) \
        -alpha off -compose CopyOpacity -composite \) -compose "$comp" -composite "$W/bn/scene.png"
}
# paintt MASK COLOUR OPACITY% TEXTURE%: as paint, the colour mottled by the
# shared plasma texture so that a fill reads as brushwork, not flat colour
paintt() {
    "$IM" "$W/bn/scene.png" \( -size ${BW}x${BH} xc:"$2" \( "$W/bn/tex.png" +level $((50 - $4 / 2))%,$((50 + $4 / 2))% \) \
        -compose Overlay -composite \( "$W/bn/$1.png" -evaluate multiply "$(awk "BEGIN{print $3/100}")" \) \
        -alpha off -compose CopyOpacity -composite \) -compose Over -composite "$W/bn/scene.png"
}
# rim MASK DX BLUR OUT: the edges of a mask that face the light in the middle
rim() {
    "$IM" -size ${BW}x${BH} xc:black \( "$W/bn/$1.png" -crop 800x${BH}+0+0 +repage \) -geometry -$2+0 -composite \
        \( "$W/bn/$1.png" -crop 800x${BH}+800+0 +repage \) -geometry +$((800 + $2))+0 -composite -negate "$W/bn/shift.png"
    "$IM" "$W/bn/$1.png" "$W/bn/shift.png" -compose Multiply -composite -blur "0x$3" "$W/bn/$4.png"
}
banner() {
    mkdir -p "$W/bn"
    local B=$W/bn
    "$IM" -seed 5 -size 400x125 plasma:grey50-grey50 -colorspace gray -blur 0x1 -resize ${BW}x${BH}! \
        -normalize "$B/tex.png"
    # sky: dusk above, embers at the horizon (about row 235)
    vgrad $BW "$B/scene.png" 70 '#1e1232' '#352046' 70 '#62385a' 50 '#a85a58' 45 '#e8945a' 20 '#f8b468' \
        245 '#6a3a3c'
    # long thin clouds, lit from below
    "$IM" -seed 11 -size 200x250 plasma:grey50-grey50 -colorspace gray -blur 0x2 -resize ${BW}x${BH}! \
        -level 45%,75% \( -size ${BW}x${BH} gradient:white-black -level 0%,60% \) -compose Multiply -composite "$B/clouds.png"
    paint clouds '#e09080' 40
    # the glow behind the hills
    "$IM" -size 1400x1400 radial-gradient:'#ffc870'-black -level 0,78% -resize 1400x520! "$B/glowc.png"
    "$IM" "$B/scene.png" \( -size ${BW}x${BH} xc:black "$B/glowc.png" -geometry +100-35 -compose Over -composite \
        \( -size 600x600 radial-gradient:'#fff0c0'-black -level 0,90% -resize 600x300! \) -geometry +500+80 -compose Screen -composite \
        \) +geometry -compose Screen -composite "$B/scene.png"
    # rays fanning up from the glow
    awk 'BEGIN { s = 5; print "viewbox 0 0 1600 500"; print "fill white"
        for (i = 0; i < 15; i++) { s = (s * 16807) % 2147483647
            a = (-75 + 150 * i / 14 + (s / 2147483647 - 0.5) * 8) * 3.14159265 / 180; w = 0.02 + 0.03 * ((s % 97) / 97)
            printf "polygon 800,225 %.1f,%.1f %.1f,%.1f\n", 800 + 800 * sin(a - w), 225 - 800 * cos(a - w), 800 + 800 * sin(a + w), 225 - 800 * cos(a + w) } }' > "$B/rays.mvg"
    "$IM" -background black "mvg:$B/rays.mvg" -alpha off -colorspace gray -blur 0x12 \
        \( -size ${BW}x${BH} radial-gradient:white-black -level 0,65% -roll +0-50 \) -compose Multiply -composite "$B/rays.png"
    paint rays '#ffe0a0' 22 Screen
    # broad brushwork in the sky
    "$IM" "$B/scene.png" -kuwahara 2 "$B/scene.png"
    # far hills of firs, mist, nearer firs, mist
    printf 'seed 21\nridge -60 1660 262 70 18 60\n' | mask far 1.4
    paintt far '#9a5e6c' 100 30
    band mist1 248 276 14; paint mist1 '#ffc890' 55
    printf 'seed 22\nridge -60 1660 298 110 28 100\n' | mask mid 0.9
    paintt mid '#4a2a3e' 100 40
    band mist2 282 322 16; paint mist2 '#e09a70' 45
    # tall trunks of the middle distance
    local mt='trunk 250 360 460 26 10 3 16\ntrunk 335 370 460 18 -8 2 14\ntrunk 455 362 460 14 6 2 12\ntrunk 1160 362 460 16 -6 2 12\ntrunk 1265 370 460 22 8 3 14\ntrunk 1370 360 460 28 -10 3 16\n'
    printf "seed 31\nparts 1 0\n$mt" | mask trunks2 1
    printf "seed 31\nparts 0 1\n${mt}seed 32\ncanopy 330 10 260 50 700 9\ncanopy 1280 10 260 50 700 9\n" | mask canopy2
    "$IM" "$B/canopy2.png" -seed 33 -spread 3 -blur 0x1.2 "$B/canopy2.png"
    paintt trunks2 '#321c2a' 100 40
    paintt canopy2 '#321e30' 100 50
    band mist3 318 360 18; paint mist3 '#b8786a' 40
    # the floor of the hollow
    printf 'seed 41\nground 352 50 5\n' | mask ground 1
    paintt ground '#221816' 100 50
    # where the light pools on the floor, and the small growth along its edge
    "$IM" -size ${BW}x${BH} xc:black \( -size 900x900 radial-gradient:white-black -resize 900x160! -level 0,80% \) \
        -geometry +350+300 -compose Over -composite "$B/pool.png"
    "$IM" "$B/pool.png" "$B/ground.png" -compose Multiply -composite "$B/pool.png"
    paint pool '#b07848' 45 Screen
    printf 'seed 45\ntufts -20 1620 356 50 70\n' | mask tufts 0.6
    paintt tufts '#2c2a1a' 100 40
    # ferns in the middle distance, lit by the glow
    printf 'seed 51\nfrond 560 380 -35 150 -0.5 40 18\nfrond 585 385 -5 140 -0.3 38 18\nfrond 610 380 30 160 0.5 42 18\nfrond 975 378 -45 120 -0.6 34 16\nfrond 1010 384 -12 165 -0.35 44 18\nfrond 1050 380 40 140 0.55 38 16\nfrond 1075 386 65 100 0.5 28 14\nfrond 760 400 -40 110 -0.4 30 16\nfrond 840 400 40 110 0.4 30 16\n' | mask fern2 0.7
    rim fern2 2 1 fern2rim
    paintt fern2 '#3a4426' 100 50
    paint fern2rim '#c8a050' 50
    # the great trees that frame the hollow
    local nt='trunk 60 520 620 95 70 6 34\ntrunk 1545 520 620 100 -75 6 34\ntrunk 190 520 620 40 -20 3 24\n'
    printf "seed 61\nparts 1 0\n$nt" | mask trunks1
    printf "seed 61\nparts 0 1\n${nt}seed 62\ncanopy 120 -10 340 80 1800 10\ncanopy 1480 -10 340 80 1800 10\ncanopy 10 120 90 130 600 10\ncanopy 1590 120 90 130 600 10\ncanopy 300 40 90 45 300 9\ncanopy 1300 40 90 45 300 9\n" | mask canopy1
    "$IM" "$B/canopy1.png" -seed 63 -spread 3 -blur 0x1 "$B/canopy1.png"
    "$IM" "$B/trunks1.png" "$B/canopy1.png" -compose Lighten -composite "$B/near.png"
    rim near 4 2 rimn
    paintt near '#140d0c' 100 40
    paint rimn '#d89450' 50
    # ferns in front
    printf 'seed 71\nfrond 120 520 20 380 0.55 100 24\nfrond 40 520 45 320 0.5 85 22\nfrond 260 520 60 280 0.6 75 20\nfrond 1490 520 -25 400 -0.5 105 24\nfrond 1575 520 -52 300 -0.45 80 22\nfrond 1350 525 -70 250 -0.65 70 20\nfrond 420 530 40 220 0.5 60 20\nfrond 1230 535 -35 200 -0.45 55 18\n' | mask fern1 0.6
    rim fern1 2 1 fernrim
    paintt fern1 '#1a2212' 100 60
    paint fernrim '#c0a048' 50
    "$IM" "$B/scene.png" -kuwahara 1 "$B/scene.png"
    # brush strokes over the whole canvas
    "$IM" -seed 9 -size ${BW}x${BH} xc:grey50 -attenuate 1 +noise Random -colorspace gray -blur 0x2.5 \
        -motion-blur 0x12+12 -normalize "$B/strokes.png"
    "$IM" "$B/scene.png" \( "$B/strokes.png" +level 46%,54% \) -compose Overlay -composite "$B/scene.png"
    # fireflies
    printf 'seed 81\nmotes 240 110 1360 420 56 4\n' | mask motes
    "$IM" "$B/motes.png" -blur 0x6 -level 0,40% "$B/motesglow.png"
    paint motesglow '#ffc850' 70 Screen
    "$IM" "$B/motes.png" -blur 0x1 "$B/motes.png"
    paint motes '#fff0b0' 100 Screen
    # a touch more colour, and the corners sink into shadow
    "$IM" "$B/scene.png" -modulate 103,114,100 \( -size 2000x2000 radial-gradient:white-black -resize 2000x760! \
        -gravity center -crop ${BW}x${BH}+0+0 +repage -level 0,55% +level 55%,100% \) -compose Multiply -composite "$B/scene.png"
    "$IM" "$B/scene.png" -strip -interlace none -sampling-factor 1x1 -quality 92 "JPEG:$SKIN/BANNER.jpg"
}

# ---------------------------------------------------------------- logo
# 840 x 192 on transparency: "Fernhollow" in gold with a dark outline, a
# soft shadow and a faint warm halo so that it holds up on the picture.
logo() {
    local d=$W/logo; mkdir -p "$d"
    "$IM" -background black -fill white -font "$FONT_LOGO" -pointsize 150 -kerning 2 label:Fernhollow \
        -trim +repage -resize 720x124 -gravity center -background black -extent 840x192 "$d/m.png"
    "$IM" "$d/m.png" -trim -format '%h %Y\n' info: > "$d/box"
    local th ty; read th ty < "$d/box"; ty=${ty#+}
    # metal: bright crown, a dark band low down and a warm lip under it
    local h1=$((th * 32 / 100)) h2=$((th * 28 / 100)) h3=$((th * 12 / 100))
    local h4=$((th - h1 - h2 - h3))
    vgrad 840 "$d/g.png" "$ty" '#fff8dc' '#fff8dc' "$h1" '#ffd66a' "$h2" '#e0a034' "$h3" '#8a5418' \
        "$h4" '#f2c466' $((192 - ty - th)) '#b07a2a'
    # a bevel from the mask's own relief
    "$IM" "$d/m.png" -blur 0x3 -shade 120x40 -normalize -level 20%,100% "$d/sh.png"
    "$IM" "$d/g.png" \( "$d/sh.png" -evaluate multiply 1.0 \) -compose Overlay -composite "$d/gold0.png"
    "$IM" "$d/gold0.png" "$d/m.png" -alpha off -compose CopyOpacity -composite "$d/gold.png"
    "$IM" "$d/m.png" -morphology Dilate Disk:5 -blur 0x1 "$d/ol.png"
    "$IM" -size 840x192 xc:'#1c0c02' "$d/ol.png" -alpha off -compose CopyOpacity -composite "$d/outline.png"
    "$IM" "$d/m.png" -morphology Dilate Disk:6 -blur 0x7 -evaluate multiply 0.85 \
        \( +clone -fill black -colorize 100 \) +swap -geometry +0+6 -compose Over -composite "$d/shm.png"
    "$IM" -size 840x192 xc:black "$d/shm.png" -alpha off -compose CopyOpacity -composite "$d/shadow.png"
    "$IM" "$d/m.png" -morphology Dilate Disk:8 -blur 0x14 -evaluate multiply 0.45 "$d/halom.png"
    "$IM" -size 840x192 xc:'#ffb040' "$d/halom.png" -alpha off -compose CopyOpacity -composite "$d/halo.png"
    stack "$d/all.png" "$d/halo.png" "$d/shadow.png" "$d/outline.png" "$d/gold.png"
    save "$d/all.png" "$SKIN/LOGO.png"
}

# ---------------------------------------------------------------- icon
# A gold fern frond on a dark brown tile with a gold rim; the 16 and 32 px
# images are drawn on their own with a plain bold "F", which stays legible
# where a frond would blur into a smudge.
icon_tile() {   # icon_tile SIZE OUT
    local n=$1 out=$2 d=$W/icon
    local r=$((n * 18 / 100)) e=$((n - 1)) b=$(awk "BEGIN{print $1 / 64}")
    "$IM" -size ${n}x${n} xc:black -fill white -draw "roundrectangle 0,0 $e,$e $r,$r" "$d/t_m.png"
    vgrad $n "$d/t_g.png" $((n / 2)) "$GOLD_HI" "$GOLD" $((n - n / 2)) "$GOLD_LO"
    "$IM" "$d/t_g.png" "$d/t_m.png" -alpha off -compose CopyOpacity -composite "$d/t_1.png"
    "$IM" -size $((n * 2))x$((n * 2)) radial-gradient:'#4a3320'-'#120c08' -crop ${n}x${n}+$((n / 2))+$((n / 3)) +repage "$d/t_f.png"
    local k=$(awk "BEGIN{print ($1 < 40) ? 1.5 : 2}")
    local i=$(awk "BEGIN{printf \"%.1f\", $b * $k}") j=$(awk "BEGIN{printf \"%.1f\", $e - $b * $k}") ri=$(awk "BEGIN{printf \"%.1f\", $r - $b * $k}")
    "$IM" "$d/t_f.png" \( -size ${n}x${n} xc:black -fill white -draw "roundrectangle $i,$i $j,$j $ri,$ri" \) \
        -alpha off -compose CopyOpacity -composite "$d/t_2.png"
    stack "$out" "$d/t_1.png" "$d/t_2.png"
}
# emblem MASK SIZE OUT TILE: gold through the mask, with a dark outline and a
# glow, over the tile
emblem() {
    local m=$1 n=$2 out=$3 d=$W/icon
    local o=$(awk "BEGIN{print $n / 64}")
    vgrad $n "$d/e_g.png" $((n / 3)) '#fff4c8' '#f6c860' $((n - n / 3)) '#b07828'
    "$IM" "$d/e_g.png" "$m" -alpha off -compose CopyOpacity -composite "$d/e_1.png"
    "$IM" "$m" -morphology Dilate Disk:$(awk "BEGIN{print $o * 1.5 + 0.5}") -blur 0x$(awk "BEGIN{print $o * 0.5}") "$d/e_om.png"
    "$IM" -size ${n}x${n} xc:'#1a0c02' "$d/e_om.png" -alpha off -compose CopyOpacity -composite "$d/e_0.png"
    "$IM" "$m" -blur 0x$(awk "BEGIN{print $o * 5}") -evaluate multiply 0.7 "$d/e_hm.png"
    "$IM" -size ${n}x${n} xc:'#ffb040' "$d/e_hm.png" -alpha off -compose CopyOpacity -composite "$d/e_h.png"
    stack "$out" "$4" "$d/e_h.png" "$d/e_0.png" "$d/e_1.png"
}
icon() {
    local d=$W/icon; mkdir -p "$d"
    # fronds drawn at 1024 and brought down for a clean edge; the small one
    # has fewer, broader leaflets so that they stay apart at 48 px
    local fargs
    for fargs in "256 frond 300 860 24 760 0.34 230 16" "48 frond 300 860 24 760 0.34 260 9"; do
        set -- $fargs
        printf 'seed 91\n%s\n' "${*:2}" | awk -f "$W/geom.awk" > "$d/fern.cmd"
        { echo "viewbox 0 0 1024 1024"; echo "fill white"; cat "$d/fern.cmd"; } > "$d/fern.mvg"
        "$IM" -background black "mvg:$d/fern.mvg" -alpha off -colorspace gray "$d/fern1024.png"
        # centred in a box of 78 % of the tile
        "$IM" "$d/fern1024.png" -trim +repage -resize $(($1 * 78 / 100))x$(($1 * 78 / 100)) \
            -background black -gravity center -extent ${1}x${1} "$d/fm$1.png"
    done
    for n in 32 16; do
        "$IM" -size $((n * 8))x$((n * 8)) xc:black -fill white -font "$FONT_LOGO" -pointsize $((n * 7)) \
            -gravity center -annotate +0+$((n / 3)) F -trim +repage -resize $((n * 70 / 100))x$((n * 70 / 100)) \
            -background black -gravity center -extent ${n}x${n} "$d/fm$n.png"
    done
    for n in 256 48 32 16; do
        icon_tile $n "$d/tile$n.png"
        emblem "$d/fm$n.png" $n "$d/i$n.png" "$d/tile$n.png"
        save "$d/i$n.png" "$ICON/FNH_Updater_$n.png"
    done
    "$IM" "$ICON/FNH_Updater_16.png" "$ICON/FNH_Updater_32.png" "$ICON/FNH_Updater_48.png" "$ICON/FNH_Updater_256.png" \
        -strip "$ICON/FNH_Updater.ico"
}

for step in frame title_band inner_pane bar_frame bar_fill buttons scroll_bar close_minus divider banner logo icon; do
    "$step"
done
echo "skin and icon written under $ROOT/res"
