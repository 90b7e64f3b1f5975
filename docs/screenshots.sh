#!/usr/bin/env bash
# The README's screenshots, taken from the real program on a virtual X server of the window's
# first-start size:
#   docs/first_start.png  the first start (no settings yet)
#   docs/edit_page.png    a folder of fixture files from tests/data, scanned with F7
#   docs/library_page.png the same album added to a library and browsed by a tree view (artist, album)
#   docs/restructure_page.png  the same folder scanned into an artist/album tree
#   docs/duplicates_page.png   the same folder with a second copy of one song, scanned for duplicates
#   docs/encode_window.png  Tools > Encode / decode over that folder
#   docs/lyrics_pictures.png, docs/import_mapping.png  two windows, grabbed offscreen by their tests
#   docs/options_matrix.png, options_workflow.png, options_colors.png  three pages of Tools > Options
#   docs/tag_editor_*.png, docs/paste_tag.png  the full tag editor's pages and "Paste tag", likewise
#   docs/online_panel.png  the Edit page with the online album panel, grabbed by its offscreen test
#   docs/library_batch.png  the library's "Batch job" window, grabbed by its offscreen test
#   docs/library_album_page.png  the library page with its album page, grabbed by its offscreen test
# Needs the programs built (./zeb build) and the packages xvfb, xdotool and ffmpeg (./zeb setup).
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/.."
ROOT=$PWD
BIN=${ZEB_BUILD_DIR:-$ROOT/build}/bin
for tool in xvfb-run xdotool ffmpeg; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing (./zeb setup)" >&2; exit 1; }
done
[[ -x $BIN/zebtagger && -x $BIN/zebtagger-cli ]] || { echo "screenshots: build first (./zeb build)" >&2; exit 1; }

if [[ -z ${DISPLAY:-} || ${1:-} != --inside ]]; then
  exec xvfb-run -a -s "-screen 0 1000x700x24 -nolisten tcp" "$0" --inside
fi

work=$(mktemp -d)
pid=
trap '[[ -n $pid ]] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

# An album of four formats, tagged through the command line.
album="$work/Music/The Testers - Demo Tape"
mkdir -p "$album"
n=0
while IFS='|' read -r fixture title; do
  n=$((n + 1))
  file="$album/0$n $title.${fixture##*.}"
  cp "tests/data/$fixture" "$file"
  "$BIN/zebtagger-cli" write "$file" --set Track="$n/4" --set Artist="The Testers" --set Title="$title" \
    --set Album="Demo Tape" --set Year=2024 --set Genre=Rock >/dev/null
done <<'LIST'
mp3/cbr128_stereo_44k.mp3|Opening Tone
flac/stereo_22k.flac|Second Thoughts
ogg/vorbis_stereo.ogg|Åsa's Song
mp4/tagged_moovfirst.m4a|Finale
LIST

# grab OUT [UNLIKE]: grabs the screen once it has stopped changing (the window has painted) and,
# given UNLIKE, differs from that earlier grab (the command has shown its result).
grab() {
  local out=$1 unlike= previous= sum
  [[ -n ${2:-} ]] && unlike=$(md5sum <"$2")
  for _ in $(seq 200); do
    ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size 1000x700 -i "$DISPLAY" -frames:v 1 "$work/shot.png"
    sum=$(md5sum <"$work/shot.png")
    if [[ $sum == "$previous" && $sum != "$unlike" ]]; then
      cp "$work/shot.png" "$out"
      return 0
    fi
    previous=$sum
  done
  echo "screenshots: the screen never settled" >&2
  return 1
}

# Starts the program with a settings folder and waits for its window; WINDOW is its id.
start() {
  ZEBTAGGER_HOME=$1 "$BIN/zebtagger" &
  pid=$!
  WINDOW=$(xdotool search --sync --onlyvisible --name 'Zebtagger' | head -1)
}

stop() {
  kill "$pid"
  wait "$pid" || true
  pid=
}

mkdir -p "$work/first" "$work/scanned"
start "$work/first"
grab docs/first_start.png
stop

# The second start shows the music folder as the tree's root and the album chosen, then scans it.
printf '[General]\nroot=%s\npath=%s\n' "$work/Music" "$album" >"$work/scanned/zeb.ini"
start "$work/scanned"
xdotool windowfocus --sync "$WINDOW"
grab "$work/before.png"
xdotool key F7
grab docs/edit_page.png "$work/before.png"

# Tools > Encode / decode over the scanned album: the job window with its queue.
xdotool key alt+t e
timeout 20 xdotool search --sync --onlyvisible --name 'Encode with|Decode to wav' >/dev/null
grab docs/encode_window.png docs/edit_page.png
stop

# The library page: the album added to the library of a third settings folder, which starts on the
# library page with a tree view by artist and album; the arrow keys open the view down to the album.
mkdir -p "$work/library"
printf '[General]\ndefpage=3\n' >"$work/library/zeb.ini"
printf '[LIB_treeviews]\nview1=_libtrv_Artists\n[_libtrv_Artists]\nfields="%%art.name%%,%%alb.name%%"\nactive=1\n' \
  >"$work/library/lib.ini"
ZEBTAGGER_HOME="$work/library" "$BIN/zebtagger-cli" library add "$work/Music" --subfolders >/dev/null 2>&1
start "$work/library"
xdotool windowfocus --sync "$WINDOW"
grab "$work/before.png"
xdotool key Down Right Down Right Down
grab docs/library_page.png "$work/before.png"
stop
echo "screenshots: docs/first_start.png docs/edit_page.png docs/encode_window.png docs/library_page.png"

# The Restructure and Duplicates pages (Ctrl+2, Ctrl+3) on the same album with one song twice.
mkdir -p "$work/organise" "$work/Sorted"
cp "$album/01 Opening Tone.mp3" "$album/05 Opening Tone (live).mp3"
printf '[General]\nroot=%s\npath=%s\n[Organize]\nroot=%s\nstruct1=%s\nstructother=*.jpg\n' \
  "$work/Music" "$album" "$work/Sorted" '%A%,%L%' >"$work/organise/zeb.ini"
start "$work/organise"
xdotool windowfocus --sync "$WINDOW"
xdotool key ctrl+2
grab "$work/before.png"
xdotool key F7
grab docs/restructure_page.png "$work/before.png"
xdotool key ctrl+3
grab "$work/before.png"
xdotool key F7
grab docs/duplicates_page.png "$work/before.png"
stop
echo "screenshots: docs/restructure_page.png docs/duplicates_page.png"

# The Lyrics & Pictures window and the import mapping window, grabbed by their offscreen tests.
BUILD=${ZEB_BUILD_DIR:-$ROOT/build}
for test in test_lyrics_pictures_window test_import_window test_options test_online_panel; do
  [[ -x $BUILD/tests/$test ]] || { echo "screenshots: build $test first" >&2; exit 1; }
  ZEB_SCREENSHOT_DIR=$ROOT/docs QT_QPA_PLATFORM=offscreen "$BUILD/tests/$test" >/dev/null
done
echo "screenshots: docs/lyrics_pictures.png docs/import_mapping.png docs/options_*.png docs/online_panel.png"

# The full tag editor's pages and the "Paste tag" window, grabbed by their offscreen tests.
for test in test_tag_editor test_paste_tag; do
  [[ -x $BUILD/tests/$test ]] || { echo "screenshots: build $test first" >&2; exit 1; }
  ZEB_SCREENSHOT_DIR=$ROOT/docs QT_QPA_PLATFORM=offscreen "$BUILD/tests/$test" >/dev/null
done
echo "screenshots: docs/tag_editor_*.png docs/paste_tag.png"

# The library's "Batch job" window on its replace page, grabbed by its offscreen test.
[[ -x $BUILD/tests/test_frm_lib_jobs ]] || { echo "screenshots: build test_frm_lib_jobs first" >&2; exit 1; }
ZEB_SCREENSHOT_DIR=$ROOT/docs QT_QPA_PLATFORM=offscreen "$BUILD/tests/test_frm_lib_jobs" \
  --gtest_filter='*Screenshot*' >/dev/null
echo "screenshots: docs/library_batch.png"

# The library page with its property pages (the album page with a loaded picture and a review),
# grabbed by its offscreen test.
[[ -x $BUILD/tests/test_frm_lib_props ]] || { echo "screenshots: build test_frm_lib_props first" >&2; exit 1; }
ZEB_SCREENSHOT_DIR=$ROOT/docs QT_QPA_PLATFORM=offscreen "$BUILD/tests/test_frm_lib_props" \
  --gtest_filter='*AlbumPageLoadsPicture*' >/dev/null
echo "screenshots: docs/library_album_page.png"
