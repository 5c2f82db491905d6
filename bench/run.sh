#!/usr/bin/env bash
# Measures the joint viewer side by side with three programs that can loop the
# same 24 frames (mpv, feh, ImageMagick's animate), under a private Xvfb, and
# prints a Markdown table of medians. Then floods the viewer with input.
#   bench/run.sh [RUNS]        RUNS per measurement, 5 by default
#   bench/run.sh --report      the table again, from the last measurements
#   bench/run.sh --soak [SECONDS]   the long soak test alone (600 s by default)
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(mpv feh imagemagick xvfb libx11-dev libxtst-dev libxdamage-dev libxfixes-dev g++)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=(); [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target joint-viewer >/dev/null
work=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
g++ -std=c++20 -O2 bench/xprobe.cpp -o "$work/xprobe" -lX11 -lXtst -lXdamage -lXfixes

# The frames as separate files, for the other programs.
mkdir "$work/frames"
for i in $(seq 1 24); do
    cp "build/resources/pictures/frame$i.jpg" "$work/frames/$(printf %02d "$i").jpg"
done
frames=("$work"/frames/*.jpg)
viewer=build/window/joint-viewer

# mpv treats display numbers of 10 and more as remote and drops shared memory.
display=
for n in 5 6 7 8 9 4 3 2 1; do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=$n; break; fi
done
[ -n "$display" ] || { echo "no free X display number below 10" >&2; exit 1; }
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=":$display" XPROBE_SERVER_PID=$xvfb
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done 2>/dev/null || sleep 2

if [ "${1:-}" = "--soak" ]; then
    "$work/xprobe" soak "${2:-600}" -- "$viewer"
    exit 0
fi
# Every value measured, kept so that --report can print the table again.
results=build/bench-results.txt
if [ "${1:-}" != --report ]; then
    runs=${1:-5}
    : >"$results"
    echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), Xvfb 1280x1024x24, $runs runs each" >&2

    # measure NAME SCENARIO PERIOD_MS COMMAND... : runs it $runs times, keeps every value.
    measure() {
        local name=$1 scenario=$2 period=$3
        shift 3
        for r in $(seq "$runs"); do
            if XPROBE_PERIOD_MS=$period "$work/xprobe" "$scenario" 10 -- "$@" >"$work/run"; then
                sed "s/^/$name /" "$work/run" >>"$results"
                echo "  $name run $r done" >&2
            else
                echo "  $name run $r failed" >&2
            fi
        done
    }

    measure ours-slow play 500 "$viewer"
    measure ours-fast fast 0 "$viewer"
    # The viewer again, allowed two CPUs only (as under a small container).
    measure ours2-slow play 500 taskset -c 0,1 "$viewer"
    measure ours2-fast fast 0 taskset -c 0,1 "$viewer"
    measure mpv-slow play 500 mpv --no-config --no-audio --vo=x11 --loop-file=inf --mf-fps=2 "mf://$work/frames/*.jpg"
    measure mpv-fast play 0 mpv --no-config --no-audio --vo=x11 --loop-file=inf --mf-fps=60 "mf://$work/frames/*.jpg"
    measure feh-slow play 500 feh -g 800x600 -D 0.5 "${frames[@]}"
    measure feh-fast play 0 feh -g 800x600 -D 0.0167 "${frames[@]}"
    measure animate-slow play 500 animate -delay 50 "${frames[@]}"
    measure animate-fast play 0 animate -delay 1x60 "${frames[@]}"
fi

med() { # med NAME KEY: the median of that value over the runs
    awk -v n="$1" -v k="$2" '$1 == n { split($2, kv, "="); if (kv[1] == k) print kv[2] }' "$results" | sort -g |
        awk '{ v[c++] = $1 } END { if (!c) { print "nan"; exit } print (c % 2) ? v[(c - 1) / 2] : (v[c / 2 - 1] + v[c / 2]) / 2 }'
}

printf '\n| program | start (ms) | RSS after 5 s (MB) | X server growth (MB) | CPU at 2 fps (%%) | fast: frames/s | fast: CPU (%%) | fast: X server CPU (%%) | 500 ms period: median / max deviation (ms) |\n'
printf '|---|---|---|---|---|---|---|---|---|\n'
for p in ours ours2 mpv feh animate; do
    start_key=first_picture_ms label=$p
    case $p in ours*) start_key=mapped_ms ;; esac
    [ "$p" = ours2 ] && label="ours, taskset -c 0,1"
    printf '| %s | %s | %.1f | %.1f | %s | %s | %s | %s | %s / %s |\n' "$label" \
        "$(med "$p-slow" "$start_key")" \
        "$(awk -v v="$(med "$p-slow" rss_kb)" 'BEGIN { print v / 1024 }')" \
        "$(awk -v v="$(med "$p-slow" server_rss_growth_kb)" 'BEGIN { print v / 1024 }')" \
        "$(med "$p-slow" cpu_percent)" \
        "$(med "$p-fast" frames_per_second)" "$(med "$p-fast" cpu_percent)" "$(med "$p-fast" server_cpu_percent)" \
        "$(med "$p-slow" period_dev_median_ms)" "$(med "$p-slow" period_dev_max_ms)"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '\nStart, ours (window mapped, all pictures decoded) / mpv (first frame): %s\n' \
    "$(ratio "$(med ours-slow mapped_ms)" "$(med mpv-slow first_picture_ms)")"
printf 'Start, ours / feh (first frame): %s; ours / animate: %s\n' \
    "$(ratio "$(med ours-slow mapped_ms)" "$(med feh-slow first_picture_ms)")" \
    "$(ratio "$(med ours-slow mapped_ms)" "$(med animate-slow first_picture_ms)")"
printf 'Start, ours under 2 CPUs (taskset -c 0,1) / on all %s CPUs: %s\n' "$(nproc)" \
    "$(ratio "$(med ours2-slow mapped_ms)" "$(med ours-slow mapped_ms)")"
printf 'Fast-mode CPU, ours / mpv: %s; ours / feh: %s\n' \
    "$(ratio "$(med ours-fast cpu_percent)" "$(med mpv-fast cpu_percent)")" \
    "$(ratio "$(med ours-fast cpu_percent)" "$(med feh-fast cpu_percent)")"

[ "${1:-}" = --report ] && exit 0
echo >&2 "Flood:"
printf '\nFlood of the viewer (two rounds of 20,000 motions and 5,000 keys in each mouse mode, then Esc):\n\n'
"$work/xprobe" flood 0 -- "$viewer" | sed 's/^/    /'
