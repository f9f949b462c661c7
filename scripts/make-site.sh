#!/usr/bin/env bash
# Builds a complete operator site with the operator tools, for the demo and the end-to-end tests:
#   OUT/versions/1.0 .. 1.3   the game folder of each client version (archive pairs, plain files)
#   OUT/launcher/1.1          the launcher files of launcher version 1.1, with its updater program
#   OUT/site/                 what the update server serves: patch.xml (base 1.3, client patches 1.1 to
#                             1.3, launcher patch 1.1), ServerList.xml (scrambled), the web panel pages,
#                             the registration page reg.html; beside the manifest, each file list and
#                             ServerList.xml its ".sig", made with the release key
#   OUT/keys/release.pem      the release's private key (the operator's, never served)
#   OUT/update-keys.txt       its public key, for the launcher's instance folder: with it the launcher
#                             accepts only what that key signed
# Usage: make-site.sh OUT TOOLS_DIR
set -euo pipefail
out=$1
tools=$2
mkpatch="$tools/tarn-mkpatch"
scramble="$tools/tarn-scramble"
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$out"
mkdir -p "$out/versions" "$out/site" "$out/packages" "$out/work"

# fill FILE TEXT SIZE: FILE holds TEXT repeated up to SIZE bytes.
fill() {
  mkdir -p "$(dirname "$1")"
  python3 - "$1" "$2" "$3" <<'PY'
import sys
path, text, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
open(path, "wb").write(((text * (size // len(text) + 1))[:size]).encode())
PY
}

# map_index FILE SIZES...: an index of records that have no local data (offset 0xFFFFFFFF).
map_index() {
  python3 - "$@" <<'PY'
import struct, sys
path, sizes = sys.argv[1], [int(s) for s in sys.argv[2:]]
with open(path, "wb") as f:
    f.write(b"TARN-MAP".ljust(136, b"\0"))
    for i, s in enumerate(sizes):
        f.write(struct.pack("<IIHHII", 0xFFFFFFFF, s, i, 7, 0, 0))
PY
}

# The game folder of version 1.0.
v="$out/work/1.0"
mkdir -p "$v"
cp "$here/demo-game.sh" "$v/tarn.exe"
chmod +x "$v/tarn.exe"
printf 'Tarn client 1.0\n' >"$v/readme.txt"
fill "$v/TarnGuard.dll" "guard-module-" 2048
fill "$v/TarnGuardSvc.exe" "guard-service-" 1024
fill "$v/quest/a.txt" "quest text a " 300
fill "$v/sound/wind.wav" "whoosh " 4000
for i in 1 2 3 4 5; do fill "$v/res0/r$i" "resource-0-$i " $((100 * i)); done
for i in 1 2 3; do fill "$v/res1/r$i" "model-1-$i " $((250 * i)); done
map_index "$v/Map.i" 10 20 30

# 1.1: a resource changed in place, one grown, one new; a new plain file.
cp -a "$out/work/1.0" "$out/work/1.1"
v="$out/work/1.1"
printf 'Tarn client 1.1\n' >"$v/readme.txt"
fill "$v/res0/r2" "RESOURCE-0-2 v1.1 " 200
fill "$v/res0/r3" "resource-0-3 grown " 900
fill "$v/res0/r6" "resource-0-6 new " 450
fill "$v/quest/b.txt" "quest text b " 500

# 1.2: a new archive pair, a changed model, an index-only update of the map.
cp -a "$out/work/1.1" "$out/work/1.2"
v="$out/work/1.2"
printf 'Tarn client 1.2\n' >"$v/readme.txt"
for i in 1 2; do fill "$v/res2/r$i" "terrain-2-$i " $((700 * i)); done
fill "$v/res1/r2" "model-1-2 v1.2 " 300
map_index "$v/Map.i" 10 25 30 40

# 1.3: a file removed (del.lst), another changed.
cp -a "$out/work/1.2" "$out/work/1.3"
v="$out/work/1.3"
printf 'Tarn client 1.3\n' >"$v/readme.txt"
rm "$v/quest/a.txt"
fill "$v/res0/r1" "resource-0-1 v1.3 " 100

# Pack each version's resource folders into archive pairs: the game folders as players have them.
for ver in 1.0 1.1 1.2 1.3; do
  src="$out/work/$ver"
  dst="$out/versions/$ver"
  mkdir -p "$dst"
  (cd "$src" && tar cf - --exclude='./res0' --exclude='./res1' --exclude='./res2' .) | (cd "$dst" && tar xf -)
  for n in 0 1 2; do
    if [ -d "$src/res$n" ]; then "$mkpatch" pack "$src/res$n" "$dst/$n.dat" >/dev/null; fi
  done
done

# The release key: kept by the operator, outside what is served.
mkdir -p "$out/keys"
chmod 700 "$out/keys"
key="$out/keys/release.pem"
{
  echo "# The key Tarn releases are signed with (make-site.sh)"
  "$mkpatch" keygen "$key"
} >"$out/update-keys.txt"

# Packages and the manifest.
p="$out/packages"
"$mkpatch" base "$out/versions/1.3" "$p/base13.upd" >/dev/null
"$mkpatch" diff "$out/versions/1.0" "$out/versions/1.1" "$p/c11.upd" >/dev/null
"$mkpatch" diff "$out/versions/1.1" "$out/versions/1.2" "$p/c12.upd" >/dev/null
"$mkpatch" diff "$out/versions/1.2" "$out/versions/1.3" "$p/c13.upd" >/dev/null

l="$out/launcher/1.1"
mkdir -p "$l"
cp "$here/demo-updater.sh" "$l/launcherupdate.exe"
chmod +x "$l/launcherupdate.exe"
printf 'Tarn launcher 1.1\n' >"$l/launcher-notes.txt"
"$mkpatch" launcher "$l" "$p/L11.upd" >/dev/null

s="$out/site"
"$mkpatch" manifest "$s" base 1.3 "$p/base13.upd" --sign "$key" >/dev/null 2>&1
for ver in 1.1 1.2 1.3; do
  pkgs=("$p/c${ver/./}.upd")
  [ -f "$p/c${ver/./}.tre" ] && pkgs+=("$p/c${ver/./}.tre")
  "$mkpatch" manifest "$s" patch "$ver" "${pkgs[@]}" --sign "$key" >/dev/null 2>&1
done
"$mkpatch" manifest "$s" launcher 1.1 "$p/L11.upd" --sign "$key" >/dev/null 2>&1
# The release of the newest version, which launchers check the installed game against and mend it from.
"$mkpatch" release "$s" 1.3 "$out/versions/1.3" --sign "$key" >/dev/null 2>&1

# The server list (three areas, in the order of the main window's tabs: featured, telecom, netcom) and
# the web panel pages.
cat >"$out/work/ServerList.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<tarn>
  <area pid="3" name="双线区">
    <server sid="301" name="永恒之塔" address="127.0.0.1" port="7301" chargeIp="127.0.0.1" state="1"/>
  </area>
  <area pid="1" name="电信一区">
    <server sid="101" name="风暴之眼" address="127.0.0.1" port="7101" chargeIp="127.0.0.1" state="1"/>
    <server sid="102" name="潮汐神殿" address="127.0.0.1" port="7102" chargeIp="127.0.0.1" state="1"/>
    <server sid="103" name="落日海湾" address="127.0.0.1" port="7103" chargeIp="127.0.0.1" state="2"/>
  </area>
  <area pid="2" name="网通一区">
    <server sid="201" name="北境要塞" address="127.0.0.1" port="7201" chargeIp="127.0.0.1" state="1"/>
    <server sid="202" name="银月城" address="127.0.0.1" port="7202" chargeIp="127.0.0.1" state="1"/>
  </area>
</tarn>
XML
"$scramble" scramble "$out/work/ServerList.xml" "$s/ServerList.xml"
"$mkpatch" sign "$key" servers "$s/ServerList.xml"

mkdir -p "$s/get_web"
page() {
  cat >"$s/get_web/$1" <<HTML
<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>$2</title>
<style>
body{margin:0;font-family:"WenQuanYi Micro Hei",sans-serif;background:#1a1410;color:#e8d8b0;font-size:13px}
h1{font-size:15px;margin:0;padding:8px 10px;background:linear-gradient(#5a3a18,#2a1a0a);color:#ffd878}
ul{list-style:none;margin:0;padding:6px 10px} li{padding:4px 0;border-bottom:1px dashed #4a3a28}
li span{color:#a08860;float:right}
</style></head>
<body><h1>$2</h1><ul>$3</ul></body></html>
HTML
}
news='<li>潮汐版本 1.3 今日上线<span>12-12</span></li><li>新区「永恒之塔」开放<span>12-10</span></li><li>冬季节日活动预告<span>12-08</span></li><li>服务器维护公告<span>12-05</span></li>'
page new_left.html "游戏新闻 News" "$news"
page new_left_s.html "新闻 News" "$news"
page new_right.html "活动 Events" '<li>登录送坐骑<span>进行中</span></li><li>公会争霸赛<span>报名中</span></li><li>充值返利<span>本周</span></li>'
page new_right_s.html "活动 Events" '<li>登录送坐骑</li><li>公会争霸赛</li>'
page new_top.html "Tarn · 潮汐之境" '<li>全新资料片「深海回响」现已开启，探索沉没的古城！</li>'
page new_top_s.html "Tarn" '<li>资料片「深海回响」现已开启</li>'
# The registration page the launcher's registration window shows (RegisterBtn). A static site cannot
# take the form, so the page plays the operator's answer itself: a filled-in form is "accepted" and the
# page sets its result field "returnok", which the window watches.
cat >"$s/reg.html" <<'HTML'
<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>注册账号</title>
<style>
body{margin:0;font-family:"WenQuanYi Micro Hei",sans-serif;background:#1a1410;color:#e8d8b0;font-size:13px}
h1{font-size:14px;margin:0;padding:7px 12px;background:linear-gradient(#5a3a18,#2a1a0a);color:#ffd878}
form{padding:8px 16px} label{display:inline-block;width:100px;white-space:nowrap;text-align:right;margin-right:8px}
p{margin:7px 0} input[type=text],input[type=password]{width:200px;background:#0e0a08;color:#f4e2b0;
border:1px solid #6a5220;padding:3px 5px} #msg{margin-left:108px;color:#ff9a7a;min-height:16px}
#msg.ok{color:#9ae08a} .hint{color:#a08860;margin-left:108px;font-size:12px}
</style></head>
<body><h1>注册 Tarn 账号 · Create an account</h1>
<form onsubmit="return false">
<p><label for="username">账号 Account</label><input type="text" id="username" name="username" maxlength="16"></p>
<p class="hint">4 到 16 个字母或数字 · 4 to 16 letters or digits</p>
<p><label for="pw">密码 Password</label><input type="password" id="pw" maxlength="32"></p>
<p><label for="pw2">确认 Repeat</label><input type="password" id="pw2" maxlength="32"></p>
<p id="msg"></p>
<input type="hidden" id="returnok" name="returnok" value="">
<button type="button" name="registsubmit" style="display:none" onclick="register()">注册</button>
</form>
<script>
function register() {
  var name = document.getElementById('username').value, msg = document.getElementById('msg');
  var pw = document.getElementById('pw').value, pw2 = document.getElementById('pw2').value;
  msg.className = '';
  if (!/^[A-Za-z0-9]{4,16}$/.test(name)) { msg.textContent = '账号需为 4 到 16 个字母或数字'; return; }
  if (pw.length < 6) { msg.textContent = '密码至少 6 位'; return; }
  if (pw !== pw2) { msg.textContent = '两次输入的密码不一致'; return; }
  msg.textContent = '正在提交…';
  setTimeout(function () {
    msg.className = 'ok';
    msg.textContent = '注册成功！账号 ' + name;
    document.getElementById('returnok').value = 'true';
  }, 600);
}
</script>
</body></html>
HTML
echo "site ready in $s"
