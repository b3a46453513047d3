#!/usr/bin/env bash
# Makes the H.264 test clips (Annex B byte streams) and the decoded planes
# ffmpeg itself produces for each of them. Usage: make_clips.sh FFMPEG OUTDIR
set -euo pipefail
ffmpeg="$1"
out="$2"
mkdir -p "$out"
run() { "$ffmpeg" -nostdin -hide_banner -loglevel error -y "$@"; }

# name size frames pixel-format profile preset [further encoder options]
clip() {
  local name="$1" size="$2" frames="$3" pix="$4" profile="$5" preset="$6"
  shift 6
  run -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v "$frames" -pix_fmt "$pix" \
      -c:v libx264 -preset "$preset" -profile:v "$profile" -bf 0 -threads 1 "$@" -f h264 "$out/$name.h264"
  run -threads 1 -i "$out/$name.h264" -fps_mode passthrough -f rawvideo "$out/$name.yuv"
}

clip baseline 200x120 5 yuv420p baseline ultrafast
clip high 320x176 5 yuv420p high medium
clip fullrange 160x96 4 yuvj420p high veryfast
clip high10 160x96 4 yuv420p10le high10 veryfast
clip yuv422 200x96 4 yuv422p high422 veryfast
clip yuv444 128x80 4 yuv444p high444 veryfast
clip interlaced 160x96 4 yuv420p high veryfast -flags +ildct+ilme -top 1
clip small720 1280x720 3 yuv420p high ultrafast
clip big1080 1920x1080 3 yuv420p high ultrafast
clip slices4 320x176 6 yuv420p high veryfast -x264-params slices=4
cat "$out/small720.h264" "$out/big1080.h264" >"$out/sizechange.h264"

# Frames at and beyond the receiver's frame limits, without decoded planes:
# a flat picture keeps them cheap to make. name size frames
flat() {
  run -f lavfi -i "color=c=gray:size=$2:rate=25" -frames:v "$3" -pix_fmt yuv420p \
      -c:v libx264 -preset ultrafast -profile:v high -bf 0 -threads 1 -f h264 "$out/$1.h264"
}
flat side8192 8192x16 2
flat side8208 8208x16 2
flat area8192x4064 8192x4064 2
cat "$out/side8208.h264" "$out/baseline.h264" >"$out/oversizethensmall.h264"

# MPEG-4 Part 2, for the decoder's other codec numbers.
run -f lavfi -i "testsrc2=size=176x144:rate=25" -frames:v 3 -pix_fmt yuv420p -c:v mpeg4 -bf 0 -f m4v "$out/mpeg4.m4v"
run -threads 1 -i "$out/mpeg4.m4v" -fps_mode passthrough -f rawvideo "$out/mpeg4.yuv"
touch "$out/stamp"
