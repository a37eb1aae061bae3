#!/bin/bash
# Development script: draws the tool-bar and menu icons into resources/images/
# with ImageMagick. Not part of the build; run it again after changing a picture.
set -euo pipefail
OUT=$(cd "$(dirname "$0")/../.." && pwd)/resources/images
mkdir -p "$OUT"

# Shared strokes and fills.
INK="#202020"
FOLDER="-fill #f2c14e -stroke #8a6100 -strokewidth 2"
DISK="-fill #3c6fd8 -stroke #1b3a80 -strokewidth 2"
GREEN="-fill #2e9e3e -stroke #17611f -strokewidth 2"
RED="-stroke #d22424 -strokewidth 4 -fill none"

icon() {  # icon NAME SIZE DRAW-ARGS...
  local name=$1 size=$2
  shift 2
  convert -size "${size}x${size}" xc:none "$@" "PNG32:$OUT/$name.png"
}

# Helpers below print one convert argument per line, for mapfile.
args() { printf '%s\n' "$@"; }

draw_page() {
  args -fill white -stroke "$INK" -strokewidth 2 -draw "polygon 7,3 20,3 26,9 26,29 7,29"
  args -fill "#d8d8d8" -draw "polygon 20,3 20,9 26,9"
}

mapfile -t P < <(draw_page)

icon new 32 "${P[@]}" -fill "#2e9e3e" -stroke none -draw "rectangle 15,13 19,27" -draw "rectangle 10,18 24,22"

icon open_file 32 $FOLDER -draw "polygon 2,8 11,8 13,11 28,11 28,27 2,27" \
  -fill "#ffe08a" -draw "polygon 6,15 31,15 27,27 2,27"

icon save 32 $DISK -draw "roundrectangle 4,4 28,28 3,3" -fill white -stroke none \
  -draw "rectangle 9,6 23,13" -fill "#1b3a80" -draw "rectangle 18,7 21,12" \
  -fill "#d8e2f6" -draw "rectangle 9,18 23,27"

icon save_all 32 $DISK -draw "roundrectangle 9,2 30,23 3,3" -draw "roundrectangle 2,9 23,30 3,3" \
  -fill white -stroke none -draw "rectangle 6,11 19,16" -fill "#d8e2f6" -draw "rectangle 6,22 19,29"

icon exit 32 -fill "#b07a3c" -stroke "#5c3a12" -strokewidth 2 -draw "rectangle 4,3 18,29" \
  -fill "#5c3a12" -stroke none -draw "circle 15,17 16,17" \
  -stroke "#d22424" -strokewidth 4 -draw "line 17,16 29,16" -fill "#d22424" -stroke none \
  -draw "polygon 31,16 24,9 24,23"

icon cut 32 -fill none -stroke "$INK" -strokewidth 3 -draw "circle 9,24 13,24" -draw "circle 23,24 27,24" \
  -stroke "#808080" -draw "line 12,21 24,3" -draw "line 20,21 8,3"

icon copy 32 -fill white -stroke "$INK" -strokewidth 2 -draw "rectangle 3,3 18,22" -draw "rectangle 12,10 28,29" \
  -stroke "#808080" -strokewidth 1 -draw "line 15,15 25,15" -draw "line 15,19 25,19" -draw "line 15,23 25,23"

icon paste 32 -fill "#b07a3c" -stroke "#5c3a12" -strokewidth 2 -draw "roundrectangle 4,5 24,29 2,2" \
  -fill "#c0c0c0" -stroke "$INK" -draw "rectangle 10,2 18,8" \
  -fill white -draw "rectangle 13,12 29,30"

icon build 32 -fill "#8a8a8a" -stroke "$INK" -strokewidth 2 -draw "polygon 4,6 20,6 20,14 4,14" \
  -fill "#b07a3c" -stroke "#5c3a12" -draw "polygon 10,14 14,14 14,30 10,30"

bug() {  # bug CX CY : a green beetle
  local x=$1 y=$2
  args -stroke "$INK" -strokewidth 2 -fill none
  args -draw "line $((x-9)),$((y-5)) $((x+9)),$((y+5))"
  args -draw "line $((x-9)),$((y+5)) $((x+9)),$((y-5))"
  args -draw "line $((x-10)),$y $((x+10)),$y"
  args -fill "#2e9e3e" -stroke "#17611f" -draw "ellipse $x,$((y+1)) 6,8 0,360"
  args -fill "$INK" -stroke none -draw "circle $x,$((y-8)) $((x+3)),$((y-8))"
  args -stroke "#17611f" -strokewidth 1 -draw "line $x,$((y-6)) $x,$((y+8))"
}

mapfile -t BUGC < <(bug 16 16)
mapfile -t BUGL < <(bug 12 18)

icon debug_build 32 -fill "#8a8a8a" -stroke "$INK" -strokewidth 2 -draw "polygon 16,2 30,2 30,8 16,8" \
  -fill "#b07a3c" -stroke "#5c3a12" -draw "rectangle 21,8 25,20" "${BUGL[@]}"

icon connect 32 -fill none -stroke "#2e9e3e" -strokewidth 4 -draw "roundrectangle 3,11 17,21 5,5" \
  -draw "roundrectangle 15,11 29,21 5,5"

icon disconnect 32 -fill none -stroke "#d22424" -strokewidth 4 -draw "roundrectangle 1,11 13,21 5,5" \
  -draw "roundrectangle 19,11 31,21 5,5" -strokewidth 2 -draw "line 16,4 16,9" -draw "line 16,23 16,28"

icon serial_port 32 -fill "#a0a0a0" -stroke "$INK" -strokewidth 2 -draw "polygon 2,9 30,9 26,23 6,23" \
  -fill "$INK" -stroke none -draw "circle 8,14 9.5,14" -draw "circle 13,14 14.5,14" \
  -draw "circle 18,14 19.5,14" -draw "circle 23,14 24.5,14" -draw "circle 11,19 12.5,19" \
  -draw "circle 16,19 17.5,19" -draw "circle 21,19 22.5,19"

icon clean 32 -fill "#f29ab0" -stroke "#8a3c50" -strokewidth 2 -draw "polygon 4,20 16,8 28,20 16,32" \
  -fill "#3c6fd8" -draw "polygon 10,14 16,8 28,20 22,26"

chip() {  # a black MCU with pins
  args -fill "#303030" -stroke "$INK" -strokewidth 1 -draw "rectangle 8,14 24,30"
  args -stroke "#909090" -strokewidth 2
  for x in 11 16 21; do args -draw "line $x,10 $x,14"; done
  for y in 18 22 26; do args -draw "line 4,$y 8,$y"; args -draw "line 24,$y 28,$y"; done
}
mapfile -t CHIP < <(chip)

icon upload 32 "${CHIP[@]}" -fill "#2e9e3e" -stroke none -draw "rectangle 13,0 19,8" \
  -draw "polygon 8,7 24,7 16,15"

icon open_project 32 $FOLDER -draw "polygon 2,8 11,8 13,11 28,11 28,27 2,27" \
  -fill "#3c6fd8" -stroke "#1b3a80" -strokewidth 2 -draw "rectangle 14,16 30,30" \
  -fill white -stroke none -draw "rectangle 17,19 27,21" -draw "rectangle 17,24 27,26"

icon rundebug 32 "${BUGL[@]}" -fill "#2e9e3e" -stroke "#17611f" -strokewidth 2 -draw "polygon 20,4 31,11 20,18"

icon suspend_co 32 -fill "#e8b400" -stroke "#8a6a00" -strokewidth 2 -draw "rectangle 7,5 13,27" \
  -draw "rectangle 19,5 25,27"

icon resume_co 32 -fill "#e8b400" -stroke "#8a6a00" -strokewidth 2 -draw "rectangle 4,5 9,27" \
  -fill "#2e9e3e" -stroke "#17611f" -draw "polygon 13,5 29,16 13,27"


icon stepover_co 32 -fill none -stroke "#3c6fd8" -strokewidth 3 -draw "arc 5,6 27,26 180,360" \
  -fill "#3c6fd8" -stroke none -draw "polygon 22,15 30,15 26,22" -fill "$INK" -draw "rectangle 4,26 28,29" \
  -fill "#e8b400" -stroke "#8a6a00" -strokewidth 1 -draw "circle 16,22 18,22"

icon stepinto_co 32 -fill "$INK" -stroke none -draw "rectangle 4,27 28,30" \
  -stroke "#3c6fd8" -strokewidth 4 -draw "line 16,2 16,16" -fill "#3c6fd8" -stroke none -draw "polygon 8,15 24,15 16,24"

icon stepreturn_co 32 -fill "$INK" -stroke none -draw "rectangle 4,27 28,30" \
  -stroke "#3c6fd8" -strokewidth 4 -draw "line 16,24 16,11" -fill "#3c6fd8" -stroke none -draw "polygon 8,12 24,12 16,3"

icon brkp_grp_disabled 32 -fill "#3c6fd8" -stroke "#1b3a80" -strokewidth 2 -draw "circle 16,16 16,4" \
  -stroke "#d22424" -strokewidth 4 -draw "line 6,26 26,6"

icon lrun_obj 32 -fill "#2e9e3e" -stroke "#17611f" -strokewidth 2 -draw "circle 16,16 16,2" \
  -fill white -stroke none -draw "polygon 12,9 24,16 12,23"

icon serial_window 32 -fill "#101010" -stroke "$INK" -strokewidth 2 -draw "rectangle 2,4 30,28" \
  -fill "#a0a0a0" -stroke none -draw "rectangle 3,5 29,9" \
  -stroke "#2ee04e" -strokewidth 2 -fill none -draw "polyline 6,13 11,17 6,21" -draw "line 14,22 22,22"

icon close_file 32 "${P[@]}" $RED -draw "line 11,14 22,25" -draw "line 22,14 11,25"

icon close_all 32 -fill white -stroke "$INK" -strokewidth 2 -draw "rectangle 10,2 28,22" -draw "rectangle 4,9 22,30" \
  $RED -draw "line 8,14 18,25" -draw "line 18,14 8,25"

icon debug_view 32 "${BUGC[@]}"

icon output_window 32 -fill white -stroke "$INK" -strokewidth 2 -draw "rectangle 2,4 30,28" \
  -fill "#3c6fd8" -stroke none -draw "rectangle 3,5 29,9" \
  -fill "#404040" -draw "rectangle 6,13 24,14" -draw "rectangle 6,18 20,19" \
  -fill "#d22424" -draw "rectangle 6,23 26,24"

icon find_window 32 -fill "#d8ecff" -stroke "$INK" -strokewidth 3 -draw "circle 13,13 13,4" \
  -strokewidth 5 -draw "line 20,20 29,29"

icon scatter-plot-16 32 -stroke "$INK" -strokewidth 2 -draw "line 3,2 3,29" -draw "line 3,29 30,29" \
  -fill none -stroke "#d22424" -strokewidth 2 -draw "polyline 5,22 10,12 15,20 20,8 25,16 29,5" \
  -fill "#3c6fd8" -stroke none -draw "circle 10,12 12,12" -draw "circle 20,8 22,8" -draw "circle 15,20 17,20"

# The application icon: a chip with the letter T.
icon tarvik 64 -fill "#1b3a80" -stroke "#0c1d40" -strokewidth 2 -draw "roundrectangle 12,12 52,52 6,6" \
  -stroke "#b0b0b0" -strokewidth 4 \
  -draw "line 22,4 22,12" -draw "line 32,4 32,12" -draw "line 42,4 42,12" \
  -draw "line 22,52 22,60" -draw "line 32,52 32,60" -draw "line 42,52 42,60" \
  -draw "line 4,22 12,22" -draw "line 4,32 12,32" -draw "line 4,42 12,42" \
  -draw "line 52,22 60,22" -draw "line 52,32 60,32" -draw "line 52,42 60,42" \
  -fill "#f2c14e" -stroke none -draw "rectangle 21,20 43,26" -draw "rectangle 29,20 35,45"

ls "$OUT" | wc -l
