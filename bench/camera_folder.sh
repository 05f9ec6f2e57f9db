#!/bin/sh
# A folder of 40 camera-like JPEGs of 4 to 12 megapixels, made by
# ImageMagick and exiftool alone: four fractal scenes with sensor-like
# noise, each file a different crop of one, resized to a camera's size,
# 4:2:0 at quality 92 as cameras write them; EXIF as cameras write it
# (make, model, capture date, orientation) and, in two files of three, an
# embedded 160 by 120 thumbnail, none in the others.
# Usage: bench/camera_folder.sh FOLDER     (made once: kept when whole)
set -eu
folder=${1:?usage: camera_folder.sh FOLDER}
count=40
[ "$(ls "$folder"/DSC_*.JPG 2>/dev/null | wc -l)" -eq "$count" ] && exit 0
command -v convert > /dev/null && command -v exiftool > /dev/null ||
    { echo "camera_folder.sh: needs ImageMagick and exiftool" >&2; exit 1; }
rm -rf "$folder" "$folder.src"
mkdir -p "$folder"
mkdir -p "$folder.src"
src=$folder.src
s=0
while [ $s -lt 4 ]; do
    convert -seed $((s * 17 + 3)) -size 800x600 plasma:fractal -blur 0x1.5 -resize 4000x3000! \
        -attenuate 0.35 +noise Gaussian -quality 97 "$src/scene$s.jpg"
    s=$((s + 1))
done
i=0
while [ $i -lt $count ]; do
    # the sizes of a few cameras, 12 down to 4 megapixels
    case $((i % 6)) in
    0) w=4000 h=3000 make=Canon model="Canon EOS 450D" ;;
    1) w=3648 h=2736 make="NIKON CORPORATION" model="NIKON D3100" ;;
    2) w=3264 h=2448 make=Apple model="iPhone 4S" ;;
    3) w=3000 h=2000 make=SONY model=DSLR-A230 ;;
    4) w=2592 h=1944 make=Panasonic model=DMC-FZ28 ;;
    *) w=2448 h=1632 make="OLYMPUS IMAGING CORP." model=E-420 ;;
    esac
    name=$(printf 'DSC_%04d.JPG' $((i + 1)))
    # a crop of 60 to 95 % of the scene from a corner that moves with i
    pct=$((60 + (i * 7) % 36))
    cw=$((4000 * pct / 100)) ch=$((3000 * pct / 100))
    x=$(((4000 - cw) * (i % 5) / 4)) y=$(((3000 - ch) * (i % 3) / 2))
    flip=
    [ $((i % 4)) -eq 1 ] && flip=-flop
    convert "$src/scene$((i % 4)).jpg" -crop "${cw}x${ch}+$x+$y" +repage $flip \
        -resize "${w}x${h}!" -sampling-factor 2x2 -quality 92 "$folder/$name"
    case $((i % 7)) in 2) orient=6 ;; 5) orient=8 ;; 6) orient=3 ;; *) orient=1 ;; esac
    date=$(printf '2024:05:%02d %02d:%02d:%02d' $((i / 10 + 10)) $((8 + i % 10)) $((i * 7 % 60)) $((i * 13 % 60)))
    exiftool -q -overwrite_original "-Make=$make" "-Model=$model" "-DateTimeOriginal=$date" \
        "-CreateDate=$date" "-ModifyDate=$date" -Orientation#=$orient "$folder/$name"
    if [ $((i % 3)) -ne 2 ]; then
        convert -define jpeg:size=320x240 "$folder/$name" -thumbnail 160x120! -quality 85 "$src/t.jpg"
        exiftool -q -overwrite_original "-ThumbnailImage<=$src/t.jpg" "$folder/$name"
    fi
    i=$((i + 1))
done
rm -rf "$src"
