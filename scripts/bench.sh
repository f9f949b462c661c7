#!/usr/bin/env bash
# Speed of ours beside the tool a user would use instead, measured in one run on this machine. Each
# pair runs alternately, ours then the reference, BENCH_RUNS times (3); the table shows the medians in
# seconds and their ratio (ours / reference: below 1 is faster). nginx on loopback serves the network
# rows; the page cache is warm, since every file is made or read just before.
#
# Sizes are modest so that the whole script takes a few minutes on two cores. Scale them with
#   BENCH_MB       the file of the MD5 and download rows, in MiB; the session fetches 4 files of a
#                  quarter of it each, the package to unpack is half of it (default 256)
#   BENCH_RECORDS  archive sizes in records of 2 KiB for archive patching (default "10000 50000")
#   BENCH_RUNS     runs of each side (default 3)
#   BENCH_UPDATE_MB  the changed files of each of the two client patches of the launcher rows, in MiB
#                  (default 64; 0 skips the launcher rows, which need Xvfb)
#   BENCH_ARCHIVE_MB  the archive pair of the archive-heavy update row, in MiB (default 150): its package
#                  overwrites about a third of it in place and appends about seven tenths of its size
#                  (grown and new resources), all incompressible; 0 skips the row and its memory row,
#                  which installs the same changes into a pair four times as large
#   BENCH_SHOW_RUNS  when set, every run's seconds go to standard error as well
#   BENCH_REPAIR_MB  the game folder of the check row, in MiB (default 512): half in plain files, half in an
#                  archive pair of 2 KiB records; 0 skips the row
#   BENCH_KEEP     when set, the work folder (sites, game folders, packages) stays for profiling
#   BENCH_TIDEMEND  a Tidemend.so for the launcher rows instead of the one built, to hold two builds of
#                  the patch library against each other
#   BENCH_ROWS     the rows to run, by name (default all of them): md5 download session unzip patch
#                  update (the whole update, its writes and the start-up) archive (the archive-heavy
#                  update, its writes and memory) repair (the check of a game folder) memory; e.g.
#                  BENCH_ROWS=archive
#   BENCH_MEMORY_RECORDS  the archive of the peak-memory row, in records (default 1000000, a 2 GB pair
#                  made once; 0 skips the row)
# e.g. BENCH_MB=1024 BENCH_RECORDS="1000 10000 100000" BENCH_RUNS=5 bash scripts/bench.sh
# The Google Benchmark programs of bench/ follow the table with their own output (BENCH_GBENCH=0 skips).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build/bench}
runs=${BENCH_RUNS:-3}
mb=${BENCH_MB:-256}
records=${BENCH_RECORDS:-10000 50000}
rows=" ${BENCH_ROWS:-md5 download session unzip patch update archive repair memory} "
wants() { [[ $rows == *" $1 "* ]]; }

flags=(-DCMAKE_BUILD_TYPE=Release -DTARN_BUILD_BENCH=ON)
if command -v ccache >/dev/null; then
  flags+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
echo "building the benchmarks in $build ..." >&2
cmake -S "$root" -B "$build" "${flags[@]}" >/dev/null
update_mb=${BENCH_UPDATE_MB:-64}
archive_mb=${BENCH_ARCHIVE_MB:-150}
wants update || update_mb=0
wants archive || archive_mb=0
targets=(tarn-bench-op bench_update)
wants repair && targets+=(tarn-mkpatch)
if [ "$update_mb" != 0 ] || [ "$archive_mb" != 0 ]; then
  targets+=(launcher Tidemend Register skin tarn-mkpatch tarn-scramble)
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null
op=$build/out/tarn-bench-op

source "$root/scripts/lib/nginx.sh"
source "$root/scripts/lib/xvfb.sh"
work=$(mktemp -d /tmp/tarn-bench-XXXXXX)
XVFB_PID=
launcher_pid=
cleanup() {
  [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  stop_nginx
  if [ -n "${BENCH_KEEP:-}" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
mkdir -p "$work/site" "$work/lib"

# Seconds that one command takes; a failing command stops the script.
seconds() {
  local t0=$EPOCHREALTIME
  if ! "$@" >/dev/null 2>&1; then
    echo "failed: $*" >&2
    exit 1
  fi
  local t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}
# The peak resident memory of one command in MB; a failing command stops the script.
peak_mb() {
  if ! /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null 2>&1; then
    echo "failed: $*" >&2
    exit 1
  fi
  awk '{ printf "%.1f", $1 / 1024 }' "$work/peak"
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '\n| work | ours | reference | ours s | reference s | ratio |\n|---|---|---|---|---|---|\n'
# row WORK OURS-NAME REFERENCE-NAME PREPARE OURS REFERENCE: the three last are shell functions.
row() {
  local ours=() reference=() i
  # Each side starts with nothing of the other's (or of the test data's) still being written back to
  # the disk, so that neither pays for the other's writes.
  for ((i = 0; i < runs; ++i)); do
    "$4"
    sync
    ours+=("$(seconds "$5")")
    "$4"
    sync
    reference+=("$(seconds "$6")")
  done
  [ -n "${BENCH_SHOW_RUNS:-}" ] && echo "$1: ours ${ours[*]}; reference ${reference[*]}" >&2
  local a b
  a=$(median "${ours[@]}")
  b=$(median "${reference[@]}")
  printf '| %s | %s | %s | %s | %s | %s |\n' "$1" "$2" "$3" "$a" "$b" \
    "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
}
nothing() { :; }

# The data of the network and unzip rows: incompressible bytes for files, a package of mixed files.
if wants md5 || wants download || wants session || wants unzip; then
  head -c "$((mb << 20))" /dev/urandom >"$work/site/big.bin"
  quarter=$((mb / 4))
  for n in 1 2 3 4; do head -c "$((quarter << 20))" /dev/urandom >"$work/site/p$n.upd"; done
  entries=""
  for n in 1 2 3 4; do
    hash=$(md5sum "$work/site/p$n.upd" | cut -d' ' -f1)
    entries+="<patch><version value='1.$n'/><filedetails name='p$n.upd' url='p$n.upd' local='temp' hash='$hash'/></patch>"
  done
  echo "<manifest>$entries</manifest>" >"$work/site/manifest.xml"
  mkdir -p "$work/pkg"
  python3 - "$work/pkg" "$((mb / 2))" <<'PY'
import os, random, sys
folder, mb = sys.argv[1], int(sys.argv[2])
random.seed(5)
# Game data compresses a little: half of each file is random, half repeats.
size, made = 1 << 20, 0
while made < mb:
    sub = os.path.join(folder, "d%d" % (made % 8))
    os.makedirs(sub, exist_ok=True)
    with open(os.path.join(sub, "f%d.bin" % made), "wb") as f:
        f.write(random.randbytes(size // 2) + bytes([made % 251]) * (size // 2))
    made += 1
PY
  (cd "$work/pkg" && zip -q -r "$work/site/package.upd" .)

  start_nginx "$work/site" "$work/nginx" >/dev/null
  url=http://127.0.0.1:$NGINX_PORT

  drop_download() { rm -f "$work/dl.bin"; }
  md5_ours() { "$op" md5 "$work/site/big.bin"; }
  md5_reference() { md5sum "$work/site/big.bin"; }
  wants md5 && row "MD5 of $mb MiB" "FileDigest" "md5sum" nothing md5_ours md5_reference

  download_ours() { "$op" download "$url/big.bin" "$work/dl.bin"; }
  download_reference() { curl -s -f -o "$work/dl.bin" "$url/big.bin"; }
  wants download && row "download of $mb MiB from nginx" "DownloadToFile" "curl -o" drop_download download_ours download_reference

  drop_session() { rm -rf "$work/lib/temp" "$work/lib/data" "$work/ref"; }
  session_ours() { "$op" session "$url/manifest.xml" "$work/lib"; }
  session_reference() {
    mkdir -p "$work/ref"
    local n
    for n in 1 2 3 4; do
      curl -s -f -o "$work/ref/p$n.upd" "$url/p$n.upd" && md5sum "$work/ref/p$n.upd" >/dev/null || return 1
    done
  }
  wants session && row "session, 4 × $quarter MiB with MD5" "Tidemend" "curl + md5sum" drop_session session_ours session_reference

  drop_unpacked() { rm -rf "$work/unpacked"; }
  unzip_ours() { "$op" unzip "$work/site/package.upd" "$work/unpacked"; }
  unzip_reference() { unzip -q -o "$work/site/package.upd" -d "$work/unpacked"; }
  wants unzip && row "unzip $(du -m "$work/site/package.upd" | cut -f1) MiB package" "ZipPackage" "unzip" drop_unpacked unzip_ours unzip_reference
fi

wants patch || records=""
for count in $records; do
  archive=$work/archive-$count
  mkdir -p "$archive/game"
  "$op" archives "$archive" "$count"
  eval "reset_$count() { cp '$archive/installed.dat' '$archive/game/0.dat'; cp '$archive/installed.dat.i' '$archive/game/0.dat.i'; }"
  eval "patch_ours_$count() { '$op' archive-patch '$archive'; }"
  eval "patch_reference_$count() { '$op' plain-patch '$archive'; }"
  row "archive patch, $count records" "ApplyArchivePatch" "pread/pwrite" "reset_$count" "patch_ours_$count" \
    "patch_reference_$count"
  rm -rf "$archive"
done

# The whole update through the real launcher on Xvfb, a 1.0 folder to 1.2 through two client patches,
# beside the same packages by hand: curl, md5sum, unzip to a temporary folder, cp into the game folder.
# Timed from the start until version.ini says 1.2; the launcher's disk writes are its write_bytes.
if [ "$update_mb" != 0 ] || [ "$archive_mb" != 0 ]; then
  start_xvfb "$work/x" || { echo "Xvfb did not start" >&2; exit 1; }
  ops=$work/operator
  bash "$root/scripts/make-site.sh" "$ops" "$build/out" >/dev/null
  # Bigger versions: the site's small game plus data files of 4 MiB; each patch changes a share of
  # them worth BENCH_UPDATE_MB.
  python3 - "$ops/versions" "$update_mb" <<'PY'
import os, random, shutil, sys
versions, mb = sys.argv[1], int(sys.argv[2])
random.seed(11)
files = max(1, mb // 4)
def write(folder, k):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%d.bin" % k), "wb") as f:
        f.write(random.randbytes(2 << 20) + bytes([random.randrange(256)]) * (2 << 20))
previous = None
for n, v in enumerate(("1.0", "1.1", "1.2")):
    big = os.path.join(versions, "big", v)
    shutil.copytree(os.path.join(versions, v), big)
    data = os.path.join(big, "data")
    if previous:
        shutil.copytree(previous, data)
    for k in (range(2 * files) if n == 0 else range((n - 1) * files, n * files)):
        write(data, k)
    previous = data
PY
  p=$ops/packages
  "$build/out/tarn-mkpatch" diff "$ops/versions/big/1.0" "$ops/versions/big/1.1" "$p/b11.upd" >/dev/null
  "$build/out/tarn-mkpatch" diff "$ops/versions/big/1.1" "$ops/versions/big/1.2" "$p/b12.upd" >/dev/null
  site=$ops/site
  rm -f "$site/patch.xml"
  for v in 1.1 1.2; do "$build/out/tarn-mkpatch" manifest "$site" patch "$v" "$p/b${v/./}.upd" >/dev/null 2>&1; done
  packages_bytes=$(cat "$p/b11.upd" "$p/b12.upd" | wc -c)
  changed_bytes=$(python3 -c 'import sys, zipfile; print(sum(i.file_size for a in sys.argv[1:] for i in zipfile.ZipFile(a).infolist()))' "$p/b11.upd" "$p/b12.upd")
  # The manifest names each package's file on the site and its digest.
  mapfile -t served < <(grep -o "url='[^']*'\|url=\"[^\"]*\"" "$site/patch.xml" | sed "s/^url=.//; s/.$//")
  [ ${#served[@]} -eq 2 ] || { echo "unexpected manifest in $site/patch.xml" >&2; exit 1; }
  stop_nginx  # the network rows' server: the update's site is another folder
  start_nginx "$site" "$work/nginx-update" >/dev/null
  base=http://127.0.0.1:$NGINX_PORT
  game=$work/game

  # fresh_game VERSION [FOLDER]: a game folder at VERSION (a copy of FOLDER, by default that version's
  # big game) with the launcher and its settings.
  fresh_game() {
    rm -rf "$game" "$work/byhand"
    cp -a "${2:-$ops/versions/big/$1}" "$game"
    cp "$build/out/launcher" "$build/out/bt.dat" "$game/"
    cp "${BENCH_TIDEMEND:-$build/out/Tidemend.so}" "$game/Tidemend.so"
    [ -f "$build/out/Register.so" ] && cp "$build/out/Register.so" "$game/"
    printf '[Setup]\r\nServerListUrl=%s/ServerList.xml\r\nNewUpdateVersionUrl1=%s/patch.xml\r\n' "$base" "$base" >"$game/tarn.ini"
    printf '[Version]\r\nVersion=%s\r\nLVersion=1.1\r\n' "$1" >"$game/version.ini"
    printf '[Web]\nWebsiteUrl=%s/get_web/new_top.html\nRegisterUrl=%s/reg.html\n' "$base" "$base" >"$work/web.plain"
    "$build/out/tarn-scramble" scramble "$work/web.plain" "$game/web.ini" >/dev/null
    sync
  }
  fresh_10() { fresh_game 1.0; }
  # The waits poll with shell builtins only: a grep and a sleep process every 10 ms took a tenth of
  # the machine from the launcher being measured. A read from a pipe that never brings anything is a
  # sleep without a process.
  exec {idle_fd}<> <(:)
  nap() { read -r -t 0.01 -u "$idle_fd" _ || true; }
  # holds FILE TEXT: FILE exists and has TEXT in it.
  holds() {
    local content=
    [ -f "$1" ] || return 1
    IFS= read -r -d '' content <"$1" || true
    [[ $content == *"$2"* ]]
  }
  # run_launcher UNTIL: starts the launcher and waits (at most a minute) until UNTIL succeeds, then
  # leaves its written bytes in $work/written, its peak memory in KiB in $work/peak-kb, and stops it.
  run_launcher() {
    (cd "$game" && exec ./launcher >/dev/null 2>&1) &
    launcher_pid=$!
    local i
    for ((i = 0; i < 6000; ++i)); do
      "$1" && break
      kill -0 "$launcher_pid" 2>/dev/null || return 1
      nap
    done
    awk '/^write_bytes/ { print $2 }' "/proc/$launcher_pid/io" >"$work/written"
    awk '/^VmHWM/ { print $2 }' "/proc/$launcher_pid/status" >"$work/peak-kb"
    kill "$launcher_pid" 2>/dev/null || true
    wait "$launcher_pid" 2>/dev/null || true
    launcher_pid=
    "$1"
  }
  at_12() { holds "$game/version.ini" $'\nVersion=1.2'; }
  painted() { holds "$game/run.log" 'finish  launcher OnPrepare!'; }
  update_ours() { run_launcher at_12; }
  # The packages by hand, ending in sync: the launcher's installation is durable, so the reference must
  # be too.
  by_hand() {
    local f
    for f in "$@"; do
      curl -s -f -o "$work/pkg.upd" "$base/$f" && md5sum "$work/pkg.upd" >/dev/null || return 1
      rm -rf "$work/byhand" && unzip -q -o "$work/pkg.upd" -d "$work/byhand" && cp -r "$work/byhand/." "$game/" || return 1
    done
    sync
  }
  update_by_hand() { by_hand "${served[@]}"; }
  if [ "$update_mb" != 0 ]; then
    row "whole update through the launcher, 1.0 → 1.2, $((packages_bytes >> 20)) MiB of packages" "launcher on Xvfb" \
      "curl + md5sum + unzip + cp + sync" fresh_10 update_ours update_by_hand

    fresh_10
    run_launcher at_12 >/dev/null
    written=$(cat "$work/written")
    printf '| disk writes of the update (× packages + changed files, %s MiB) | launcher | | %s MiB | | %s |\n' \
      "$(((packages_bytes + changed_bytes) >> 20))" "$((written >> 20))" \
      "$(awk -v a="$written" -v b="$((packages_bytes + changed_bytes))" 'BEGIN { printf "%.2f", a / b }')"

    # Start-up with nothing to update: from exec until run.log says the main window was first painted.
    fresh_12() {
      fresh_game 1.2
      rm -f "$game/run.log"
    }
    startup=()
    for ((i = 0; i < runs; ++i)); do
      fresh_12
      startup+=("$(seconds run_launcher painted)")
    done
    printf '| start-up to the first painted main window (Xvfb) | launcher | | %s | | |\n' "$(median "${startup[@]}")"
  fi

  # The archive-heavy update: one package of incompressible resources that patches a large archive pair,
  # a third of it overwritten in place and the rest grown or new and appended, through the launcher
  # beside the same package by hand. Its disk writes are held against the crash-safe floor: the package
  # once, the changed bytes once at their place, and the old bytes of the regions overwritten in place
  # once (the undo data).
  if [ "$archive_mb" != 0 ]; then
    # archive_versions DIR MB EXTRA_MB [RELEASES]: DIR/old, the small game of 1.0 with a pair 0.dat of MB
    # MiB plus EXTRA_MB MiB of resources the changes leave alone; DIR/r1 ... DIR/rRELEASES the same after
    # each release, which brings its share of the changes (1 by default: all of them), spread over the
    # archive like the whole; and DIR/arch-K.upd, the package from the version before to rK.
    archive_versions() {
      local releases=${4:-1} k
      rm -rf "$1"
      mkdir -p "$1"
      cp -a "$ops/versions/1.0" "$1/old"
      python3 - "$1" "$2" "$3" "$releases" <<'PY'
import os, random, struct, sys
folder, mb, extra_mb, releases = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(23)
MiB = 1 << 20
def sizes(total):
    out, made = [], 0
    while made < total:
        out.append(rng.randrange(32 << 10, 96 << 10))
        made += out[-1]
    return out
base = sizes(mb * MiB)
# About a third of the pair's size overwritten in place, as much grown to twice its size, and as much
# again new: the resources the changes touch are spread over the archive, and so are each release's.
order = list(range(len(base)))
rng.shuffle(order)
release = {}
in_place, grown, k, made = set(), set(), 0, 0
while made < 0.32 * mb * MiB:
    in_place.add(order[k]); release[order[k]] = 1 + k % releases; made += base[order[k]]; k += 1
made = 0
while made < 0.36 * mb * MiB:
    grown.add(order[k]); release[order[k]] = 1 + k % releases; made += 2 * base[order[k]]; k += 1
records = base + sizes(extra_mb * MiB)
new_records = sizes(int(0.36 * mb * MiB))
header = b"TARN-ARCHIVE".ljust(136, b"\0")
def record(offset, size, n):
    return struct.pack("<IIHHII", offset, size, n & 0xFFFF, 0, n, 0)
names = ["old"] + ["r%d" % r for r in range(1, releases + 1)]
for name in names[1:]:
    os.makedirs(os.path.join(folder, name), exist_ok=True)
data = [open(os.path.join(folder, name, "0.dat"), "wb") for name in names]
index = [[header] for _ in names]
at = [0 for _ in names]
def put(v, n, content):
    data[v].write(content)
    index[v].append(record(at[v], len(content), n))
    at[v] += len(content)
for n, size in enumerate(records):
    old = rng.randbytes(size)
    new = rng.randbytes(size) if n in in_place else rng.randbytes(2 * size) if n in grown else old
    for v in range(len(names)):
        put(v, n, new if v >= release.get(n, len(names)) else old)
# The new resources come in turn: the first release brings the first share of them, and so on.
for j, size in enumerate(new_records):
    content = rng.randbytes(size)
    for v in range(1 + j * releases // len(new_records), len(names)):
        put(v, len(records) + j, content)
for v, name in enumerate(names):
    data[v].close()
    with open(os.path.join(folder, name, "0.dat.i"), "wb") as f:
        f.write(b"".join(index[v]))
PY
      local before=old
      for ((k = 1; k <= releases; ++k)); do
        (cd "$1/old" && tar cf - --exclude=./0.dat --exclude=./0.dat.i .) | (cd "$1/r$k" && tar xf -)
        "$build/out/tarn-mkpatch" diff "$1/$before" "$1/r$k" "$1/arch-$k.upd" >/dev/null
        before=r$k
      done
    }
    arch=$work/arch
    archive_versions "$arch" "$archive_mb" 0
    asite=$ops/site-arch
    mkdir -p "$asite"
    cp -a "$site/ServerList.xml" "$site/get_web" "$site/reg.html" "$asite/"
    "$build/out/tarn-mkpatch" manifest "$asite" patch 1.1 "$arch/arch-1.upd" >/dev/null 2>&1
    mapfile -t arch_served < <(grep -o "url='[^']*'\|url=\"[^\"]*\"" "$asite/patch.xml" | sed "s/^url=.//; s/.$//")
    [ ${#arch_served[@]} -eq 1 ] || { echo "unexpected manifest in $asite/patch.xml" >&2; exit 1; }
    stop_nginx
    start_nginx "$asite" "$work/nginx-arch" >/dev/null
    base=http://127.0.0.1:$NGINX_PORT
    arch_bytes=$(wc -c <"$arch/arch-1.upd")
    fresh_arch() { fresh_game 1.0 "$arch/old"; }
    at_11() { holds "$game/version.ini" $'\nVersion=1.1'; }
    arch_ours() { run_launcher at_11; }
    arch_by_hand() { by_hand "${arch_served[@]}"; }
    row "archive-heavy update through the launcher, $((arch_bytes >> 20)) MiB package into a $archive_mb MiB pair" \
      "launcher on Xvfb" "curl + md5sum + unzip + cp + sync" fresh_arch arch_ours arch_by_hand

    fresh_arch
    run_launcher at_11 >/dev/null
    written=$(cat "$work/written")
    # The floor, from the package's own index against the installed one.
    floor=$(python3 - "$arch/arch-1.upd" "$arch/old/0.dat.i" <<'PY'
import os, struct, sys, zipfile
package, installed_index = sys.argv[1], sys.argv[2]
index = zipfile.ZipFile(package).read("0.dat.i")[136:]
installed = open(installed_index, "rb").read()[136:]
count = len(installed) // 20
changed = in_place = 0
for at in range(0, len(index) - len(index) % 24, 24):
    offset, size, target = struct.unpack_from("<II12xI", index, at)
    changed += size
    if target < count:
        old_offset, old_size = struct.unpack_from("<II", installed, target * 20)
        if old_offset != 0xFFFFFFFF and size <= old_size:
            in_place += size
print(os.path.getsize(package) + changed + in_place)
PY
)
    printf '| disk writes of the archive-heavy update (× the crash-safe floor, %s MiB) | launcher | | %s MiB | | %s |\n' \
      "$((floor >> 20))" "$((written >> 20))" "$(awk -v a="$written" -v b="$floor" 'BEGIN { printf "%.2f", a / b }')"
    printf '| peak memory (MB) of the launcher in the archive-heavy update | launcher | | %s | | |\n' \
      "$(awk '{ printf "%.1f", $1 / 1024 }' "$work/peak-kb")"

    # The same changes installed, as the launcher installs them, into this pair and into one four times
    # as large: the installation's memory does not grow with the archive.
    archive_versions "$work/arch4" "$archive_mb" "$((3 * archive_mb))"
    install_into() {
      rm -rf "$work/igame"
      cp -a "$1/old" "$work/igame"
      sync
      peak_mb "$op" install "$1/arch-1.upd" "$work/igame"
    }
    a=$(install_into "$arch")
    b=$(install_into "$work/arch4")
    printf '| peak memory (MB) installing the package into a %s MiB pair, beside a %s MiB one | InstallPackage | | %s | %s | %s |\n' \
      "$archive_mb" "$((4 * archive_mb))" "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", (a > 0 ? b / a : 0) }')"
    rm -rf "$work/arch4" "$work/igame"

    # The same kind of changes as a player meets them who missed a few releases, or whose operator
    # releases often: three releases in a row, each a package with a third of the changes spread over the
    # archive like the whole, fetched and installed one after the other. The patch library fetches each
    # next package while the launcher installs the one before it; by hand they come one after the other.
    arch3=$work/arch3
    archive_versions "$arch3" "$archive_mb" 0 3
    asite3=$ops/site-arch3
    mkdir -p "$asite3"
    cp -a "$site/ServerList.xml" "$site/get_web" "$site/reg.html" "$asite3/"
    for k in 1 2 3; do
      "$build/out/tarn-mkpatch" manifest "$asite3" patch "1.$k" "$arch3/arch-$k.upd" >/dev/null 2>&1
    done
    mapfile -t arch3_served < <(grep -o "url='[^']*'\|url=\"[^\"]*\"" "$asite3/patch.xml" | sed "s/^url=.//; s/.$//")
    [ ${#arch3_served[@]} -eq 3 ] || { echo "unexpected manifest in $asite3/patch.xml" >&2; exit 1; }
    stop_nginx
    start_nginx "$asite3" "$work/nginx-arch3" >/dev/null
    base=http://127.0.0.1:$NGINX_PORT
    arch3_bytes=$(cat "$arch3"/arch-[123].upd | wc -c)
    fresh_arch3() { fresh_game 1.0 "$arch3/old"; }
    at_13() { holds "$game/version.ini" $'\nVersion=1.3'; }
    arch3_ours() { run_launcher at_13; }
    arch3_by_hand() { by_hand "${arch3_served[@]}"; }
    row "archive-heavy update over three releases, $((arch3_bytes >> 20)) MiB of packages into a $archive_mb MiB pair" \
      "launcher on Xvfb" "curl + md5sum + unzip + cp + sync" fresh_arch3 arch3_ours arch3_by_hand
    [ -n "${BENCH_KEEP:-}" ] || rm -rf "$arch3"
  fi
fi

# Checking a sound game folder against its release, as a repair does before it fetches anything: every
# byte read once and hashed, archive pairs record by record, beside sha256sum over the same files.
repair_mb=${BENCH_REPAIR_MB:-512}
wants repair || repair_mb=0
if [ "$repair_mb" != 0 ]; then
  rgame=$work/repair-game
  mkdir -p "$rgame/art" "$work/repair-pair"
  for i in 1 2 3 4; do head -c "$((repair_mb << 17))" /dev/urandom >"$rgame/art/part$i.bin"; done
  "$op" archives "$work/repair-pair/" "$((repair_mb * 256))"
  mv "$work/repair-pair/installed.dat" "$rgame/0.dat"
  mv "$work/repair-pair/installed.dat.i" "$rgame/0.dat.i"
  rm -rf "$work/repair-pair"
  "$build/out/tarn-mkpatch" release "$work/site-repair" 1.0 "$rgame" >/dev/null
  rsha=$(sha256sum "$work/site-repair/release/1.0/release.idx" | cut -d' ' -f1)
  stop_nginx
  start_nginx "$work/site-repair" "$work/nginx-repair" >/dev/null
  rurl="http://127.0.0.1:$NGINX_PORT"
  check_ours() { "$op" repair-check "$rgame" "$rurl/release/1.0/release.idx" "$rsha" "$rurl/store/" 1.0; }
  check_reference() { find "$rgame" -type f -print0 | xargs -0 sha256sum >/dev/null; }
  row "check of a $repair_mb MiB game folder against its release" "GameRepair" "sha256sum" nothing check_ours \
    check_reference
  stop_nginx
  rm -rf "$rgame" "$work/site-repair"
fi

# Peak memory of archive patching, beside the plain program that holds the installed index whole. A
# figure that barely varies: one run of each side.
memory_records=${BENCH_MEMORY_RECORDS:-1000000}
wants memory || memory_records=0
if [ "$memory_records" != 0 ]; then
  archive=$work/archive-memory
  mkdir -p "$archive/game"
  "$op" archives "$archive" "$memory_records"
  reset_memory() { cp "$archive/installed.dat" "$archive/game/0.dat" && cp "$archive/installed.dat.i" "$archive/game/0.dat.i"; }
  reset_memory
  a=$(peak_mb "$op" archive-patch "$archive")
  reset_memory
  b=$(peak_mb "$op" plain-patch "$archive")
  printf '| peak memory (MB), archive patch of %s records, %s MB package | ApplyArchivePatch | pread/pwrite | %s | %s | %s |\n' \
    "$memory_records" "$(du -m "$archive/package/0.dat" | cut -f1)" "$a" "$b" \
    "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
  rm -rf "$archive"
fi
echo

if [ "${BENCH_GBENCH:-1}" != 0 ]; then
  "$build/out/bench_update" --benchmark_filter='ArchivePatch/10000|Unpack'
fi
