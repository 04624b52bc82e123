#!/usr/bin/env bash
# Makes a fresh Wine prefix fit for Pelorin: CJK font for the window's
# font, and a stand-in browser that records what it is asked to open.
# Expects DISPLAY, WINEPREFIX and WINEDEBUG set; DIR receives opened.log.
set -euo pipefail
dir=${1:?session folder}
here=$(cd "$(dirname "$0")" && pwd)

wineboot -i >/dev/null 2>&1
# The window asks for SimSun; map it to the CJK font Debian provides.
cat >"$dir/fonts.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"SimSun"="AR PL UMing CN"
"NSimSun"="AR PL UMing CN"
"\u5b8b\u4f53"="WenQuanYi Micro Hei"
REG
# regedit reads UTF-16 or ANSI; write the CJK face name through reg.exe instead.
sed -i '/u5b8b/d' "$dir/fonts.reg"
wine regedit /S "$dir/fonts.reg" >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$(printf '\xe5\xae\x8b\xe4\xbd\x93')" /d "AR PL UMing CN" /f >/dev/null 2>&1 || true
# Web addresses go to a recording stand-in rather than a real browser.
wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d "$here/record-browser.sh" /f >/dev/null 2>&1
wineserver -w
