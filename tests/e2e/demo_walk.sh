#!/usr/bin/env bash
# Walks the viewer through a copy of the demo folder in a real X window
# (Xvfb): clicks Next through every picture, ticks and clears the check box on
# every bitmap, and compares each state on the screen with seethrough-render's
# output for the same file, placed in the picture area as the viewer centres
# it, pixel for pixel; around the picture the area must be the window's
# background colour. The arrow glyphs must show each button enabled exactly
# where a step is possible, and Next on the last picture must change nothing.
# Every state's screenshot is kept in the artifact folder.
#   demo_walk.sh VIEWER RENDER DEMO_FOLDER GLYPH_FOLDER ARTIFACT_FOLDER
. "$(dirname "$0")/harness.sh"

(($# == 5)) || { echo "usage: $0 VIEWER RENDER DEMO_FOLDER GLYPH_FOLDER ARTIFACT_FOLDER" >&2; exit 2; }
viewer=$(realpath "$1")
render=$(realpath "$2")
demo=$(realpath "$3")
glyphs=$(realpath "$4")
artifacts=$(realpath -m "$5")
mkdir -p "$artifacts"
rm -f "$artifacts"/*.png

# The window's layout (client coordinates) and its background colour, clBtnFace.
readonly AreaTop=73 AreaWidth=404 AreaHeight=256
readonly Background='#F0F0F0'
readonly PreviousAt='27 19' NextAt='56 19' CheckBoxAt='97 17'
readonly PreviousGlyph='16x16+19+11' NextGlyph='16x16+48+11' CheckBoxRect='288x17+89+9'
# One poll every 50 ms, for at most 10 seconds per state.
readonly Polls=200

: >"$root/viewer.log"
start_display

# The number of differing pixels of two images (or image regions,
# file[WxH+X+Y]); -1 when they cannot be compared.
differing() {
  local out
  out=$(compare -metric AE "$1" "$2" null: 2>&1) || true
  if [[ $out =~ ^[0-9]+$ ]]; then
    echo "$out"
  else
    echo "compare $1 $2: $out" >&2
    echo -1
  fi
}
same() { (($(differing "$1" "$2") == 0)); }

# 1. A copy of the demo folder laid out as the viewer expects: X/Images beside X/run.
mkdir -p "$root/Images" "$root/run" "$root/expected" "$root/shots"
cp -p "$demo"/* "$root/Images/"

# The viewer lists the folder in the order the folder gives its entries, not
# sorted; `ls -U` reads the same order. Folders and other extensions are left
# out, extensions compared without regard to case.
pictures=()
shopt -s nocasematch
while IFS= read -r name; do
  [[ -d $root/Images/$name ]] && continue
  [[ $name == *.bmp || $name == *.png || $name == *.gif || $name == *.ico ]] && pictures+=("$name")
done < <(ls -U -A "$root/Images")
shopt -u nocasematch
count=${#pictures[@]}
((count >= 2)) || fail "the demo folder has $count pictures"

# 2. The expected picture area of each file (and of each bitmap with the colour
# key): the render on the background, its top-left corner at
# ((404 - w) / 2, (256 - h) / 2) rounded toward zero, negative when it is
# larger than the area, and the rectangle it covers there.
declare -A inside
expect_area() { # INPUT KEY OUTPUT
  local composed=$root/expected/composed.png w h left top x0 y0 x1 y1
  "$render" ${2:+"$2"} "$1" "$composed"
  read -r w h < <(identify -format '%w %h\n' "$composed")
  left=$(((AreaWidth - w) / 2))
  top=$(((AreaHeight - h) / 2))
  convert -size "${AreaWidth}x$AreaHeight" "xc:$Background" "$composed" \
    -geometry "$(printf '%+d%+d' "$left" "$top")" -composite "$3"
  x0=$((left > 0 ? left : 0)) y0=$((top > 0 ? top : 0))
  x1=$((left + w < AreaWidth ? left + w : AreaWidth)) y1=$((top + h < AreaHeight ? top + h : AreaHeight))
  inside[$3]="$((x1 - x0))x$((y1 - y0))+$x0+$y0"
}
for i in "${!pictures[@]}"; do
  expect_area "$root/Images/${pictures[i]}" "" "$root/expected/$i.png"
  if [[ ${pictures[i],,} == *.bmp ]]; then
    expect_area "$root/Images/${pictures[i]}" --key "$root/expected/$i-key.png"
  fi
done

# The arrow glyphs as the buttons draw them: the left (enabled) or right
# (disabled) half of each strip, its bottom-left colour showing the button face.
glyph() { # STRIP HALF OUTPUT
  local key
  key=$(convert "$1" -format "%[pixel:p{0,$(($(identify -format %h "$1") - 1))}]" info:)
  convert "$1" -crop "16x16+$((16 * $2))+0" +repage -fill "$Background" -opaque "$key" "$3"
}
glyph "$glyphs/ArrowPrevious.bmp" 0 "$root/expected/previous-1.png"
glyph "$glyphs/ArrowPrevious.bmp" 1 "$root/expected/previous-0.png"
glyph "$glyphs/ArrowNext.bmp" 0 "$root/expected/next-1.png"
glyph "$glyphs/ArrowNext.bmp" 1 "$root/expected/next-0.png"

# 3. The viewer, started in X/run so that it sees X/Images as ../Images/.
(cd "$root/run" && exec "$viewer" 2>"$root/viewer.log") &
pid=$!
window=
for _ in $(seq 300); do
  window=$(visible_window Form1) && break
  kill -0 "$pid" 2>/dev/null || fail "the viewer ended before its window opened: $(<"$root/viewer.log")"
  sleep 0.1
done
[[ -n $window ]] || fail "the window did not open"
eval "$(xdotool getwindowgeometry --shell "$window")"
[[ $WIDTH == 404 && $HEIGHT == 329 ]] || fail "client size is ${WIDTH}x${HEIGHT}, not 404x329"
origin_x=$X origin_y=$Y

shot=$root/shots/now.png
previous_shot=$root/shots/before.png
take_shot() {
  if [[ -f $shot ]]; then mv "$shot" "$previous_shot"; fi
  import -window root -crop "${WIDTH}x${HEIGHT}+${origin_x}+${origin_y}" +repage "$shot"
}
area() { echo "$1[${AreaWidth}x$AreaHeight+0+$AreaTop]"; }

# Clicks at a client position, then moves the pointer off the window.
click() { # "X Y"
  local x y
  read -r x y <<<"$1"
  xdotool mousemove "$((origin_x + x))" "$((origin_y + y))" click 1 mousemove 0 0
}

# The check box's look, cleared (box-0) and ticked (box-1), is taken from the
# screen the first time the window shows each, once it holds still (the same
# in two screenshots in a row); ticked must differ from cleared.
box_shows() { # TICKED
  local look=$root/expected/box-$1.png
  if [[ -f $look ]]; then
    same "$look" "${shot}[$CheckBoxRect]"
  elif [[ -f $previous_shot ]] && same "$previous_shot" "$shot" &&
    { (($1 == 0)) || ! same "$root/expected/box-0.png" "${shot}[$CheckBoxRect]"; }; then
    convert "${shot}[$CheckBoxRect]" +repage "$look"
  else
    return 1
  fi
}

# Waits until the window shows picture INDEX (with the colour key when KEY is
# "-key"), the buttons as the position requires and the check box as TICKED
# says, then keeps the screenshot as NAME. On a timeout, says what differs and
# which file, if any, the picture area shows instead.
expect_state() { # INDEX KEY TICKED NAME
  local index=$1 key=$2 ticked=$3 name=$4 expected=$root/expected/$1$2.png
  local previous_enabled=$((index > 0 && count >= 2)) next_enabled=$((index + 1 < count && count >= 2))
  local poll area_diff
  for ((poll = 0; poll < Polls; ++poll)); do
    take_shot
    area_diff=$(differing "$expected" "$(area "$shot")")
    if ((area_diff == 0)) &&
      same "$root/expected/previous-$previous_enabled.png" "${shot}[$PreviousGlyph]" &&
      same "$root/expected/next-$next_enabled.png" "${shot}[$NextGlyph]" &&
      box_shows "$ticked"; then
      cp "$shot" "$artifacts/$name.png"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || fail "$name: the viewer ended: $(<"$root/viewer.log")"
    sleep 0.05
  done

  local why="" rect=${inside[$expected]} in_diff
  convert "$(area "$shot")" +repage "$root/shots/area.png"
  in_diff=$(differing "${expected}[$rect]" "${root}/shots/area.png[$rect]")
  ((in_diff == 0)) || why+=" $in_diff pixels differ inside the picture ($rect);"
  ((area_diff - in_diff == 0)) || why+=" $((area_diff - in_diff)) pixels around it are not the background;"
  same "$root/expected/previous-$previous_enabled.png" "${shot}[$PreviousGlyph]" ||
    why+=" Previous is not $( ((previous_enabled)) && echo enabled || echo disabled);"
  same "$root/expected/next-$next_enabled.png" "${shot}[$NextGlyph]" ||
    why+=" Next is not $( ((next_enabled)) && echo enabled || echo disabled);"
  [[ -n $why ]] || why=" the check box is not $( ((ticked)) && echo ticked || echo cleared);"
  if visible_window seethrough >/dev/null; then
    why+=" an error box is open;"
  fi
  local candidate
  for candidate in "$root"/expected/*.png; do
    [[ $candidate == "$expected" || -z ${inside[$candidate]-} ]] && continue
    if same "$candidate" "$(area "$shot")"; then
      local shown=${candidate##*/}
      why+=" the area shows ${pictures[${shown%%[.-]*}]}"
      if [[ $shown == *-key* ]]; then why+=" with the colour key"; fi
    fi
  done
  cp "$shot" "$artifacts/$name-FAILED.png"
  fail "$name (${pictures[index]}$([[ -n $key ]] && echo ", colour key")) not shown within $((Polls / 20)) s:${why%;}"
}

label() { printf '%02d-%s%s' "$1" "${pictures[$1]%.*}" "$2"; }

# 4. The walk. At start the first picture shows with the box cleared, on the
# same background as the rest of the window.
for ((i = 0; i < count; ++i)); do
  ((i == 0)) || click "$NextAt"
  expect_state "$i" "" 0 "$(label "$i" "")"
  if ((i == 0)) && [[ $(convert "$shot" -format '%[hex:p{2,2}]' info:) != F0F0F0* ]]; then
    fail "the window's background is not $Background"
  fi
  if [[ ${pictures[i],,} == *.bmp ]]; then
    click "$CheckBoxAt"
    expect_state "$i" -key 1 "$(label "$i" -key)"
    click "$CheckBoxAt"
    expect_state "$i" "" 0 "$(label "$i" -cleared)"
  fi
done

# 5. Next on the last picture is disabled: the click changes nothing. The tick
# that follows proves the click was handled (events are handled in order) and
# redraws the last picture, with the key if it is a bitmap. Previous then
# steps back, the box still ticked.
key_if_bitmap() { if [[ ${pictures[$1],,} == *.bmp ]]; then echo -key; fi; }
last=$((count - 1))
click "$NextAt"
click "$CheckBoxAt"
expect_state "$last" "$(key_if_bitmap "$last")" 1 "$(label "$last" -next-disabled)"
click "$PreviousAt"
expect_state "$((last - 1))" "$(key_if_bitmap "$((last - 1))")" 1 "$(label "$((last - 1))" -back)"

kill -0 "$pid" 2>/dev/null || fail "the viewer ended by itself"
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=
echo "$count pictures walked; screenshots in $artifacts"
